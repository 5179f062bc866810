"""Journey: in the real program a list is typed and indented with Tab; the saved file holds the
plain Markdown (an item's Tab is two spaces) and the stored layout holds the outline level of the
plain line (Tab there changes no text), under the fingerprint of exactly that file text."""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from recorrido import (EDITOR, Verificaciones, argumentos, carpeta_de_notas,  # noqa: E402
                       elegir_carpeta, esperar_editor, leer)
from webdriver import Conductor  # noqa: E402

a = argumentos()
verificar = Verificaciones()
# Control+Home: the document start. Modifiers stay down to the end of one call, so Tab goes in its own.
ENTER, TAB, INICIO_DOC = "\ue007", "\ue004", "\ue009\ue011"


def huella(texto):
    """Length and 32-bit FNV-1a over the UTF-16 code units, as the notes store keys layouts."""
    unidades = texto.encode("utf-16-le")
    h = 0x811C9DC5
    for i in range(0, len(unidades), 2):
        h ^= unidades[i] | (unidades[i + 1] << 8)
        h = (h * 0x01000193) & 0xFFFFFFFF
    return f"{len(unidades) // 2}:{h:x}"


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-editor-") as home:
    notas, nota = carpeta_de_notas(home)
    with Conductor(app=a.app, home=home) as c:
        elegir_carpeta(c, notas)
        esperar_editor(c)
        area = c.buscar(EDITOR)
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

verificar.terminar()
