"""Journey: in the real program a right click in the note opens the quick menu, whose «Nuevo check»
puts a task at the cursor (the saved file holds it); then a long line that wraps folds its rest
from its gutter marker, shows "…" at the end of its first row, and unfolds from it, while the
file keeps the whole line."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from recorrido import (EDITOR, Verificaciones, argumentos, carpeta_de_notas,  # noqa: E402
                       elegir_carpeta, esperar_editor, leer)
from webdriver import ELEMENTO, Conductor  # noqa: E402

a = argumentos()
verificar = Verificaciones()
ENTER = "\ue007"
LARGA = " ".join(["palabra"] * 70)
FIN_DOC = "\ue009\ue010"  # Control+End

# The height of the n-th line of the note on screen.
ALTO = "return document.querySelectorAll('.cm-content > .cm-line')[arguments[0]].getBoundingClientRect().height"
# The fold gutter's marker on the row of the n-th line, when it has one.
MARCADOR = (
    "const l = document.querySelectorAll('.cm-content > .cm-line')[arguments[0]].getBoundingClientRect();"
    "return [...document.querySelectorAll('.cm-foldGutter .cm-gutterElement')].find((g) => {"
    "  const b = g.getBoundingClientRect();"
    "  return b.height > 0 && Math.abs(b.top - l.top) < 3 && g.querySelector(arguments[1]);"
    "})?.querySelector(arguments[1]) ?? null;")


def esperar(nombre, condicion, plazo=15, detalle=lambda: ""):
    try:
        c.esperar(condicion, plazo=plazo)
        verificar(nombre, True)
        return True
    except Exception as e:  # noqa: BLE001 - the journey goes on to report every step
        verificar(nombre, False, f"{detalle()} {e}")
        return False


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-ayudas-") as home:
    notas, nota = carpeta_de_notas(home)
    with Conductor(app=a.app, home=home) as c:
        elegir_carpeta(c, notas)
        esperar_editor(c)
        area = c.buscar(EDITOR)
        c.click(area)
        c.escribir(area, "Compras")
        esperar("nota guardada", lambda: leer(nota) == "Compras", detalle=lambda: repr(leer(nota)))

        # A right click in the note (no modifier): the quick menu, and its «Nuevo check».
        c.clic_derecho(c.buscar(".cm-content > .cm-line"))
        item = ".quick-action[aria-label='Nuevo check']"
        if esperar("menu rapido", lambda: c.ejecutar("return !!document.querySelector(arguments[0])", item)):
            c.click(c.buscar(item))
            esperar("menu cerrado", lambda: not c.ejecutar("return !!document.querySelector('.quick-action-menu')"))
            esperar("casilla dibujada", lambda: c.ejecutar("return document.querySelectorAll('.cm-task-checkbox').length") == 1)
            # The line under the cursor becomes a task.
            esperar("casilla guardada", lambda: leer(nota) == "- [ ] Compras", detalle=lambda: repr(leer(nota)))

        # A long line under the task, after a blank one: it wraps, and its rest folds from the gutter.
        c.escribir(c.buscar(EDITOR), FIN_DOC)
        c.escribir(c.buscar(EDITOR), ENTER + ENTER + ENTER)
        c.escribir(c.buscar(EDITOR), LARGA)
        esperado = "- [ ] Compras\n\n" + LARGA
        esperar("linea larga guardada", lambda: leer(nota) == esperado, detalle=lambda: repr(leer(nota)))
        fila = c.ejecutar(ALTO, 0)
        verificar("la linea se parte", c.ejecutar(ALTO, 2) > 2 * fila, c.ejecutar(ALTO, 2))
        # The cursor leaves the line first: a fold never hides the cursor.
        c.click(c.buscar(".cm-content > .cm-line"))
        if esperar("marcador abierto", lambda: c.ejecutar(MARCADOR, 2, ".cm-fold-toggle--open") is not None, plazo=20):
            c.click(c.ejecutar(MARCADOR, 2, ".cm-fold-toggle--open")[ELEMENTO])
            esperar("plegada en una fila", lambda: c.ejecutar(ALTO, 2) < 1.5 * fila, detalle=lambda: c.ejecutar(ALTO, 2))
            verificar("puntos suspensivos",
                      c.ejecutar("return document.querySelectorAll('.cm-foldPlaceholder.cm-foldPlaceholder-line').length") == 1)
            verificar("el archivo no cambia", leer(nota) == esperado)
            c.click(c.buscar(".cm-foldPlaceholder"))
            esperar("desplegada", lambda: c.ejecutar(ALTO, 2) > 2 * fila, detalle=lambda: c.ejecutar(ALTO, 2))
            verificar("sin puntos", c.ejecutar("return document.querySelectorAll('.cm-foldPlaceholder').length") == 0)
            verificar("el archivo sigue entero", leer(nota) == esperado, repr(leer(nota)))

verificar.terminar()
