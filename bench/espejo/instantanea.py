"""Benchmark: the cloud mirror's second snapshot of 10,000 unchanged notes inside the real program
(hashes remembered, every status through the native mirror file operations), against a plain
link-status walk of the same folder through the same native operations (a folder listing, then
one status call per entry). The two sides alternate over the rounds (the machine is shared);
medians and spread are printed, with the target: snapshot ≤ 1.5 × walk.

    dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \\
      python3 bench/espejo/instantanea.py --app build/tarvo-editor [--rondas 7]
(`npm run bench:mirror` in web/ runs it after the adapters' benchmark.)"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

aqui = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(aqui, "..", "..", "tests", "e2e"))
from recorrido import carpeta_de_notas, elegir_carpeta, esperar_editor  # noqa: E402
from webdriver import Conductor  # noqa: E402

p = argparse.ArgumentParser()
p.add_argument("--app", required=True)
p.add_argument("--rondas", type=int, default=7)
p.add_argument("--notas", type=int, default=10_000)
a = p.parse_args()
web = os.path.join(aqui, "..", "..", "web")

# Starts a job in the page and leaves its answer in window.__banco (WebDriver's own script
# time limit is shorter than a first snapshot of the whole folder).
EMPEZAR = """
const { createMirrorDisk, mirrorFs } = window.__espejo;
const raiz = arguments[0], que = arguments[1];
window.__disco ??= createMirrorDisk(raiz);
const io = mirrorFs(raiz);
const caminar = async (carpeta) => {
  let n = 0;
  for (const e of await io.readDir(carpeta)) {
    const s = await io.lstat(carpeta + "/" + e.name);
    n++;
    if (s.isDirectory) n += await caminar(carpeta + "/" + e.name);
  }
  return n;
};
window.__banco = null;
const t = performance.now();
(que === "instantanea" ? window.__disco.snapshot().then((l) => l.length) : caminar(raiz)).then(
  (n) => { window.__banco = { n, ms: performance.now() - t }; },
  (e) => { window.__banco = { error: String(e && e.message || e) }; });
"""


def medir(c, notas, que):
    c.ejecutar(EMPEZAR, notas, que)
    c.esperar(lambda: c.ejecutar("return window.__banco"), plazo=900)
    r = c.ejecutar("return window.__banco")
    if "error" in r:
        raise SystemExit(f"{que}: {r['error']}")
    return r


with tempfile.TemporaryDirectory(prefix="tarvo-banco-espejo-") as home:
    notas, _ = carpeta_de_notas(home)
    carpetas = 100
    for d in range(carpetas):
        os.makedirs(os.path.join(notas, f"carpeta {d}"))
        for i in range(a.notas // carpetas):
            with open(os.path.join(notas, f"carpeta {d}", f"nota {i}.md"), "w", encoding="utf-8") as f:
                f.write(f"# Nota {d}-{i}\n\n" + "texto " * 40 + "\n")
    # Unchanged notes are not ones written a moment ago: the snapshot re-hashes a file changed
    # within the last two seconds (a same-size rewrite in one file-time tick looks unchanged).
    time.sleep(2.5)
    guion = os.path.join(home, "espejo.js")
    subprocess.run(["node", "test/app/bundle.mjs", guion], cwd=web, check=True, timeout=300)
    with open(guion, encoding="utf-8") as f:
        modulo = f.read()

    with Conductor(app=a.app, home=home) as c:
        elegir_carpeta(c, notas)
        esperar_editor(c)
        c.ejecutar(modulo)
        primera = medir(c, notas, "instantanea")
        print(f"primera instantánea: {primera['n']} entradas en {primera['ms']:.0f} ms", flush=True)
        inst, camino, razones = [], [], []
        for r in range(a.rondas):
            orden = ["instantanea", "camino"] if r % 2 == 0 else ["camino", "instantanea"]
            t = {que: medir(c, notas, que) for que in orden}
            inst.append(t["instantanea"]["ms"])
            camino.append(t["camino"]["ms"])
            razones.append(inst[-1] / camino[-1])
        with open("/proc/loadavg") as f:
            carga = " ".join(f.read().split()[:3])
        print(f"segunda instantánea: mediana {statistics.median(inst):.0f} ms ({min(inst):.0f}–{max(inst):.0f}); "
              f"camino de estados: mediana {statistics.median(camino):.0f} ms ({min(camino):.0f}–{max(camino):.0f}); "
              f"razón mediana {statistics.median(razones):.2f} ({min(razones):.2f}–{max(razones):.2f}), meta ≤ 1.5; "
              f"{t['camino']['n']} entradas; carga {carga}")
