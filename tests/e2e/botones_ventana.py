"""Journey: the window's buttons sit where the desktop's GTK layout puts them.

With GNOME's default layout ("appmenu:close", read by GTK from the user's settings.ini as a
desktop without a settings daemon has it) the top bar draws the close button alone, at its right
end, and nothing at the left; the screenshot shows it drawn there. With every button at the left
("close,minimize,maximize:") the three come at the left in that order.
"""
import os
import shutil
import subprocess
import tempfile

from recorrido import Verificaciones, argumentos
from webdriver import Conductor

a = argumentos()
verificar = Verificaciones()

LADOS = """
const fila = document.querySelector('.topbar-title-row');
if (!fila) return null;
const caja = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
const lado = (s) => {
  const g = document.querySelector('.topbar-window-buttons.' + s);
  return g ? [...g.querySelectorAll('button')].map((b) => [b.getAttribute('aria-label'), caja(b)]) : [];
};
const d = window.__TARVO_DECORATION__;
return {layout: d ? d.layout : null, fila: caja(fila), nombre: caja(document.querySelector('.topbar-identity')),
        controles: caja(document.querySelector('.topbar-controls')), izquierda: lado('left'), derecha: lado('right'),
        escala: window.devicePixelRatio};
"""


def captura_de_ventana(ruta):
    """The app's window as the X server shows it, and where its page's origin is on the screen."""
    ventana = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Tarvo Kelmot$"],
                             capture_output=True, text=True, timeout=20).stdout.split()[0]
    subprocess.run(["import", "-window", "root", ruta], check=True, timeout=30)
    geometria = subprocess.run(["xdotool", "getwindowgeometry", "--shell", ventana], capture_output=True, text=True,
                               check=True, timeout=20).stdout
    valores = dict(linea.split("=", 1) for linea in geometria.split())
    return int(valores["X"]), int(valores["Y"])


def colores(png, caja, escala, origen):
    """How many colours the screenshot has inside a box of the page (CSS pixels)."""
    x0, y0, x1, y1 = (round(v * escala) for v in caja)
    x0, x1, y0, y1 = x0 + origen[0], x1 + origen[0], y0 + origen[1], y1 + origen[1]
    return int(subprocess.run(["convert", png, "-crop", f"{x1 - x0}x{y1 - y0}+{x0}+{y0}", "+repage", "-format", "%k",
                               "info:"], capture_output=True, text=True, check=True, timeout=30).stdout)


def con_layout(layout, home):
    gtk = os.path.join(home, ".config", "gtk-3.0")
    os.makedirs(gtk, exist_ok=True)
    with open(os.path.join(gtk, "settings.ini"), "w") as f:
        f.write(f"[Settings]\ngtk-decoration-layout={layout}\n")
    with Conductor(app=a.app, home=home) as c:
        c.esperar_puente()
        c.ejecutar("localStorage.setItem('tarvo_editor_carpeta_elegida', 'despues');")
        c.esperar(lambda: c.ejecutar(LADOS) is not None, plazo=30)
        r = c.ejecutar(LADOS)
        png = os.path.join(home, "barra.png")
        origen = captura_de_ventana(png)
        if os.environ.get("TARVO_GUARDAR_CAPTURAS"):
            shutil.copy(png, os.environ["TARVO_GUARDAR_CAPTURAS"])
        return r, png, origen


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-botones-") as home:
    r, png, origen = con_layout("appmenu:close", home)
    verificar("la página recibe el layout del escritorio", r["layout"] == "appmenu:close", r["layout"])
    verificar("a la izquierda no hay botones", r["izquierda"] == [], r["izquierda"])
    etiquetas = [e for e, _ in r["derecha"]]
    verificar("a la derecha, solo cerrar", etiquetas == ["Cerrar la ventana"], etiquetas)
    if etiquetas:
        cerrar = r["derecha"][0][1]
        verificar("cerrar queda en el extremo derecho de la fila", r["fila"][2] - 16 <= cerrar[2] <= r["fila"][2],
                  (cerrar, r["fila"]))
        verificar("cerrar no tapa los controles", cerrar[0] >= r["controles"][2], (cerrar, r["controles"]))
        verificar("la captura muestra el botón dibujado", colores(png, cerrar, r["escala"], origen) >= 3,
                  colores(png, cerrar, r["escala"], origen))
    verificar("el nombre de la app empieza al borde izquierdo", r["nombre"][0] <= 12, r["nombre"])

with tempfile.TemporaryDirectory(prefix="tarvo-e2e-botones-") as home:
    r, _, _ = con_layout("close,minimize,maximize:", home)
    etiquetas = [e for e, _ in r["izquierda"]]
    verificar("los tres a la izquierda, en ese orden",
              etiquetas == ["Cerrar la ventana", "Minimizar la ventana", "Maximizar la ventana"], etiquetas)
    verificar("a la derecha no hay botones", r["derecha"] == [], r["derecha"])
    if etiquetas:
        verificar("los botones no tapan el nombre", r["izquierda"][-1][1][2] <= r["nombre"][0],
                  (r["izquierda"][-1][1], r["nombre"]))

verificar.terminar()
