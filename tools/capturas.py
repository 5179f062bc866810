"""Screenshots of the real program under a private X server, for looking at the window as a user
sees it: the first start, the main window with the sidebar and a note, the find bar, the styles
dialog, the application menu and the About dialog, in the default look and in one other skin.

    dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \\
        python3 tools/capturas.py --app build/tarvo-editor --salida /tmp/capturas

The whole X screen is captured (ImageMagick's import), so the window's own chrome and the
native menus and dialogs show too. Each picture's name says the skin and the scene.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from recorrido import escritorio_local  # noqa: E402
from webdriver import ELEMENTO, Conductor  # noqa: E402

NOTA = """# Ideas para el viaje

Una nota de prueba con **negrita**, `código` y un [enlace](https://example.com).

## Pendientes

- [ ] Sacar los pasajes
- [x] Renovar el pasaporte
- [ ] Reservar el hotel de la primera noche

### Presupuesto

1. Transporte
2. Comida
3. Entradas a museos

> Una cita que ocupa una línea entera y sigue un poco más, para ver cómo corta el texto largo.
"""

def pantalla(ruta):
    subprocess.run(["import", "-window", "root", ruta], check=True, timeout=30)
    print("captura", ruta, flush=True)


def tecla(*teclas):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *teclas], check=True, timeout=20)


def quieto(c, segundos=0.6):
    """Lets the page settle (fonts, transitions) before a picture."""
    c.ejecutar("return document.fonts ? document.fonts.ready.then(() => true) : true")
    time.sleep(segundos)


def boton(c, etiqueta):
    return c.ejecutar("return [...document.querySelectorAll('button')].find((b) => "
                      "b.getAttribute('aria-label') === arguments[0] || b.textContent.trim() === arguments[0])",
                      etiqueta)


def recorrido(app, salida, nombre, skin):
    with tempfile.TemporaryDirectory(prefix="tarvo-capturas-") as home:
        escritorio_local(home)
        notas = os.path.join(home, "Notas")
        os.makedirs(os.path.join(notas, "Viajes"))
        with open(os.path.join(notas, "Ideas para el viaje.md"), "w", encoding="utf-8") as f:
            f.write(NOTA)
        for n in ("Compras.md", "Lecturas pendientes del año.md", os.path.join("Viajes", "Hoteles.md")):
            with open(os.path.join(notas, n), "w", encoding="utf-8") as f:
                f.write("# " + os.path.basename(n)[:-3] + "\n")
        with Conductor(app=app, home=home) as c:
            c.esperar_puente()
            if skin:
                # Chosen as a user does: the styles dialog, the skin's card, "Aplicar".
                c.esperar(lambda: c.ejecutar("return !!document.querySelector('.topbar')"), plazo=30)
                c.ejecutar("window.dispatchEvent(new CustomEvent('editor-open-appearance', {detail: 'palette'}))")
                tarjeta = c.esperar(lambda: c.ejecutar(
                    "return [...document.querySelectorAll('.skin-main')].find((b) => "
                    "b.querySelector('.skin-name').textContent.trim() === arguments[0])", skin))
                # Pressed from the page: on the first start the folder welcome lies over the dialog.
                c.ejecutar("arguments[0].click()", tarjeta)
                c.ejecutar("arguments[0].click()", boton(c, "Aplicar"))
                c.esperar(lambda: not c.ejecutar("return !!document.querySelector('.styles-modal')"))
                c.ejecutar("setTimeout(() => location.reload(), 0)")
                time.sleep(1)
                c.esperar_puente()
            # The first start: the folder welcome, then the sidebar without a folder.
            c.esperar(lambda: c.ejecutar("return !!document.querySelector('.folder-welcome')"), plazo=30)
            quieto(c)
            pantalla(os.path.join(salida, f"{nombre}-1-bienvenida.png"))
            c.click(boton(c, "Ahora no")[ELEMENTO])
            if not c.ejecutar("return document.documentElement.classList.contains('sidebar-open')"):
                c.click(c.buscar(".tb-sidebar"))
            quieto(c)
            pantalla(os.path.join(salida, f"{nombre}-2-barra-sin-carpeta.png"))

            # The notes folder chosen, the sidebar open and a note shown.
            registro = {"vaultPath": notas, "sidebarOpen": True, "activeTabId": None, "tabs": [], "layoutsByPath": {}}
            c.ejecutar("const poner = () => localStorage.setItem('tarvo_editor_tabs', arguments[0]);"
                       "poner(); addEventListener('beforeunload', poner); setTimeout(() => location.reload(), 0);",
                       json.dumps(registro))
            time.sleep(1)
            c.esperar_puente()
            nota = c.esperar(lambda: c.ejecutar(
                "return [...document.querySelectorAll('.tree-row')].find((r) => r.textContent.includes('Ideas'))"),
                plazo=30)
            c.click(nota[ELEMENTO])
            c.esperar(lambda: c.ejecutar("return !!document.querySelector('.cm-content') && "
                                         "document.querySelector('.cm-content').textContent.includes('Pendientes')"))
            quieto(c)
            pantalla(os.path.join(salida, f"{nombre}-3-principal.png"))

            # The find bar with a query.
            c.click(boton(c, "Buscar")[ELEMENTO])
            campo = c.esperar(lambda: c.ejecutar("return document.querySelector('[role=search] input')"))
            c.escribir(campo[ELEMENTO], "pasa")
            quieto(c)
            pantalla(os.path.join(salida, f"{nombre}-4-buscar.png"))
            tecla("Escape")

            # The styles dialog.
            c.ejecutar("window.dispatchEvent(new CustomEvent('editor-open-appearance', {detail: 'palette'}))")
            quieto(c, 1)
            pantalla(os.path.join(salida, f"{nombre}-5-estilos.png"))
            tecla("Escape")
            quieto(c)

            # The application menu under its button, then the About dialog from it.
            c.click(boton(c, "Menú")[ELEMENTO])
            time.sleep(1)
            pantalla(os.path.join(salida, f"{nombre}-6-menu.png"))
            tecla("Down")
            tecla("Right")
            time.sleep(0.3)
            tecla("Return")
            time.sleep(1.5)
            pantalla(os.path.join(salida, f"{nombre}-7-acerca-de.png"))
            tecla("Escape")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--app", required=True)
    p.add_argument("--salida", required=True)
    a = p.parse_args()
    os.makedirs(a.salida, exist_ok=True)
    recorrido(a.app, a.salida, "por-omision", None)
    recorrido(a.app, a.salida, "solarizado", "Solarized claro")


if __name__ == "__main__":
    main()
