"""Journey: files dragged from a file manager (a small GTK drag source, a real X drag made with
xdotool) onto the note: a .txt, a .docx and a .png go in through the drop dialog («Abrir
contenido» pastes their text and the image link; the .docx is read in the page's reader worker),
and onto the sidebar, which copies the notes into the folder. A PDF's text is read by the PDF
extractor in that worker. A HEIC and an AVIF image: each is pasted as content only when the
engine can draw it (WebKitGTK here draws AVIF, not HEIC), else the dialog names the one it
cannot read. An image copied in another program and pasted with Ctrl+V is stored beside
the note and linked. While the drag rests over the sidebar, the row shows where the files would go
(the mark a drag inside the page shows); it goes when the drag leaves the window and after the
drop."""
import base64
import os
import subprocess
import sys
import tempfile
import time
import struct
import zipfile
import zlib

import arrastre
from arrastre import arrastrar, geometria, nota_con_barra, xdotool
from documentos import pdf_de_paginas
from recorrido import Verificaciones, argumentos, carpeta_de_notas, leer
from webdriver import Conductor

import argparse

p = argparse.ArgumentParser()
p.add_argument("--app", required=True)
p.add_argument("--fuente", required=True)
a = p.parse_args()
verificar = Verificaciones()

PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c63f8cfc0f00f0004850180848cc6210000000049454e44ae426082")


def png_rgb(ancho, alto):
    """A valid PNG of that size (the drag source decodes the clipboard's image from it)."""
    def trozo(tipo, datos):
        return struct.pack(">I", len(datos)) + tipo + datos + struct.pack(">I", zlib.crc32(tipo + datos))
    filas = b"".join(b"\x00" + b"\xff\x80\x00" * ancho for _ in range(alto))
    return (b"\x89PNG\r\n\x1a\n" + trozo(b"IHDR", struct.pack(">IIBBBBB", ancho, alto, 8, 2, 0, 0, 0))
            + trozo(b"IDAT", zlib.compress(filas)) + trozo(b"IEND", b""))


# A 4×3 orange picture, as AVIF and as HEIC (written by ImageMagick with libheif).
AVIF = base64.b64decode(
    "AAAAHGZ0eXBhdmlmAAAAAGF2aWZtaWYxbWlhZgAAAOptZXRhAAAAAAAAACFoZGxyAAAAAAAAAABwaWN0AAAAAAAAAAAAAAAAAAAAAA5waXRt"
    "AAAAAAABAAAAImlsb2MAAAAAREAAAQABAAAAAAEOAAEAAAAAAAAAGwAAACNpaW5mAAAAAAABAAAAFWluZmUCAAAAAAEAAGF2MDEAAAAAamlw"
    "cnAAAABLaXBjbwAAABNjb2xybmNseAACAAIABoAAAAAMYXYxQ4EADAAAAAAUaXNwZQAAAAAAAAAEAAAAAwAAABBwaXhpAAAAAAMICAgAAAAX"
    "aXBtYQAAAAAAAAABAAEEgYIDhAAAACNtZGF0EgAKBRgEeYEIMhAYAAooooQAALAFQHv6ZZQR")
HEIC = base64.b64decode(
    "AAAAGGZ0eXBoZWljAAAAAG1pZjFoZWljAAABqm1ldGEAAAAAAAAAIWhkbHIAAAAAAAAAAHBpY3QAAAAAAAAAAAAAAAAAAAAADnBpdG0AAAAA"
    "AAIAAAAQaWRhdAAAAAAABAADAAAAOGlsb2MBAAAAREAAAgABAAAAAAAAAcoAAQAAAAAAAAAzAAIAAQAAAAAAAAABAAAAAAAAAAgAAAA4aWlu"
    "ZgAAAAAAAgAAABVpbmZlAgAAAQABAABodmMxAAAAABVpbmZlAgAAAAACAABncmlkAAAAANVpcHJwAAAAs2lwY28AAABzaHZjQwEDcAAAAAAA"
    "AAAAAB7wAPz9+PgAAA8DIAABABhAAQwB//8DcAAAAwCQAAADAAADAB66AkAhAAEAJ0IBAQNwAAADAJAAAAMAAAMAHqAggQWW6q6a5sCAAAAD"
    "AIAAAAMAhCIAAQAGRAHBc8GJAAAAFGlzcGUAAAAAAAAAQAAAAEAAAAAUaXNwZQAAAAAAAAAEAAAAAwAAABBwaXhpAAAAAAMICAgAAAAaaXBt"
    "YQAAAAAAAAACAAECgQIAAgIDhAAAABppcmVmAAAAAAAAAA5kaW1nAAIAAQABAAAAO21kYXQAAAAvKAGvEyFkY0D4EPdmodRdl/8tgz/prsen"
    "OyEdwNIggJtASJNdUAsWEICHdqVW3Pg=")

DOCX_XML = ('<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/'
            'wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>de Word</w:t></w:r></w:p></w:body></w:document>')


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-") as home:
    notas, _ = carpeta_de_notas(home)
    nota = os.path.join(notas, "Nota.md")
    with open(nota, "w", encoding="utf-8") as f:
        f.write("inicio")
    fuera = os.path.join(home, "Descargas")
    os.makedirs(fuera)
    txt, docx, png = (os.path.join(fuera, n) for n in ("leeme.txt", "carta.docx", "foto.png"))
    with open(txt, "w", encoding="utf-8") as f:
        f.write("del archivo")
    with zipfile.ZipFile(docx, "w") as z:
        z.writestr("word/document.xml", DOCX_XML)
    with open(png, "wb") as f:
        f.write(PNG)
    copiada = os.path.join(fuera, "captura.png")
    with open(copiada, "wb") as f:
        f.write(png_rgb(3, 2))

    with Conductor(app=a.app, home=home) as c:
        nota_con_barra(c, notas, nota)
        vx, vy = geometria("Tarvo Kelmot")
        linea = c.ejecutar("const r = document.querySelector('.cm-content .cm-line').getBoundingClientRect();"
                           "return [r.right - 2, r.top + r.height / 2];")
        arrastrar(a.fuente, [txt, docx, png], (vx + int(linea[0]), vy + int(linea[1])))
        nombres = []

        def dialogo():
            nombres[:] = c.ejecutar("return Array.from(document.querySelectorAll('.file-drop-names li'), l => l.textContent)")
            return len(nombres) == 3

        c.esperar(dialogo, plazo=30)
        verificar("el dialogo nombra los archivos", nombres == ["leeme.txt", "carta.docx", "foto.png"], nombres)
        boton = "return [...document.querySelectorAll('.file-drop-dialog button')].find(b => b.textContent === 'Abrir contenido')"
        c.esperar(lambda: c.ejecutar(boton + "?.disabled === false"), plazo=30)
        c.ejecutar(boton + ".click()")
        # The texts and the image link, in drop order, at the drop point on the note's only line.
        pegado = "del archivo\nde Word\n![](Nota_files/imagen-1.png)"
        bien = lambda: leer(nota) in ("inicio" + pegado, pegado + "inicio")
        try:
            c.esperar(bien, plazo=30)
        except Exception:
            pass
        verificar("texto e imagen en la nota", bien(), repr(leer(nota)))
        guardada = os.path.join(notas, "Nota_files", "imagen-1.png")
        verificar("imagen junto a la nota", os.path.exists(guardada) and open(guardada, "rb").read() == PNG)

        # An image copied in another program (on the desktop clipboard, which WebKitGTK does not
        # hand the page) pasted with Ctrl+V at the end of the note: stored beside the note as the
        # next free "imagen-{n}.png" and linked where the cursor was.
        antes = leer(nota)
        copia_imagen = subprocess.Popen([a.fuente, "--portapapeles", copiada], stdout=subprocess.PIPE, text=True)
        try:
            copia_imagen.stdout.readline()  # "lista"
            fin = c.ejecutar("const l = [...document.querySelectorAll('.cm-content .cm-line')].pop().getBoundingClientRect();"
                             "return [l.right - 2, l.top + l.height / 2];")
            xdotool("mousemove", str(vx + int(fin[0])), str(vy + int(fin[1])), "click", "1")
            time.sleep(0.3)
            xdotool("key", "ctrl+End", "ctrl+v")
            pegada = os.path.join(notas, "Nota_files", "imagen-2.png")
            con_enlace = lambda: leer(nota) == antes + "![](Nota_files/imagen-2.png)"
            try:
                c.esperar(lambda: con_enlace() and os.path.exists(pegada), plazo=30)
            except Exception:
                pass
        finally:
            copia_imagen.terminate()
            copia_imagen.wait(5)
        verificar("Ctrl+V de una imagen de otro programa: su enlace al final de la nota", con_enlace(), repr(leer(nota)))
        cabeza = open(pegada, "rb").read(24) if os.path.exists(pegada) else b""
        # The clipboard hands the pixels over, so the file is a PNG of the same size (3×2).
        verificar("y la imagen pegada junto a la nota, como PNG de 3×2",
                  cabeza[:8] == b"\x89PNG\r\n\x1a\n" and cabeza[16:24] == struct.pack(">II", 3, 2), cabeza)

        def soltar_al_final(archivos, cuantos):
            assert len(archivos) == cuantos
            return arrastre.soltar_al_final(c, a.fuente, (vx, vy), archivos)

        def cerrar_dialogo(accion):
            c.ejecutar("[...document.querySelectorAll('.file-drop-dialog button')].find(b => b.textContent === arguments[0])"
                       ".click()", accion)
            c.esperar(lambda: not c.ejecutar("return !!document.querySelector('.file-drop-dialog')"), plazo=30)

        # A PDF: its text comes from the PDF extractor in the reader worker, under the app's policy.
        pdf = os.path.join(fuera, "informe.pdf")
        with open(pdf, "wb") as f:
            f.write(pdf_de_paginas(["Hola desde el PDF"]))
        antes = leer(nota)
        estado = soltar_al_final([pdf], 1)
        verificar("el PDF se lee", estado == "", estado)
        cerrar_dialogo("Abrir contenido")
        con_pdf = lambda: leer(nota).replace("Hola desde el PDF", "", 1).strip() == antes.strip() != leer(nota).strip()
        try:
            c.esperar(con_pdf, plazo=30)
        except Exception:
            pass
        verificar("y su texto entra en la nota", con_pdf(), repr(leer(nota)))

        # HEIC and AVIF: what this engine draws, and what the dialog says of each.
        heic, avif = os.path.join(fuera, "foto.heic"), os.path.join(fuera, "foto.avif")
        for ruta, datos in ((heic, HEIC), (avif, AVIF)):
            with open(ruta, "wb") as f:
                f.write(datos)
        dibuja = c.ejecutar_async(
            "const listo = arguments[arguments.length - 1];"
            "const probar = (b64, tipo) => new Promise((r) => {"
            "  const url = URL.createObjectURL(new Blob([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], {type: tipo}));"
            "  const i = new Image(); i.onload = () => r(i.naturalWidth + 'x' + i.naturalHeight); i.onerror = () => r(null); i.src = url; });"
            "Promise.all([probar(arguments[0], 'image/heic'), probar(arguments[1], 'image/avif')]).then(([heic, avif]) => listo({heic, avif}));",
            base64.b64encode(HEIC).decode(), base64.b64encode(AVIF).decode())
        print("WebKitGTK dibuja:", dibuja, flush=True)
        verificar("el motor dibuja AVIF (4×3) y no HEIC", dibuja == {"heic": None, "avif": "4x3"}, dibuja)
        estado = soltar_al_final([heic, avif], 2)
        verificar("el diálogo nombra la HEIC, que no puede leer",
                  estado == "«foto.heic». No pude leer el contenido de este archivo.", estado)
        abrir = "return [...document.querySelectorAll('.file-drop-dialog button')].find(b => b.textContent === 'Abrir contenido').disabled"
        verificar("y no deja abrir su contenido", c.ejecutar(abrir) is True)
        cerrar_dialogo("Cancelar")
        antes = leer(nota)
        estado = soltar_al_final([avif], 1)
        verificar("la AVIF se lee", estado == "", estado)
        cerrar_dialogo("Abrir contenido")
        enlace = "![](Nota_files/imagen-1.avif)"
        con_avif = lambda: enlace in leer(nota) and leer(nota).replace(enlace, "", 1) == antes
        try:
            c.esperar(con_avif, plazo=30)
        except Exception:
            pass
        verificar("la AVIF se guarda junto a la nota y se enlaza", con_avif(), repr(leer(nota)))
        vista = ("const w = [...document.querySelectorAll('.cm-note-image.is-loaded')]"
                 ".find((e) => e.querySelector('.cm-note-image-source').textContent.includes('imagen-1.avif'));"
                 "const i = w && w.querySelector('img'); return i ? i.naturalWidth + 'x' + i.naturalHeight : null")
        try:
            c.esperar(lambda: c.ejecutar(vista) == "4x3", plazo=30)
        except Exception:
            pass
        verificar("y se ve en la nota", c.ejecutar(vista) == "4x3", c.ejecutar(vista))

        barra = c.ejecutar("const r = document.querySelector('.sidebar-body').getBoundingClientRect();"
                           "return [r.left + 20, r.bottom - 12];")
        marcas_js = ("return [...document.querySelectorAll('.sidebar .drop-target, .sidebar .drop-before, "
                     ".sidebar .drop-after')].map(e => e.textContent.trim() + ': ' + "
                     "[...e.classList].filter(c => c.startsWith('drop-')).join(' '))")
        marcas = []

        def marcado(esperado):
            def igual():
                marcas[:] = c.ejecutar(marcas_js)
                return marcas == esperado
            try:
                c.esperar(igual, plazo=10)
            except Exception:
                pass
            return marcas == esperado

        def durante(fuera, volver):
            verificar("sobre la barra, la marca de dónde irán", marcado(["Nota: drop-after"]), marcas)
            fuera()
            verificar("fuera de la ventana, sin marca", marcado([]), marcas)
            volver()
            verificar("de vuelta, la marca otra vez", marcado(["Nota: drop-after"]), marcas)

        arrastrar(a.fuente, [txt, docx], (vx + int(barra[0]), vy + int(barra[1])), durante)
        verificar("soltados, sin marca", marcado([]), marcas)
        copia = os.path.join(notas, "leeme.txt")
        try:
            c.esperar(lambda: os.path.exists(copia), plazo=30)
        except Exception:
            pass
        verificar("la barra lateral copia la nota", leer(copia) == "del archivo", leer(copia))
        verificar("y deja afuera lo que no es nota", not os.path.exists(os.path.join(notas, "carta.docx")))

verificar.terminar()
