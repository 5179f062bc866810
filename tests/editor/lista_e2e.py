"""Journey: in the real program a list is typed and indented with Tab; the saved file holds the
plain Markdown (an item's Tab is two spaces) and the stored layout holds the outline level of the
plain line (Tab there changes no text), under the fingerprint of exactly that file text."""
import argparse
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from webdriver import Conductor  # noqa: E402

p = argparse.ArgumentParser()
p.add_argument("--app", required=True)
a = p.parse_args()

fallas = []
# Control+Home: the document start. Modifiers stay down to the end of one call, so Tab goes in its own.
ENTER, TAB, INICIO_DOC = "\ue007", "\ue004", "\ue009\ue011"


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


def huella(texto):
    """Length and 32-bit FNV-1a over the UTF-16 code units, as the notes store keys layouts."""
    unidades = texto.encode("utf-16-le")
    h = 0x811C9DC5
    for i in range(0, len(unidades), 2):
        h ^= unidades[i] | (unidades[i + 1] << 8)
        h = (h * 0x01000193) & 0xFFFFFFFF
    return f"{len(unidades) // 2}:{h:x}"


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-editor-") as home:
    notas = os.path.join(home, "Notas")
    os.makedirs(notas)
    nota = os.path.join(notas, "Sin título.md")
    with Conductor(app=a.app, home=home) as c:
        c.esperar(lambda: c.ejecutar("return document.readyState === 'complete' && !!window.__TARVO__"), plazo=30)
        registro = {"vaultPath": notas, "sidebarOpen": False, "activeTabId": None, "tabs": [], "layoutsByPath": {}}
        # First start: skip the folder welcome and choose the notes folder. The page may store its
        # own record as it unloads, so ours goes in again after it.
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
        c.esperar(lambda: c.ejecutar("return !!document.querySelector('.cm-content')"), plazo=30)
        area = c.buscar(".cm-content")
        c.click(area)
        # Enter continues the list by itself; Tab on the item indents its Markdown.
        c.escribir(area, "Compras" + ENTER + "- leche" + ENTER + "huevos" + TAB)
        # Tab on the plain first line raises its outline level, outside the text.
        c.escribir(area, INICIO_DOC)
        c.escribir(area, TAB)
        esperado = "Compras\n- leche\n  - huevos"
        try:
            c.esperar(lambda: leer(nota) == esperado, plazo=10)
            verificar("archivo guardado", True)
        except Exception as e:
            verificar("archivo guardado", False, f"{leer(nota)!r} {e}")
        primera = "return document.querySelector('.cm-content > .cm-line').className"
        try:
            c.esperar(lambda: "cm-indent-1" in c.ejecutar(primera).split(), plazo=5)
            verificar("nivel dibujado", True)
        except Exception:
            verificar("nivel dibujado", False, c.ejecutar(primera))

        def registro_guardado():
            crudo = c.ejecutar("return localStorage.getItem('tarvo_editor_tabs')")
            r = json.loads(crudo or "{}")
            return (r.get("layoutsByPath") or {}).get(nota)

        try:
            disposicion = c.esperar(lambda: (lambda d: d if d and d.get("indentLevels") else None)(registro_guardado()),
                                    plazo=10)
        except Exception as e:
            disposicion = None
            verificar("disposicion guardada", False, str(e))
        if disposicion:
            en_disco = leer(nota)
            verificar("huella del archivo", disposicion.get("fingerprint") == huella(en_disco),
                      f"{disposicion.get('fingerprint')} / {huella(en_disco)}")
            verificar("niveles guardados", disposicion.get("indentLevels") == [{"from": 0, "level": 1}]
                      and disposicion.get("version") == 3, disposicion)

print("RESULTADO", "OK" if not fallas else "FALLA " + ", ".join(fallas))
sys.exit(1 if fallas else 0)
