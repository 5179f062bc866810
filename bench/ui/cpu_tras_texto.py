#!/usr/bin/env python3
"""The CPU the app's process tree spends in the seconds after the big note's text shows, beside
the bare textarea window's (build/bench/ventana_texto), in the same run, the two sides
alternating, several rounds. The start is the one bench/ui/medir.py makes (a fresh copy of a
prepared home, the 10,000-line note on the command line, the screen probe reporting the frame that
shows the note's first line); from that frame on, the user and system time of every process of the
tree is read from /proc/<pid>/stat, and again --segundos later.

    dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \
      bench/ui/cpu_tras_texto.py --app build/tarvo-editor --base build/bench/ventana_texto \
        --sonda build/bench/sonda_pantalla [--rondas 5] [--segundos 3] [--desglose]
Prints the medians with their spread (min–max), in CPU seconds, and the ratio app / textarea.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

aqui = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, aqui)
from medir import MARCA, arbol, entorno, nombre_de, nota, preparar  # noqa: E402

TICS = os.sysconf("SC_CLK_TCK")


def tiempos(pids):
    """CPU seconds (user + system) of each process, by pid; a process that has ended is left out."""
    out = {}
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                campos = f.read().rsplit(")", 1)[1].split()
            out[p] = (int(campos[11]) + int(campos[12])) / TICS
        except (OSError, IndexError, ValueError):
            pass
    return out


def correr(sonda, programa, home, ruta, segundos, desglose=False):
    """One start: (ms to the first line, CPU seconds of the tree in the `segundos` after it)."""
    args = [sonda, "--"] + programa["argv"] + [ruta] + ([] if programa["app"] else [MARCA])
    p = subprocess.Popen(args, env=entorno(home), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    pid = texto = cpu = None
    for linea in p.stdout:
        partes = linea.split()
        if not partes:
            continue
        if partes[0] == "PID":
            pid = int(partes[1])
        elif partes[0] == "TEXTO":
            texto = float(partes[1])
            antes = tiempos(arbol(pid))
            time.sleep(segundos)
            despues = tiempos(arbol(pid))
            # A process started meanwhile counts whole.
            cpu = sum(t - antes.get(q, 0.0) for q, t in despues.items())
            if desglose:
                for q, t in sorted(despues.items(), key=lambda x: antes.get(x[0], 0.0) - x[1]):
                    if t - antes.get(q, 0.0) > 0:
                        print(f"    {nombre_de(q):24s} {t - antes.get(q, 0.0):5.2f} s", flush=True)
        elif partes[0] in ("FIN", "QUIETO"):
            p.stdin.write("sigue\n")
            p.stdin.flush()
        elif partes[0] == "SIN_TEXTO":
            print("  el texto no apareció en 60 s", file=sys.stderr)
    p.wait()
    return texto, cpu


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--base", required=True)
    ap.add_argument("--sonda", required=True)
    ap.add_argument("--rondas", type=int, default=5)
    ap.add_argument("--segundos", type=float, default=3.0)
    ap.add_argument("--desglose", action="store_true", help="print each process's share")
    a = ap.parse_args()
    programas = {"app": {"app": True, "argv": [os.path.abspath(a.app)]},
                 "textarea": {"app": False, "argv": [os.path.abspath(a.base)]}}
    raiz = tempfile.mkdtemp(prefix="tarvo-bench-cpu-")
    cpu = {n: [] for n in programas}
    try:
        modelo = preparar(a.app, raiz)
        texto = nota(10000)
        for ronda in range(a.rondas):
            for nombre in (list(programas) if ronda % 2 == 0 else list(reversed(programas))):
                home = os.path.join(raiz, f"{nombre}-{ronda}")
                shutil.copytree(modelo, home, symlinks=True)
                ruta = os.path.join(home, "Notas", "Nota grande.md")
                with open(ruta, "w", encoding="utf-8") as f:
                    f.write(texto)
                ms, s = correr(a.sonda, programas[nombre], home, ruta, a.segundos, a.desglose)
                shutil.rmtree(home, ignore_errors=True)
                if s is not None:
                    cpu[nombre].append(s)
                print(f"ronda {ronda + 1} {nombre:8s}: texto {ms or float('nan'):7.1f} ms  "
                      f"CPU en {a.segundos:g} s: {s if s is not None else float('nan'):5.2f} s", flush=True)
    finally:
        shutil.rmtree(raiz, ignore_errors=True)

    def med(v):
        return f"{statistics.median(v):.2f} ({min(v):.2f}–{max(v):.2f})" if v else "—"

    print(f"carga: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    for nombre, v in cpu.items():
        print(f"{nombre:8s} CPU en {a.segundos:g} s tras el texto: {med(v)} s")
    if cpu["app"] and cpu["textarea"]:
        print(f"razón app / textarea: {statistics.median(cpu['app']) / statistics.median(cpu['textarea']):.2f}")


if __name__ == "__main__":
    main()
