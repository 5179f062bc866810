"""Journey: a stored skin is on the window from the first frame that shows the page, and its accent
reaches the native menus.

The first start stores the skin; the second runs with TARVO_CAPTURA_PRIMERA, so the app writes a
picture of the view taken at the first frame in which the page has its root element, and the page
notes what its app layer paints there. Both must be the skin's background, not the default one.
Then F10 (typed through X) opens the application menu under the top bar's menu button; with its
first item selected, the menu shows the skin's accent, which only the native accent command can
have given it.
"""
import json
import os
import shutil
import subprocess
import tempfile
import time

from recorrido import Verificaciones, argumentos
from webdriver import Conductor

a = argumentos()
verificar = Verificaciones()

FONDO = (0x28, 0x2A, 0x36)  # Dracula's background
ACENTO = "#bd93f9"  # Dracula's accent
DRACULA = {
    "skin": "Dracula",
    "colors": {
        "background": "#282a36", "text": "#f8f8f2", "accent": ACENTO, "accentSecondary": "#ff79c6",
        "backgroundSecondary": "#21222c", "panel": "#343746",
    },
}


def pixel(png, x, y):
    """The colour (r, g, b) of one pixel of a PNG, read with ImageMagick."""
    salida = subprocess.run(["convert", png, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                             f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                            capture_output=True, text=True, check=True, timeout=30).stdout
    return tuple(int(v) for v in salida.split(","))


def cerca(c1, c2, margen=3):
    return all(abs(p - q) <= margen for p, q in zip(c1, c2))


def mascara(png, color):
    """One byte a pixel: 255 where the PNG has exactly this colour, 0 elsewhere."""
    return subprocess.run(["convert", png, "-fill", "black", "+opaque", color, "-fill", "white", "-opaque", color,
                           "-depth", "8", "gray:-"], capture_output=True, check=True, timeout=30).stdout


def nuevos_de(antes, despues, color):
    """How many pixels have this colour in `despues` and did not in `antes`."""
    a, d = mascara(antes, color), mascara(despues, color)
    return sum(1 for x, y in zip(a, d) if y and not x)


def pantalla(ruta):
    subprocess.run(["import", "-window", "root", ruta], check=True, timeout=30)


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-apariencia-") as home:
    with Conductor(app=a.app, home=home) as c:
        c.esperar_puente()
        c.ejecutar("localStorage.setItem('tarvo_editor_appearance', arguments[0]);"
                   "localStorage.setItem('tarvo_editor_carpeta_elegida', 'despues');", json.dumps(DRACULA))

    captura = os.path.join(home, "primer-cuadro.png")
    with Conductor(app=a.app, home=home, env={"TARVO_CAPTURA_PRIMERA": captura}) as c:
        c.esperar_puente()
        c.esperar(lambda: os.path.exists(captura) and os.path.getsize(captura) > 0, plazo=30)
        time.sleep(0.3)  # the file is written in one go; let it be closed
        verificar("la pagina pinto el estilo en su primer cuadro",
                  c.ejecutar("return window.__primerCuadro") == "rgb(40, 42, 54)",
                  c.ejecutar("return window.__primerCuadro"))
        # The editor's area and the title row, away from any text.
        for nombre, (x, y) in {"editor": (900, 500), "barra de titulo": (640, 4)}.items():
            color = pixel(captura, x, y)
            verificar(f"primer cuadro con el fondo del estilo ({nombre})", cerca(color, FONDO), color)
        verificar("el estilo sigue puesto", c.ejecutar(
            "return getComputedStyle(document.documentElement).getPropertyValue('--bg').trim()") == "#282a36")

        if not shutil.which("xdotool") or not shutil.which("import"):
            verificar("xdotool e import presentes", False, "tools/setup.sh los instala")
        else:
            # The accent goes to the native side once the page has painted.
            c.esperar(lambda: c.ejecutar("return !!document.querySelector('.tb-menu')"))
            time.sleep(1)
            ventana = subprocess.run(
                ["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Tarvo Kelmot$"],
                capture_output=True, text=True, timeout=20).stdout.split()[0]
            subprocess.run(["xdotool", "windowfocus", "--sync", ventana], check=True, timeout=20)
            antes = os.path.join(home, "antes.png")
            pantalla(antes)
            subprocess.run(["xdotool", "key", "F10"], check=True, timeout=20)
            time.sleep(1)
            subprocess.run(["xdotool", "key", "Down"], check=True, timeout=20)
            time.sleep(0.5)
            con_menu = os.path.join(home, "menu.png")
            pantalla(con_menu)
            subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=20)
            if os.environ.get("TARVO_GUARDAR_CAPTURAS"):
                shutil.copy(con_menu, os.environ["TARVO_GUARDAR_CAPTURAS"])
            # The selected row of the menu: well over a thousand new pixels of the accent.
            n = nuevos_de(antes, con_menu, ACENTO)
            verificar("el menu de la app toma el acento del estilo", n > 1000, n)

verificar.terminar()
