"""Journey: a note handed to the program on its command line as a "file://" address of this
machine ("localhost", in any case) opens, while an address that names another machine is dropped
even though a file of the same path exists here."""
import json
import os
import tempfile
import time

from recorrido import Verificaciones, argumentos, carpeta_de_notas, elegir_carpeta, esperar_editor
from webdriver import Conductor

a = argumentos()
verificar = Verificaciones()

TEXTO = ("return Array.from(document.querySelectorAll('.cm-content > .cm-line'), (l) => l.textContent)"
         ".join('\\n')")
RUTAS_DE_PESTANAS = ("const r = JSON.parse(localStorage.getItem('tarvo_editor_tabs') || '{}');"
                     "return JSON.stringify((r.tabs || []).map((t) => t.path));")


def escribir(ruta, texto):
    with open(ruta, "w", encoding="utf-8") as f:
        f.write(texto)


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-urls-") as home:
    notas, _ = carpeta_de_notas(home)
    local, ajena = (os.path.join(notas, n) for n in ("local.md", "ajena.md"))
    escribir(local, "LOCAL")
    escribir(ajena, "AJENA")
    with Conductor(app=a.app, home=home) as c:
        elegir_carpeta(c, notas)
        esperar_editor(c)

    # The other machine's address comes last: were it taken as the local path, its tab would
    # be the one on show.
    args = ["file://LocalHost" + local, "file://otra-maquina" + ajena]
    with Conductor(app=a.app, home=home, args=args) as c:
        esperar_editor(c)
        try:
            c.esperar(lambda: c.ejecutar(TEXTO) == "LOCAL", plazo=20)
            verificar("se ve la nota local", True)
        except Exception:
            verificar("se ve la nota local", False, repr(c.ejecutar(TEXTO)))
        time.sleep(1.0)  # the tab record is stored a moment after a change
        rutas = json.loads(c.ejecutar(RUTAS_DE_PESTANAS))
        verificar("abierta la local", local in rutas, rutas)
        verificar("la de otra máquina no se abrió", ajena not in rutas, rutas)
        verificar("el editor no la muestra", "AJENA" not in c.ejecutar(TEXTO))

verificar.terminar()
