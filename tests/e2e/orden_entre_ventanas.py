"""Journey: the sidebar's arranged order survives a rename made in another window of the real
program. A folder window shows a folder that holds the main notes folder, arranged by hand; the
main window renames one of those notes; when the folder window lists its folder again it keeps
the renamed note in its place and never writes its older copy of the order back."""
import json
import os
import tempfile

from recorrido import Verificaciones, argumentos
from webdriver import ELEMENTO, Conductor

a = argumentos()
verificar = Verificaciones()

ORDEN = "tarvo_editor_barra_orden"
FILAS = "return Array.from(document.querySelectorAll('.tree-row .tree-name'), (e) => e.textContent);"


def doble_clic(c, elemento):
    """A real double click in the middle of the element, through the driver's pointer input."""
    pasos = [{"type": "pointerMove", "origin": {ELEMENTO: elemento}, "x": 0, "y": 0}]
    for _ in range(2):
        pasos += [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
    c._s("POST", "/actions", {"actions": [{"type": "pointer", "id": "raton",
                                           "parameters": {"pointerType": "mouse"}, "actions": pasos}]})
    c._s("DELETE", "/actions")


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-") as home:
    docs = os.path.join(home, "Docs")
    notas = os.path.join(docs, "Notas")
    os.makedirs(notas)
    for n in ("a", "b", "c"):
        with open(os.path.join(notas, n + ".md"), "w", encoding="utf-8") as f:
            f.write(f"# {n}\n")
    suelta = os.path.join(docs, "suelta.md")
    with open(suelta, "w", encoding="utf-8") as f:
        f.write("# suelta\n")
    ruta = lambda n: os.path.join(notas, n + ".md")  # noqa: E731

    # First run: the main window on Notas with its sidebar open; the folder window of Docs, when
    # there is one, will show Notas expanded and arranged c, a, b. Set before a reload, and again
    # as the page unloads.
    with Conductor(app=a.app, home=home) as c:
        c.esperar_puente(plazo=30)
        guardar = {
            "tarvo_editor_carpeta_elegida": "elegida",
            "tarvo_editor_tabs": json.dumps({"vaultPath": notas, "sidebarOpen": True, "activeTabId": None,
                                             "tabs": [], "layoutsByPath": {}}),
            f"{ORDEN}:{docs}": json.dumps({notas: [ruta("c"), ruta("a"), ruta("b")]}),
            f"tarvo_editor_barra_abiertas:{docs}": json.dumps([notas]),
        }
        c.ejecutar(
            "const poner = () => { for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v); };"
            "poner(); addEventListener('beforeunload', poner); window.__antesDeRecargar = true;"
            "setTimeout(() => location.reload(), 0);", guardar)
        c.esperar(lambda: c.ejecutar("return !window.__antesDeRecargar && document.readyState === 'complete'"), plazo=30)
        c.esperar(lambda: c.ejecutar(FILAS) == ["a", "b", "c"], plazo=30)

    # Second run, opened with a note of Docs and one of Notas: the folder window of Docs and the
    # main window, side by side.
    with Conductor(app=a.app, home=home, args=[suelta, ruta("b")]) as c:
        etiquetas = {}

        def las_dos():
            for v in c.ventanas():
                c.cambiar_a(v)
                c.esperar_puente()
                etiquetas[c.ejecutar("return window.__TARVO__.label")] = v
            return "main" in etiquetas and "carpeta-1" in etiquetas

        c.esperar(las_dos, plazo=40)
        principal, otra = etiquetas["main"], etiquetas["carpeta-1"]
        c.cambiar_a(otra)
        filas_otra = c.esperar(lambda: (lambda f: f if "c" in f else None)(c.ejecutar(FILAS)), plazo=30)
        verificar("la ventana de la carpeta muestra el orden arreglado",
                  filas_otra[filas_otra.index("c"):][:3] == ["c", "a", "b"], filas_otra)
        c.cambiar_a(principal)
        c.esperar(lambda: c.ejecutar(FILAS) == ["a", "b", "c"], plazo=30)

        # The main window renames a to a2 in place.
        fila = c.buscar(f'.tree-row[data-path="{ruta("a")}"]')
        doble_clic(c, fila)
        campo = c.esperar(lambda: c.buscar_todos(".tree-rename"))[0]
        c.ejecutar("arguments[0].select()", {ELEMENTO: campo})
        c.escribir(campo, "a2\ue007")
        c.esperar(lambda: sorted(os.listdir(notas)) == ["a2.md", "b.md", "c.md"], plazo=15)

        # Back in the folder window, its folder is listed again, as on its return to the front.
        c.cambiar_a(otra)
        c.ejecutar("window.dispatchEvent(new CustomEvent('editor-tree-refresh'))")
        esperado = [ruta("c"), ruta("a2"), ruta("b")]
        leer_orden = lambda: json.loads(c.ejecutar("return localStorage.getItem(arguments[0])", f"{ORDEN}:{docs}"))  # noqa: E731
        c.esperar(lambda: "a2" in c.ejecutar(FILAS), plazo=15)
        filas = c.ejecutar(FILAS)
        verificar("la ventana de la carpeta conserva el lugar de la nota renombrada",
                  "c" in filas and filas[filas.index("c"):][:3] == ["c", "a2", "b"], filas)
        verificar("y guarda ese orden, no su copia vieja", leer_orden().get(notas) == esperado, leer_orden())

verificar.terminar()
