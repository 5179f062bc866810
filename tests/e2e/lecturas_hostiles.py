"""Journey: hostile documents and pictures dropped from a file manager (a real X drag) onto a note
of the real app, read by WebKitGTK's reader worker and image readers. A PDF whose page unpacks to
1.2 GB and a Word document that unpacks to 1 GB end within seconds with their sentence; a PNG of
20000×20000 pixels is refused as content, the page answering meanwhile. «Cancelar» during a slow
PDF reading stops it, so the next PDF is read at once. A file whose name holds a control
character is listed and attached with a clean label, and the note keeps saving. Last, a note of
3 MB outside Latin-1 (more than the webview's page storage holds) on show: Ctrl+Q still closes
the window."""
import os
import subprocess
import struct
import tempfile
import time
import zlib

from arrastre import arrastrar, geometria, nota_con_barra, xdotool
from documentos import pdf, pdf_de_paginas
from recorrido import Verificaciones, leer, carpeta_de_notas
from webdriver import Conductor, ErrorWebDriver

import argparse

p = argparse.ArgumentParser()
p.add_argument("--app", required=True)
p.add_argument("--fuente", required=True)
a = p.parse_args()
verificar = Verificaciones()

MiB = 1 << 20
ILEGIBLE = "No pude leer el contenido de este archivo."
SIN_TEXTO = "No encontré texto para pegar."
ENORME = "La imagen es demasiado grande para ponerla en la nota: tiene más de 100 millones de píxeles."
REVISANDO = "Revisando si puedo leer el contenido…"


# Small files that unpack into something huge: one deflated stretch, ended byte-aligned (a full
# flush) so that copies of it join into one valid stream, as web/test/fixtures/hostile.mjs makes them.
def deflate_repetido(trozo, veces):
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    uno = z.compress(trozo) + z.flush(zlib.Z_FULL_FLUSH)
    return uno * veces + b"\x03\x00"


def zlib_repetido(trozo, veces, suma=True):
    adler = 1
    if suma:
        for _ in range(veces):
            adler = zlib.adler32(trozo, adler)
    return b"\x78\xda" + deflate_repetido(trozo, veces) + struct.pack(">I", adler if suma else 0)


def pdf_bomba(mib):
    """A one-page PDF whose page unpacks to `mib` MiB of blank space (its checksum left at zero)."""
    flujo = zlib_repetido(b" " * MiB, mib, suma=False)
    return pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
                b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(flujo) + flujo + b"\nendstream"])


def docx_bomba(mib):
    """A .docx whose document.xml unpacks to `mib` MiB while its headers claim 4 KB."""
    datos = deflate_repetido(b" " * MiB, mib)
    nombre = b"word/document.xml"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, 0, len(datos), 4096, len(nombre), 0)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, 0, len(datos), 4096,
                          len(nombre), 0, 0, 0, 0, 0, 0)
    fin = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central) + len(nombre),
                      len(local) + len(nombre) + len(datos), 0)
    return local + nombre + datos + central + nombre + fin


def png_enorme(ancho, alto):
    """A valid grey PNG of ancho×alto black pixels (about 1 MB for 20000×20000)."""
    def trozo(tipo, datos):
        return struct.pack(">I", len(datos)) + tipo + datos + struct.pack(">I", zlib.crc32(tipo + datos))
    filas = 100
    idat = zlib_repetido(bytes((ancho + 1) * filas), alto // filas)
    return (b"\x89PNG\r\n\x1a\n" + trozo(b"IHDR", struct.pack(">IIBBBBB", ancho, alto, 8, 0, 0, 0, 0))
            + trozo(b"IDAT", idat) + trozo(b"IEND", b""))


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-") as home:
    notas, _ = carpeta_de_notas(home)
    nota = os.path.join(notas, "Nota.md")
    with open(nota, "w", encoding="utf-8") as f:
        f.write("inicio")
    # 3 MB of text with one character outside Latin-1: the page's storage holds it as 6 MB.
    grande = os.path.join(notas, "Grande.md")
    linea = "€" + "x" * 99
    with open(grande, "w", encoding="utf-8") as f:
        f.write("\n".join([linea] * 30000))
    fuera = os.path.join(home, "Descargas")
    os.makedirs(fuera)
    archivos = {
        "bomba.pdf": pdf_bomba(1200),
        "bomba.docx": docx_bomba(1024),
        "enorme.png": png_enorme(20000, 20000),
        "largo.pdf": pdf_de_paginas(["Pagina %d" % (i + 1) for i in range(3000)]),
        "corto.pdf": pdf_de_paginas(["Hola de nuevo"]),
        "informe\x07final.txt": b"hola",
    }
    for nombre, datos in archivos.items():
        with open(os.path.join(fuera, nombre), "wb") as f:
            f.write(datos)
    ruta = lambda nombre: os.path.join(fuera, nombre)

    with Conductor(app=a.app, home=home) as c:
        nota_con_barra(c, notas, nota)
        vx, vy = geometria("Tarvo Kelmot")
        estado_js = "return document.getElementById('file-drop-status').textContent"
        dialogo_abierto = "return !!document.querySelector('.file-drop-dialog')"

        def boton(texto):
            c.ejecutar("[...document.querySelectorAll('.file-drop-dialog button')].find(b => b.textContent === arguments[0])"
                       ".click()", texto)

        def cerrar_dialogo(texto):
            boton(texto)
            c.esperar(lambda: not c.ejecutar(dialogo_abierto), plazo=10)

        def soltar(nombre):
            """Drags the file onto the end of the note; gives the seconds from the drop to the
            dialog's verdict, the verdict, and the page's longest stretch without a task meanwhile."""
            c.ejecutar("const w = window; w.__quieta = {ultima: performance.now(), peor: 0};"
                       "w.__quieta.reloj = setInterval(() => { const t = performance.now();"
                       " w.__quieta.peor = Math.max(w.__quieta.peor, t - w.__quieta.ultima); w.__quieta.ultima = t; }, 10);")
            fin = c.ejecutar("const l = [...document.querySelectorAll('.cm-content .cm-line')].pop().getBoundingClientRect();"
                             "return [l.right - 2, l.top + l.height / 2];")
            arrastrar(a.fuente, [ruta(nombre)], (vx + int(fin[0]), vy + int(fin[1])))
            soltado = time.monotonic()
            c.esperar(lambda: c.ejecutar(dialogo_abierto), plazo=15)
            try:
                c.esperar(lambda: c.ejecutar(estado_js) != REVISANDO, plazo=30, paso=0.05)
            except ErrorWebDriver:
                pass
            tardo = time.monotonic() - soltado
            peor = c.ejecutar("clearInterval(window.__quieta.reloj); return window.__quieta.peor")
            estado = c.ejecutar(estado_js)
            print("%s: %.1f s, la página quieta a lo sumo %d ms: %r" % (nombre, tardo, peor, estado), flush=True)
            return tardo, estado, peor

        for nombre, frase in (("bomba.pdf", ILEGIBLE), ("bomba.docx", SIN_TEXTO), ("enorme.png", ENORME)):
            tardo, estado, peor = soltar(nombre)
            verificar(f"{nombre}: su frase", estado == f"«{nombre}». {frase}" or estado == frase, estado)
            verificar(f"{nombre}: en pocos segundos", tardo < 10, "%.1f s" % tardo)
            verificar(f"{nombre}: la página responde", peor < 1000, "%d ms" % peor)
            cerrar_dialogo("Cancelar")
        verificar("la nota sigue igual", leer(nota) == "inicio", repr(leer(nota)))

        # «Cancelar» while a PDF of 3000 pages is read: its worker is ended (WebKit goes on
        # reading beside a new drop otherwise, and the reading keeps its memory), and the next
        # PDF is read at once, by a new worker.
        c.ejecutar("window.__terminados = 0; window.__creados = 0;"
                   "const terminar = Worker.prototype.terminate;"
                   "Worker.prototype.terminate = function () { window.__terminados++; return terminar.call(this); };"
                   "window.Worker = class extends Worker { constructor(...a) { super(...a); window.__creados++; } };")
        arrastrar(a.fuente, [ruta("largo.pdf")], (vx + 300, vy + 200))
        c.esperar(lambda: c.ejecutar(dialogo_abierto), plazo=15)
        time.sleep(1)
        verificar("el PDF largo se está leyendo", c.ejecutar(estado_js) == REVISANDO, c.ejecutar(estado_js))
        cerrar_dialogo("Cancelar")
        verificar("«Cancelar» termina el lector", c.ejecutar("return window.__terminados") == 1,
                  c.ejecutar("return window.__terminados"))
        tardo, estado, _ = soltar("corto.pdf")
        verificar("y el PDF siguiente lo lee uno nuevo", c.ejecutar("return window.__creados") >= 1,
                  c.ejecutar("return window.__creados"))
        verificar("tras «Cancelar», el PDF siguiente se lee enseguida", estado == "" and tardo < 10,
                  "%.1f s %r" % (tardo, estado))
        cerrar_dialogo("Abrir contenido")
        c.esperar(lambda: "Hola de nuevo" in (leer(nota) or ""), plazo=15)

        # A control character in the dropped file's name: a clean label, and the note keeps saving.
        soltar("informe\x07final.txt")
        cerrar_dialogo("Guardar como adjunto")
        fila = "- [informe final.txt](Nota_files/informefinal.txt) · 4 bytes"
        try:
            c.esperar(lambda: fila in (leer(nota) or ""), plazo=15)
        except ErrorWebDriver:
            pass
        verificar("el nombre con un carácter de control: su fila sin él", fila in (leer(nota) or ""), repr(leer(nota)))
        uno = c.ejecutar("const r = document.querySelector('.cm-content .cm-line').getBoundingClientRect();"
                         "return [r.right - 2, r.top + r.height / 2];")
        xdotool("mousemove", str(vx + int(uno[0])), str(vy + int(uno[1])), "click", "1")
        xdotool("key", "End")
        xdotool("type", " y mas")
        try:
            c.esperar(lambda: "de nuevo y mas\n" in (leer(nota) or ""), plazo=15)
        except ErrorWebDriver:
            pass
        verificar("y la nota se sigue guardando", "de nuevo y mas\n" in (leer(nota) or "") and fila in leer(nota),
                  repr(leer(nota)))

        # The big note on show: the page's storage cannot hold its text, and Ctrl+Q still closes.
        c.ejecutar("[...document.querySelectorAll('.tree-name')].find(e => e.textContent === 'Grande').click()")
        c.esperar(lambda: c.ejecutar("return document.querySelector('.cm-content .cm-line')?.textContent") == linea,
                  plazo=30)
        registro_js = ("const r = JSON.parse(localStorage.getItem('tarvo_editor_tabs'));"
                       "const t = r.tabs.find(t => t.id === r.activeTabId); return [t.path, t.content.length]")
        try:
            c.esperar(lambda: c.ejecutar(registro_js)[0] == grande, plazo=10)
        except ErrorWebDriver:
            pass
        verificar("la nota grande se resguarda sin su texto, que está en su archivo",
                  c.ejecutar(registro_js) == [grande, 0], c.ejecutar(registro_js))
        ventana = xdotool("search", "--name", "^Tarvo Kelmot$").split()[0]
        xdotool("windowfocus", "--sync", ventana)
        empezo = time.monotonic()
        xdotool("key", "ctrl+q")
        abierta = lambda: subprocess.run(["xdotool", "search", "--name", "^Tarvo Kelmot$"],
                                         capture_output=True).returncode == 0
        while abierta() and time.monotonic() - empezo < 15:
            time.sleep(0.1)
        cerro = not abierta()
        verificar("Ctrl+Q cierra la ventana", cerro, "%.1f s" % (time.monotonic() - empezo))
        if not cerro:
            subprocess.run(["import", "-window", "root", os.path.join(tempfile.gettempdir(), "lecturas_hostiles.png")])

verificar.terminar()
