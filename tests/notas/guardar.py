"""Journey: typed text reaches the note's file on disk, and after the program is killed while
the user types, the next start shows the unsaved text again and writes it."""
import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from procesos import hijos_por_padre  # noqa: E402
from recorrido import (EDITOR, Verificaciones, argumentos, carpeta_de_notas,  # noqa: E402
                       elegir_carpeta, esperar_editor, leer)
from webdriver import Conductor  # noqa: E402

a = argumentos()
verificar = Verificaciones()


def proceso_de_la_app(c):
    """The program the driver started (a child of WebKitWebDriver running our binary)."""
    for pid in hijos_por_padre().get(c.proceso.pid, []):
        try:
            if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(c.app):
                return pid
        except OSError:
            pass
    return None


TEXTO = ("return Array.from(document.querySelectorAll('.cm-content > .cm-line'), (l) => l.textContent)"
         ".join('\\n')")


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-notas-") as home:
    notas, nota = carpeta_de_notas(home)
    with Conductor(app=a.app, home=home) as c:
        elegir_carpeta(c, notas)
        esperar_editor(c)
        area = c.buscar(EDITOR)
        c.click(area)
        c.escribir(area, "hola desde la app")
        escrito = time.monotonic()
        try:
            c.esperar(lambda: leer(nota) == "hola desde la app", plazo=10)
            verificar("el texto llega al archivo", True, f"{time.monotonic() - escrito:.2f} s")
        except Exception as e:
            verificar("el texto llega al archivo", False, f"{leer(nota)!r} {e}")

        # Typing, then the program dies before the save (after the 400 ms store of the tab record).
        c.escribir(area, " y lo que sigue")
        time.sleep(0.7)
        pid = proceso_de_la_app(c)
        verificar("proceso de la app", pid is not None)
        if pid is not None:
            os.kill(pid, signal.SIGKILL)
        en_disco = leer(nota)
        verificar("el archivo no tenía el final", en_disco == "hola desde la app", repr(en_disco))
        time.sleep(1.0)

    with Conductor(app=a.app, home=home) as c:
        esperar_editor(c)
        try:
            valor = c.esperar(lambda: (lambda t: t if t.endswith("lo que sigue") else None)(c.ejecutar(TEXTO)),
                              plazo=15)
            verificar("vuelve el texto sin guardar", valor == "hola desde la app y lo que sigue", repr(valor))
        except Exception as e:
            verificar("vuelve el texto sin guardar", False, str(e))
        try:
            c.esperar(lambda: leer(nota) == "hola desde la app y lo que sigue", plazo=10)
            verificar("y se guarda en el archivo", True)
        except Exception:
            verificar("y se guarda en el archivo", False, repr(leer(nota)))
        verificar("sin archivos de más", sorted(os.listdir(notas)) == ["Sin título.md"], sorted(os.listdir(notas)))

verificar.terminar()
