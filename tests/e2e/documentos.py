"""Small PDF files built for the journeys: `pdf(objetos)` joins numbered objects (the first is
the catalog) into a file; `pdf_de_paginas(textos)` makes one page per text."""


def pdf(objetos):
    """A PDF of these objects (numbered from 1; the first is the catalog)."""
    salida = b"%PDF-1.4\n"
    posiciones = []
    for i, o in enumerate(objetos, 1):
        posiciones.append(len(salida))
        salida += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(salida)
    salida += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objetos) + 1)
    salida += b"".join(b"%010d 00000 n \n" % p for p in posiciones)
    salida += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objetos) + 1, xref)
    return salida


def pdf_de_paginas(textos):
    """A PDF with one page per text (objects: catalog, pages, font, then page and contents each)."""
    n = len(textos)
    hijos = b" ".join(b"%d 0 R" % (4 + 2 * i) for i in range(n))
    objetos = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [%s] /Count %d >>" % (hijos, n),
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    for i, texto in enumerate(textos):
        contenido = b"BT /F1 12 Tf 72 720 Td (%s) Tj ET" % texto.encode("latin-1")
        objetos.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                       b"/Contents %d 0 R >>" % (5 + 2 * i))
        objetos.append(b"<< /Length %d >>\nstream\n" % len(contenido) + contenido + b"\nendstream")
    return pdf(objetos)
