"""Journey: the app leaves out of the page's font lists the families this machine lacks, and the
text still comes out in the same fonts.

The user's editor font is "Courier New", which this kind of machine has only as an alias of
another font. In the running app, text set in each list the page uses (the interface's, the code
labels', the editor's) must measure exactly as text set in the whole list (width and height), in regular, bold and
italic: a family left out that the engine would have used changes the widths. Each family left
out must be one fontconfig lists no font of.
"""
import json
import subprocess
import tempfile

from recorrido import Verificaciones, argumentos
from webdriver import Conductor

a = argumentos()
verificar = Verificaciones()

EDITOR_ENTERA = '"Courier New", ui-monospace, Menlo, Consolas, monospace'

# Widths of a sample in one list and in another, per style; the lists of the root's style sheet
# as shipped, before the app shortened them on the root's own style.
MEDIR = """
const hoja = (nombre) => {
  for (const s of document.styleSheets)
    for (const r of s.cssRules)
      if (r.selectorText === ':root' && r.style.getPropertyValue(nombre)) return r.style.getPropertyValue(nombre).trim();
  return null;
};
// Width and height: a monospaced font's advances are rounded to whole pixels, so two such fonts
// may measure alike in width and still differ in their ascent and descent.
const caja = (familia, estilo) => {
  const e = document.createElement('span');
  e.textContent = 'Hamburgefonstiv WWW iii 0123456789 ñ — {}[]';
  e.style.cssText = 'position:absolute;white-space:pre;font-size:37px;font-family:' + familia + ';' + estilo;
  document.body.appendChild(e);
  const r = e.getBoundingClientRect();
  e.remove();
  return [r.width, r.height];
};
const raiz = getComputedStyle(document.documentElement);
const listas = {
  '--sans': [raiz.getPropertyValue('--sans').trim(), hoja('--sans')],
  '--mono': [raiz.getPropertyValue('--mono').trim(), hoja('--mono')],
  '--editor-font': [raiz.getPropertyValue('--editor-font').trim(), arguments[0]],
};
const estilos = ['font-weight:400', 'font-weight:700', 'font-style:italic', 'font-weight:600;font-size:23px'];
const r = {};
for (const [v, [app, entera]] of Object.entries(listas))
  r[v] = {app, entera, cajas: estilos.map((s) => [caja(app, s), caja(entera, s)])};
const f = window.__TARVO_FONTS__;
return {listas: r, faltan: f && Array.isArray(f.missing) ? f.missing : null};
"""


def instalada(familia):
    """fontconfig lists some font of this family (as written, any capitals)."""
    salida = subprocess.run(["fc-list", "--format", "%{family}\n"], capture_output=True, text=True,
                            check=True, timeout=30).stdout
    nombres = {n.strip().lower() for linea in salida.splitlines() for n in linea.split(",")}
    return familia.lower() in nombres


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-familias-") as home:
    with Conductor(app=a.app, home=home) as c:
        c.esperar_puente()
        c.ejecutar("localStorage.setItem('tarvo_editor_appearance', arguments[0]);"
                   "localStorage.setItem('tarvo_editor_carpeta_elegida', 'despues');",
                   json.dumps({"font": "Courier New"}))
    with Conductor(app=a.app, home=home) as c:
        c.esperar_puente()
        c.esperar(lambda: c.ejecutar("return document.readyState === 'complete'"), plazo=30)
        r = c.ejecutar(MEDIR, EDITOR_ENTERA)
        faltan = r["faltan"]
        verificar("la app dice que familias faltan", isinstance(faltan, list), r)
        faltan = faltan or []
        verificar("cada familia dejada fuera falta de verdad", all(not instalada(f) for f in faltan),
                  [f for f in faltan if instalada(f)])
        for generica in ("sans-serif", "monospace", "system-ui"):
            verificar(f"{generica} nunca se deja fuera", generica not in faltan, faltan)
        if not instalada("Inter"):
            verificar("sin Inter, la lista de la interfaz va sin Inter",
                      "Inter" in faltan and "Inter" not in r["listas"]["--sans"]["app"], r["listas"]["--sans"])
        for variable, m in r["listas"].items():
            verificar(f"{variable}: la lista del estilo esta", bool(m["entera"]), m)
            verificar(f"{variable}: mismas letras que con la lista entera",
                      all(abs(x[0] - y[0]) < 0.01 and abs(x[1] - y[1]) < 0.01 for x, y in m["cajas"]), m)

verificar.terminar()
