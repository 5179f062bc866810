"""Journey: the real program shows the web shell. The first start writes the two start-up backups and asks for the notes folder, and a menu
shortcut (a real key through the GTK accelerators) reaches the page as "editor-menu"; on the
second start the main window's top bar reads "Tarvo Kelmot"."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from recorrido import Verificaciones, argumentos, escritorio_local  # noqa: E402
from webdriver import ELEMENTO, Conductor  # noqa: E402

a = argumentos()
verificar = Verificaciones()


def tecla_en_la_ventana(tecla):
    """Focuses the main window and types the key combination there through X."""
    ventana = subprocess.run(
        ["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Tarvo Kelmot$"],
        capture_output=True, text=True, timeout=20).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", ventana], check=True, timeout=20)
    subprocess.run(["xdotool", "key", "--clearmodifiers", tecla], check=True, timeout=20)


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-web-") as home:
    escritorio_local(home)
    with Conductor(app=a.app, home=home) as c:
        c.esperar(lambda: c.ejecutar("return !!document.querySelector('.topbar-identity')"))

        respaldos = os.path.join(home, ".local/share/com.vantrelle.tarvoEditor/respaldos")

        def escritos():
            """The backups written whole: a new file is written under a hidden temporary name first."""
            if not os.path.isdir(respaldos):
                return []
            return sorted(n for n in os.listdir(respaldos) if not n.startswith("."))
        c.esperar(lambda: len(escritos()) == 2 and len(os.listdir(respaldos)) == 2)
        nombres = escritos()
        verificar("dos respaldos", nombres[0].startswith("antes-de-1.0.5-")
                  and nombres[1].startswith("antes-de-notas-sin-pestanas-"), nombres)

        # The first start asks for the notes folder; "Ahora no" stores the answer.
        c.esperar(lambda: c.ejecutar("return !!document.querySelector('.folder-welcome')"))
        c.click(c.ejecutar(
            "return [...document.querySelectorAll('.folder-welcome button')]"
            ".find((b) => b.textContent === 'Ahora no')")[ELEMENTO])
        c.esperar(lambda: c.ejecutar("return localStorage.getItem('tarvo_editor_carpeta_elegida') === 'despues'"))
        verificar("eleccion guardada", True)

        # Ctrl+G through X: GTK's accelerator sends "editor-menu" "find-next" to this window,
        # and the shell opens the find bar.
        c.ejecutar("window.__menus = []; window.__TARVO__.listen('editor-menu', (e) => window.__menus.push(e.payload))")
        if shutil.which("xdotool"):
            tecla_en_la_ventana("ctrl+g")
            c.esperar(lambda: c.ejecutar("return !!document.querySelector('[role=search]')"))
            verificar("atajo del menu", c.ejecutar("return window.__menus.join()") == "find-next",
                      c.ejecutar("return window.__menus.join()"))
        else:
            verificar("xdotool presente", False, "falta xdotool (tools/setup.sh lo instala)")

    # The second start writes no backup.
    with Conductor(app=a.app, home=home) as c:
        c.esperar(lambda: c.ejecutar("return !!document.querySelector('.topbar-identity')"))
        c.esperar(lambda: c.ejecutar("return document.readyState === 'complete'"))
        time.sleep(1)  # the dialog would show right after the first render
        verificar("sin dialogo al volver", not c.ejecutar("return !!document.querySelector('.folder-welcome')"))
        # Shown, and its rendered text. WebKitWebDriver's element text reads empty for the whole
        # title row although the window shows it (seen in screenshots), so the text is the
        # element's innerText, which follows the layout as the screen does.
        identidad = c.buscar(".topbar-identity")
        texto = c.propiedad(identidad, "innerText").strip()
        verificar("barra superior", c.mostrado(identidad) and texto == "Tarvo Kelmot", texto)
        verificar("sin respaldos nuevos", escritos() == nombres and len(os.listdir(respaldos)) == 2,
                  sorted(os.listdir(respaldos)))

        # Ctrl+Q asks every window to close; the page runs its close flow and destroys its
        # window, and the program ends with its last window.
        if shutil.which("xdotool"):
            tecla_en_la_ventana("ctrl+q")
            limite = time.monotonic() + 15
            while time.monotonic() < limite and subprocess.run(
                    ["xdotool", "search", "--onlyvisible", "--name", "^Tarvo Kelmot$"],
                    capture_output=True).returncode == 0:
                time.sleep(0.2)
            verificar("salir cierra la ventana", time.monotonic() < limite)

verificar.terminar()
