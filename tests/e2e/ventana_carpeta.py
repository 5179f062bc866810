"""Journey: a note of a folder other than the notes folder opens the real program in a window of
that folder, and that window's page knows its own label from the bridge (not "main")."""
import os
import tempfile

from recorrido import Verificaciones, argumentos
from webdriver import Conductor

a = argumentos()
verificar = Verificaciones()

LEER = ("const t = window.__TARVO__, g = window.__TARVO_VENTANA__;"
        "return {label: t ? t.label : null, claves: t ? Object.keys(t).sort().join() : null,"
        "        congelado: !!t && Object.isFrozen(t), carpeta: g ? g.carpeta : null};")

with tempfile.TemporaryDirectory(prefix="tarvo-e2e-") as home:
    otra = os.path.join(home, "Otra")
    os.makedirs(otra)
    nota = os.path.join(otra, "a.md")
    with open(nota, "w", encoding="utf-8") as f:
        f.write("# a\n")
    with Conductor(app=a.app, home=home, args=[nota]) as c:
        paginas = {}

        def leer_todas():
            for v in c.ventanas():
                c.cambiar_a(v)
                c.esperar_puente()
                paginas[v] = c.ejecutar(LEER)
            return any(p["carpeta"] == otra for p in paginas.values())

        c.esperar(leer_todas, plazo=30)
        de_carpeta = [p for p in paginas.values() if p["carpeta"] == otra]
        verificar("una ventana de la carpeta", len(de_carpeta) == 1, paginas)
        p = de_carpeta[0]
        verificar("etiqueta de la carpeta", p["label"] == "carpeta-1", p)
        verificar("forma del puente", p["claves"] == "invoke,label,listen" and p["congelado"], p)
        # Any other window the driver may have asked for keeps its own label.
        otras = [q["label"] for q in paginas.values() if q["carpeta"] is None]
        verificar("las demas son la principal", otras in ([], ["main"]), otras)

verificar.terminar()
