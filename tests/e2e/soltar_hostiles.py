"""Journey: hostile drops from a file manager (a real X drag from a small GTK drag source) through
the real app. A link planted as the note's attachments folder, leading to the desktop's autostart
folder: «Guardar como adjunto» writes nothing there and the dialog says why. A 100 MB file: too
big to read as content, it is still attached, copied by the native side from its path. The notes
folder dropped onto itself in the sidebar: refused with a sentence, nothing copied. A write cut
short by a kill left its hidden temporary file beside a note: the next start removes it."""
import os
import subprocess
import tempfile
import time

from arrastre import arrastrar, geometria, nota_con_barra, soltar_al_final
from recorrido import Verificaciones, carpeta_de_notas, leer
from webdriver import Conductor

import argparse

p = argparse.ArgumentParser()
p.add_argument("--app", required=True)
p.add_argument("--fuente", required=True)
a = p.parse_args()
verificar = Verificaciones()

ENLACE = ("Hay un enlace a otro lugar dentro de la carpeta de notas, y Tarvo Kelmot no escribe a través de "
          "enlaces. No se guardó nada.")
GRANDE = 100 * 1024 * 1024

with tempfile.TemporaryDirectory(prefix="tarvo-e2e-") as home:
    notas, _ = carpeta_de_notas(home)
    nota = os.path.join(notas, "Nota.md")
    with open(nota, "w", encoding="utf-8") as f:
        f.write("inicio")
    autostart = os.path.join(home, ".config", "autostart")
    os.makedirs(autostart)
    os.symlink(autostart, os.path.join(notas, "Nota_files"))
    # What a kill during a save left beside the note, an hour ago.
    sobra = os.path.join(notas, ".Nota.md.tarvo-00000000deadbeef.tmp")
    with open(sobra, "w") as f:
        f.write("a medio escribir")
    os.utime(sobra, (time.time() - 3600, time.time() - 3600))
    fuera = os.path.join(home, "Descargas")
    os.makedirs(fuera)
    malo = os.path.join(fuera, "evil.desktop")
    with open(malo, "w") as f:
        f.write("[Desktop Entry]\nType=Application\nExec=true\n")
    grande = os.path.join(fuera, "grande.bin")
    with open(grande, "wb") as f:
        f.write(b"principio")
        f.truncate(GRANDE)
        f.seek(GRANDE - 3)
        f.write(b"fin")

    with Conductor(app=a.app, home=home) as c:
        nota_con_barra(c, notas, nota)
        try:
            c.esperar(lambda: not os.path.exists(sobra), plazo=15)
        except Exception:
            pass
        verificar("al arrancar se quita el temporal que dejó una escritura cortada", not os.path.exists(sobra))
        vx, vy = geometria("Tarvo Kelmot")

        def soltar_en_la_nota(archivo):
            return soltar_al_final(c, a.fuente, (vx, vy), [archivo])

        def boton(texto):
            c.ejecutar("[...document.querySelectorAll('.file-drop-dialog button')].find(b => b.textContent === arguments[0])"
                       ".click()", texto)

        dialogo_abierto = "return !!document.querySelector('.file-drop-dialog')"
        error = "return document.querySelector('.file-drop-error').textContent"

        # A link planted as the note's attachments folder.
        soltar_en_la_nota(malo)
        empezo = time.monotonic()
        boton("Guardar como adjunto")
        c.esperar(lambda: c.ejecutar(error) != "", plazo=10)
        verificar("el enlace plantado: la frase dice por qué", c.ejecutar(error) == ENLACE, c.ejecutar(error))
        verificar("en pocos segundos", time.monotonic() - empezo < 5, time.monotonic() - empezo)
        verificar("y nada se escribió afuera", os.listdir(autostart) == [], os.listdir(autostart))
        verificar("la nota sigue igual", leer(nota) == "inicio", repr(leer(nota)))
        boton("Cancelar")
        c.esperar(lambda: not c.ejecutar(dialogo_abierto), plazo=10)

        # A 100 MB file, with a real attachments folder now.
        os.unlink(os.path.join(notas, "Nota_files"))
        estado = soltar_en_la_nota(grande)
        verificar("100 MB: no se lee como contenido, y se dice por qué",
                  estado == "El archivo es demasiado grande para leerlo desde la nota.", estado)
        empezo = time.monotonic()
        boton("Guardar como adjunto")
        c.esperar(lambda: not c.ejecutar(dialogo_abierto), plazo=30)
        copia = os.path.join(notas, "Nota_files", "grande.bin")
        fila = "- [grande.bin](Nota_files/grande.bin) · %d bytes" % GRANDE
        try:
            c.esperar(lambda: fila in leer(nota), plazo=30)
        except Exception:
            pass
        verificar("y se adjunta", os.path.exists(copia) and os.path.getsize(copia) == GRANDE
                  and subprocess.run(["cmp", "-s", grande, copia]).returncode == 0)
        verificar("con su fila en la nota", fila in leer(nota), repr(leer(nota)[-200:]))
        print("100 MB adjuntado en %.2f s" % (time.monotonic() - empezo), flush=True)

        # The notes folder dropped onto itself, below the last row of the sidebar.
        barra = c.ejecutar("const r = document.querySelector('.sidebar-body').getBoundingClientRect();"
                           "return [r.left + 20, r.bottom - 12];")
        antes = sorted(os.listdir(notas))
        arrastrar(a.fuente, [notas], (vx + int(barra[0]), vy + int(barra[1])))
        aviso = "return [...document.querySelectorAll('.toast')].map(t => t.textContent).join(' | ')"
        try:
            c.esperar(lambda: "dentro de sí misma" in c.ejecutar(aviso), plazo=15)
        except Exception:
            pass
        verificar("la carpeta sobre sí misma se rechaza con una frase",
                  "«Notas» no se puede copiar dentro de sí misma." in c.ejecutar(aviso), c.ejecutar(aviso))
        time.sleep(1)
        verificar("y no se copia nada", sorted(os.listdir(notas)) == antes, os.listdir(notas))

verificar.terminar()
