"""Dictation in the real program (WebKitWebDriver under Xvfb, a private PulseAudio microphone that
speaks, the test model), measured from the page:

  inicio  `editor_voice_start` answers within 20 ms at the 95th percentile. Baseline in the same
          run: `editor_voice_level`, the plainest command, through the same bridge. The two
          alternate, a batch each per round.
  medidor with the dictation panel open and recording (opened from the radial menu), the page keeps
          drawing at the display rate: no task over 50 ms, seen as the gaps between animation
          frames. Baseline: the same page with no panel, alternating rounds.

Usage (under dbus-run-session -- xvfb-run -a): bench/voz/app.py --app build/tarvo-editor
--modelo build/tools/voz/tarvo-modelo-prueba [--rondas 5] [--solo inicio|medidor]
Prints medians over the rounds with their spread (min–max), and exits 1 when a target is missed.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

raiz = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(raiz, "tests", "e2e"))
from pulso import PulsoPrivado  # noqa: E402
from recorrido import (abrir_del_menu_radial, carpeta_de_notas, elegir_carpeta,  # noqa: E402
                       esperar_editor)
from webdriver import Conductor  # noqa: E402

p = argparse.ArgumentParser()
p.add_argument("--app", required=True)
p.add_argument("--modelo", required=True)
p.add_argument("--rondas", type=int, default=5)
p.add_argument("--solo", choices=["inicio", "medidor"])
a = p.parse_args()

fallas = []

TIEMPOS = """
const [veces, listo] = [arguments[0], arguments[arguments.length - 1]];
const inv = (c, x) => window.__TARVO__.invoke(c, x || {});
const pausa = (ms) => new Promise((r) => setTimeout(r, ms));
(async () => {
  const inicio = [], nivel = [];
  for (let i = 0; i < veces; i++) {
    let t = performance.now();
    await inv('editor_voice_level');
    nivel.push(performance.now() - t);
    t = performance.now();
    await inv('editor_voice_start', {deviceName: null});
    inicio.push(performance.now() - t);
    await pausa(250);
    await inv('editor_voice_cancel');
    await pausa(150);
  }
  listo({inicio, nivel});
})().catch((e) => listo({error: String(e)}));
"""

CUADROS = """
const [ms, listo] = [arguments[0], arguments[arguments.length - 1]];
const marcas = [];
const fin = performance.now() + ms;
const cuadro = (t) => { marcas.push(t); if (t < fin) requestAnimationFrame(cuadro); else listo(marcas); };
requestAnimationFrame(cuadro);
"""


def p95(v):
    v = sorted(v)
    return v[min(len(v) - 1, int(round(0.95 * (len(v) - 1))))]


def resumen(nombre, valores, unidad="ms"):
    return f"{nombre}: mediana {statistics.median(valores):.1f} {unidad} ({min(valores):.1f}–{max(valores):.1f})"


def huecos(marcas):
    return [b - a for a, b in zip(marcas, marcas[1:])]


with tempfile.TemporaryDirectory(prefix="tarvo-bench-voz-") as home, PulsoPrivado() as pulso:
    modelos = os.path.join(home, ".local/share/com.dembo.tarvoVoice/models")
    os.makedirs(modelos)
    subprocess.run([a.modelo, os.path.join(modelos, "ggml-small-q8_0.bin")], check=True, stdout=subprocess.DEVNULL)
    notas, _ = carpeta_de_notas(home)
    pulso.decir("hola mundo, esto es una prueba de dictado", en_bucle=True)
    with Conductor(app=a.app, home=home, env=pulso.entorno(), plazo=120) as c:
        elegir_carpeta(c, notas)
        esperar_editor(c)
        print(f"carga del sistema: {open('/proc/loadavg').read().split()[0]}")

        if a.solo in (None, "inicio"):
            c.ejecutar_async(TIEMPOS, 2)  # the audio thread has prepared PortAudio; warm both paths
            p95_inicio, p95_nivel, med_inicio = [], [], []
            for r in range(a.rondas):
                t = c.ejecutar_async(TIEMPOS, 20)
                if "error" in t:
                    print("falla:", t["error"])
                    sys.exit(1)
                p95_inicio.append(p95(t["inicio"]))
                med_inicio.append(statistics.median(t["inicio"]))
                p95_nivel.append(p95(t["nivel"]))
            print(resumen("editor_voice_start p95", p95_inicio))
            print(resumen("editor_voice_start mediana", med_inicio))
            print(resumen("editor_voice_level p95 (base)", p95_nivel))
            razon = statistics.median(p95_inicio) / max(statistics.median(p95_nivel), 0.01)
            print(f"razón inicio/base (p95): {razon:.2f}")
            ok = statistics.median(p95_inicio) <= 20
            print(("ok   " if ok else "FALLA") + " inicio <= 20 ms p95")
            if not ok:
                fallas.append("inicio")

        if a.solo in (None, "medidor"):
            max_panel, max_base, lentos_panel, lentos_base, media_panel, media_base = [], [], [], [], [], []
            for r in range(a.rondas):
                h = huecos(c.ejecutar_async(CUADROS, 3000))
                max_base.append(max(h))
                lentos_base.append(sum(1 for x in h if x > 50))
                media_base.append(statistics.median(h))
                abrir_del_menu_radial(c, "Dictar")
                c.esperar(lambda: c.ejecutar("return !!document.querySelector('.dictation-card')"))
                h = huecos(c.ejecutar_async(CUADROS, 3000))
                max_panel.append(max(h))
                lentos_panel.append(sum(1 for x in h if x > 50))
                media_panel.append(statistics.median(h))
                c.ejecutar("[...document.querySelectorAll('.dictation-card button')]"
                           ".find((b) => b.textContent === 'Cancelar').click()")
                c.esperar(lambda: not c.ejecutar("return !!document.querySelector('.dictation-card')"))
            print(resumen("cuadro mediano grabando", media_panel))
            print(resumen("cuadro mediano sin panel (base)", media_base))
            print(resumen("hueco mayor grabando", max_panel))
            print(resumen("hueco mayor sin panel (base)", max_base))
            print(f"cuadros de más de 50 ms: grabando {lentos_panel}, sin panel {lentos_base}")
            print(f"razón cuadro grabando/base: {statistics.median(media_panel) / statistics.median(media_base):.2f}")
            ok = statistics.median(max_panel) <= 50
            print(("ok   " if ok else "FALLA") + " ninguna tarea de más de 50 ms grabando (mediana de las rondas)")
            if not ok:
                fallas.append("medidor")

sys.exit(1 if fallas else 0)
