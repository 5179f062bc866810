"""Bench: saving a 1 MB note through the notes store in the real program (conflict read, the
write and the tab record) against one plain atomic write of the same bytes through the native
side, in the same run. Target: median save <= 2 x median plain write. Prints one JSON line.

The program must embed the bench page (web/test/browser/pages/bench-save.html); `npm run
bench:save` (web/bench/save/run.mjs) builds such a program and runs this under Xvfb.
"""
import argparse
import json
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from webdriver import Conductor  # noqa: E402

p = argparse.ArgumentParser()
p.add_argument("--app", required=True)
p.add_argument("--runs", type=int, default=25)
a = p.parse_args()

with tempfile.TemporaryDirectory(prefix="tarvo-bench-guardar-") as home:
    carpeta = os.path.join(home, "Notas")
    os.makedirs(carpeta)
    with Conductor(app=a.app, home=home) as c:
        c.esperar(lambda: c.ejecutar("return document.readyState === 'complete' && !!window.__TARVO__"), plazo=30)
        c.ir("tarvo://app/test/browser/pages/bench-save.html")
        c.esperar(lambda: c.ejecutar("return document.getElementById('root')?.textContent === 'listo'"), plazo=30)
        c._s("POST", "/timeouts", {"script": 600_000})
        r = c.ejecutar_async(
            "const listo = arguments[arguments.length - 1];"
            "window.benchSave(arguments[0], 1 << 20, arguments[1]).then(listo, (e) => listo({error: String(e)}));",
            carpeta, a.runs)
if "error" in r:
    print(json.dumps({"bench": "save", "error": r["error"]}))
    sys.exit(1)
# The first runs warm the page and the native side up.
guardar = statistics.median(r["save"][5:])
escribir = statistics.median(r["write"][5:])
resultado = {
    "bench": "save",
    "bytes": r["bytes"],
    "saveMs": round(guardar, 2),
    "plainWriteMs": round(escribir, 2),
    "ratio": round(guardar / escribir, 2),
    "readMs": round(statistics.median(r["read"][5:]), 2),
    "persistMs": round(statistics.median(r["persist"][5:]), 2),
    "target": 2,
    "cpus": os.cpu_count(),
    "load": round(os.getloadavg()[0], 2),
}
print(json.dumps(resultado))
sys.exit(0 if resultado["ratio"] <= 2 else 1)
