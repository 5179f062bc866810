#!/usr/bin/env python3
"""Start-up of the app against a bare WebKit2GTK window loading an empty page, measured in the
same run: time from exec to the first frame painted after the page's scripts ran (cold: the
program's mapped files evicted from the page cache and a fresh home; warm: the same again), and
the resident memory of the whole process tree (UI, web and network processes) with one window.

Run under an X server, e.g.:
  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \
    bench/startup/medir.py --app build/tarvo-editor --base build/bench/ventana_vacia
Prints medians and the ratios app / bare (target: 1.3 or less).
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from procesos import arbol, memoria  # noqa: E402


def archivos_mapeados(pids):
    r = set()
    for p in pids:
        try:
            with open(f"/proc/{p}/maps") as f:
                for linea in f:
                    partes = linea.split(None, 5)
                    if len(partes) == 6 and partes[5].startswith("/"):
                        r.add(partes[5].strip())
        except OSError:
            pass
    return r


def desalojar(archivos):
    for a in archivos:
        try:
            fd = os.open(a, os.O_RDONLY)
        except OSError:
            continue
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def correr(programa, home, entorno):
    env = dict(os.environ)
    env.update(entorno)
    env.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, "datos"),
                "XDG_CACHE_HOME": os.path.join(home, "cache"), "XDG_CONFIG_HOME": os.path.join(home, "config"),
                "TARVO_MEDIR_INICIO": "1", "TARVO_NO_UNICA": "1"})
    t0 = time.monotonic_ns()
    p = subprocess.Popen([programa], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         start_new_session=True, text=True)
    pintura = None
    limite = time.monotonic() + 60
    for linea in p.stdout:
        if linea.startswith("PRIMERA_PINTURA "):
            pintura = (int(linea.split()[1]) - t0) / 1e6
            break
        if time.monotonic() > limite:
            break
    time.sleep(1.5)
    pids = arbol(p.pid)
    rss, pss = memoria(pids)
    mapeados = archivos_mapeados(pids)
    os.killpg(p.pid, signal.SIGKILL)
    p.wait()
    return pintura, rss, pss, mapeados


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--base", required=True)
    ap.add_argument("--veces", type=int, default=5)
    ap.add_argument("--dmabuf", action="store_true", help="leave the DMA-BUF renderer on")
    a = ap.parse_args()
    entorno = {} if a.dmabuf else {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}
    programas = {"vacia": os.path.abspath(a.base), "app": os.path.abspath(a.app)}
    datos = {(n, m): [] for n in programas for m in ("frio", "tibio", "rss", "pss")}
    raiz = tempfile.mkdtemp(prefix="tarvo-bench-")
    try:
        mapas = {}
        for n, prog in programas.items():  # a first run of each, to learn the files it maps
            _, _, _, mapas[n] = correr(prog, os.path.join(raiz, n + "-0"), entorno)
        for i in range(a.veces):
            for n, prog in programas.items():
                home = os.path.join(raiz, f"{n}-{i + 1}")
                desalojar(mapas[n])
                frio, _, _, m = correr(prog, home, entorno)
                mapas[n] |= m
                tibio, rss, pss, _ = correr(prog, home, entorno)
                for clave, v in (("frio", frio), ("tibio", tibio), ("rss", rss), ("pss", pss)):
                    if v is not None:
                        datos[(n, clave)].append(v)
                print(f"vuelta {i + 1} {n:5s}: frío {frio:7.1f} ms  tibio {tibio:7.1f} ms  "
                      f"RSS {rss:6.1f} MiB  PSS {pss:6.1f} MiB", flush=True)
    finally:
        shutil.rmtree(raiz, ignore_errors=True)
    print()
    print(f"{'medida':22s} {'vacía':>10s} {'app':>10s} {'razón':>7s}")
    for clave, unidad in (("frio", "ms"), ("tibio", "ms"), ("rss", "MiB"), ("pss", "MiB")):
        v, p = statistics.median(datos[("vacia", clave)]), statistics.median(datos[("app", clave)])
        print(f"{clave + ' (' + unidad + ')':22s} {v:10.1f} {p:10.1f} {p / v:7.2f}")


if __name__ == "__main__":
    main()
