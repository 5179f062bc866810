"""Journey: typed text reaches the note's file on disk, and after the program is killed while
the user types, the next start shows the unsaved text again and writes it."""
import argparse
import json
import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from webdriver import Conductor  # noqa: E402

p = argparse.ArgumentParser()
p.add_argument("--app", required=True)
a = p.parse_args()

fallas = []


def verificar(nombre, condicion, detalle=""):
    print(("ok   " if condicion else "FALLA") + f" {nombre} {detalle}", flush=True)
    if not condicion:
        fallas.append(nombre)


def leer(ruta):
    try:
        with open(ruta, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


def hijos(pid):
    """Processes whose parent is pid."""
    out = []
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                campos = f.read().rsplit(")", 1)[1].split()
            if int(campos[1]) == pid:
                out.append(int(d))
        except (OSError, IndexError, ValueError):
            pass
    return out


def proceso_de_la_app(c):
    """The program the driver started (a child of WebKitWebDriver running our binary)."""
    for pid in hijos(c.proceso.pid):
        try:
            if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(c.app):
                return pid
        except OSError:
            pass
    return None


EDITOR = ".cm-content"
TEXTO = ("return Array.from(document.querySelectorAll('.cm-content > .cm-line'), (l) => l.textContent)"
         ".join('\\n')")


def listo(c):
    c.esperar(lambda: c.ejecutar(
        "return document.readyState === 'complete' && !!document.querySelector(arguments[0])", EDITOR), plazo=30)


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-notas-") as home:
    notas = os.path.join(home, "Notas")
    os.makedirs(notas)
    nota = os.path.join(notas, "Sin título.md")
    with Conductor(app=a.app, home=home) as c:
        c.esperar(lambda: c.ejecutar("return document.readyState === 'complete' && !!window.__TARVO__"), plazo=30)
        # First start: skip the folder welcome and choose the notes folder. The page may store its
        # own record as it unloads, so ours goes in again after it.
        registro = {"vaultPath": notas, "sidebarOpen": False, "activeTabId": None, "tabs": [], "layoutsByPath": {}}
        c.ejecutar(
            "const poner = () => {"
            "  localStorage.setItem('tarvo_editor_carpeta_elegida', 'despues');"
            "  localStorage.setItem('tarvo_editor_tabs', arguments[0]);"
            "};"
            "poner();"
            "addEventListener('beforeunload', poner);"
            "window.__antesDeRecargar = true;"
            "setTimeout(() => location.reload(), 0);",
            json.dumps(registro))
        c.esperar(lambda: c.ejecutar("return !window.__antesDeRecargar"), plazo=30)
        listo(c)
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
        listo(c)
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

print("RESULTADO", "OK" if not fallas else "FALLA " + ", ".join(fallas))
sys.exit(1 if fallas else 0)
