"""What the journeys through the real program share: their arguments, the checks they print and
count, a private home laid out as a desktop has it, and the notes folder chosen on the first start.

    a = argumentos()
    verificar = Verificaciones()
    with tempfile.TemporaryDirectory() as home:
        notas, nota = carpeta_de_notas(home)
        with Conductor(app=a.app, home=home) as c:
            elegir_carpeta(c, notas)
            esperar_editor(c)
            verificar("archivo", leer(nota) == "...")
    verificar.terminar()
"""
import argparse
import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys

EDITOR = ".cm-content"


def argumentos(captura=False):
    """--app (the program), and --captura (a screenshot path) where the journey takes one."""
    p = argparse.ArgumentParser()
    p.add_argument("--app", required=True)
    if captura:
        p.add_argument("--captura")
    return p.parse_args()


class Verificaciones:
    """verificar(nombre, condicion, detalle) prints one line a check; terminar() prints the
    result and exits with 1 when any check failed."""

    def __init__(self):
        self.fallas = []

    def __call__(self, nombre, condicion, detalle=""):
        print(("ok   " if condicion else "FALLA") + f" {nombre} {detalle}", flush=True)
        if not condicion:
            self.fallas.append(nombre)

    def terminar(self):
        print("RESULTADO", "OK" if not self.fallas else "FALLA " + ", ".join(self.fallas))
        sys.exit(1 if self.fallas else 0)


def leer(ruta):
    """The file's text, or None when it can't be read."""
    try:
        with open(ruta, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


def escritorio_local(home):
    """A desktop whose Desktop folder has a local name, as the user-dirs file says. Gives its path."""
    escritorio = os.path.join(home, "Escritorio")
    os.makedirs(escritorio)
    os.makedirs(os.path.join(home, ".config"))
    with open(os.path.join(home, ".config", "user-dirs.dirs"), "w", encoding="utf-8") as f:
        f.write('XDG_DESKTOP_DIR="$HOME/Escritorio"\n')
    return escritorio


def carpeta_de_notas(home):
    """An empty notes folder in the home, and the path of the first new note in it."""
    notas = os.path.join(home, "Notas")
    os.makedirs(notas)
    return notas, os.path.join(notas, "Sin título.md")


def elegir_carpeta(c, notas):
    """First start: skip the folder welcome and choose the notes folder, then reload the page.
    The page may store its own record as it unloads, so ours goes in again after it."""
    c.esperar_puente(plazo=30)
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


def esperar_editor(c):
    """Waits for the loaded page to show the note editor."""
    c.esperar(lambda: c.ejecutar(
        "return document.readyState === 'complete' && !!document.querySelector(arguments[0])", EDITOR), plazo=30)


def abrir_del_menu_radial(c, etiqueta):
    """A right click with Shift held in the note, then the radial menu's item of that label.
    (WebDriver's pointer actions give no modifier with a right click here: the page gets the
    context-menu event as the desktop would send it.)"""
    c.ejecutar(
        "const host = document.querySelector('.cm-host'); const r = host.getBoundingClientRect();"
        "host.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, shiftKey: true,"
        " button: 2, clientX: r.left + 40, clientY: r.top + 20}));")
    selector = f'.radial-menu [aria-label="{etiqueta}"]'
    c.esperar(lambda: c.ejecutar("return !!document.querySelector(arguments[0])", selector))
    c.ejecutar("document.querySelector(arguments[0]).dispatchEvent(new MouseEvent('click', {bubbles: true}))", selector)


def arbol(raiz):
    """A hash of the whole tree: names, kinds, modes and contents."""
    h = hashlib.sha256()
    for carpeta, subcarpetas, nombres in sorted(os.walk(raiz)):
        subcarpetas.sort()
        for n in sorted(nombres + subcarpetas):
            ruta = os.path.join(carpeta, n)
            st = os.lstat(ruta)
            h.update(f"{os.path.relpath(ruta, raiz)}\0{st.st_mode}\0".encode())
            if os.path.isfile(ruta) and not os.path.islink(ruta):
                with open(ruta, "rb") as f:
                    h.update(hashlib.sha256(f.read()).digest())
    return h.hexdigest()


def instalar_copia_de_prueba(raiz, build, prueba, prefijo):
    """Installs the build under the prefix with tools/instalar, then puts the test build's program
    in the program folder: only that one takes the updater's settings from TARVO_ACTUALIZADOR."""
    r = subprocess.run([os.path.join(raiz, "tools/instalar"), build, prefijo], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    programa = os.path.join(prefijo, "lib/tarvo-kelmot/tarvo-editor")
    shutil.copyfile(prueba, programa)
    os.chmod(programa, 0o755)
    return programa


def claves_de_prueba(carpeta):
    """A throwaway minisign key pair in the folder: the secret key's path, and the public key as
    the updater's setting holds it (base64 of the key file)."""
    os.makedirs(carpeta, exist_ok=True)
    subprocess.run(["minisign", "-G", "-W", "-p", f"{carpeta}/pub.key", "-s", f"{carpeta}/sec.key"], check=True,
                   capture_output=True)
    with open(f"{carpeta}/pub.key", "rb") as f:
        return f"{carpeta}/sec.key", base64.b64encode(f.read()).decode()
