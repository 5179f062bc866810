"""Journey: in the real program the quick menu's "Nuevo check" puts a task check-box in the note,
and a long line that wraps folds its rest from the gutter and unfolds from its "…"."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from recorrido import (EDITOR, Verificaciones, argumentos, carpeta_de_notas,  # noqa: E402
                       elegir_carpeta, esperar_editor, leer)
from webdriver import Conductor  # noqa: E402

a = argumentos()
verificar = Verificaciones()
LARGA = " ".join(["palabra"] * 160)


def comprobar(nombre, condicion, plazo=15):
    try:
        c.esperar(condicion, plazo=plazo)
        verificar(nombre, True)
    except Exception as e:
        verificar(nombre, False, str(e))


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-ayudas-") as home:
    notas, nota = carpeta_de_notas(home)
    with Conductor(app=a.app, home=home) as c:
        elegir_carpeta(c, notas)
        esperar_editor(c)
        area = c.buscar(EDITOR)
        c.click(area)
        c.escribir(area, "Compras")
        comprobar("nota escrita", lambda: leer(nota) == "Compras")
        # The menu opens where the pointer asks, as the editor's context click does.
        c.ejecutar(
            "const l = document.querySelector('.cm-content > .cm-line').getBoundingClientRect();"
            "document.querySelector('.cm-host').dispatchEvent(new MouseEvent('contextmenu',"
            " {bubbles: true, cancelable: true, button: 2, clientX: l.left + 20, clientY: l.top + l.height / 2}));")
        comprobar("menú rápido abierto", lambda: c.ejecutar("return !!document.querySelector('.quick-action-menu')"))
        c.click(c.buscar(".quick-action[aria-label='Nuevo check']"))
        comprobar("check en el archivo", lambda: leer(nota) == "- [ ] Compras")
        comprobar("casilla dibujada", lambda: c.ejecutar("return document.querySelectorAll('.cm-task-checkbox').length === 1"))

        # A second line long enough to wrap several times.
        c.escribir(area, "\ue010\ue007" + LARGA)
        comprobar("línea larga guardada", lambda: (leer(nota) or "").endswith(LARGA), plazo=30)
        alto = ("return document.querySelectorAll('.cm-content > .cm-line')[1].getBoundingClientRect().height")
        uno = c.ejecutar("return document.querySelector('.cm-content > .cm-line').getBoundingClientRect().height")
        verificar("la línea se envuelve", c.ejecutar(alto) > 2 * uno, f"{c.ejecutar(alto)} / {uno}")
        # Its fold marker in the gutter, on the row of the long line.
        marcador = (
            "const l = document.querySelectorAll('.cm-content > .cm-line')[1].getBoundingClientRect();"
            "return [...document.querySelectorAll('.cm-foldGutter .cm-gutterElement')].find((g) => {"
            "  const r = g.getBoundingClientRect(); return r.height > 0 && Math.abs(r.top - l.top) < 3 &&"
            "  g.querySelector('.cm-fold-toggle--open'); }) || null;")
        comprobar("marcador de pliegue", lambda: c.ejecutar(marcador), plazo=20)
        c.ejecutar("arguments[0].querySelector('.cm-fold-toggle').dispatchEvent(new MouseEvent('click', {bubbles: true}))",
                   c.ejecutar(marcador))
        comprobar("plegada a una fila", lambda: c.ejecutar(alto) < 1.5 * uno
                  and c.ejecutar("return !!document.querySelector('.cm-foldPlaceholder.cm-foldPlaceholder-line')"))
        verificar("el archivo no cambia al plegar", (leer(nota) or "").endswith(LARGA))
        c.click(c.buscar(".cm-foldPlaceholder"))
        comprobar("desplegada", lambda: c.ejecutar(alto) > 2 * uno
                  and not c.ejecutar("return !!document.querySelector('.cm-foldPlaceholder')"))

verificar.terminar()
