#!/usr/bin/env python3
"""What the update check at start costs the notes when no update is found: the time from exec to
the first frame that shows the notes (the top bar), for the installed app whose update endpoint on loopback
answers a manifest of the running version ("sin novedad"), against the same app whose endpoint is
a closed loopback port, so the check fails at once and the gate lets the notes through with no
waiting ("sin red"). Both sides alternate over the rounds (ABBA…), each from its own warm home with
a main notes folder; prints every round, the medians with their spread (min–max) and the ratio.

Run under an X server, e.g.:
  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \\
    bench/startup/actualizacion.py --app build/tarvo-editor
Target: a ratio of 1.0 (within the spread of the two sides).
"""
import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

RAIZ = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
ID = "com.vantrelle.tarvoEditor"


def puerto_cerrado():
    """A loopback port that nothing listens on (taken from the system, then let go)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def preparar_home(home):
    notas = os.path.join(home, "Notas")
    os.makedirs(notas)
    with open(os.path.join(notas, "Compras.md"), "w") as f:
        f.write("# Compras\n\n- pan\n")
    datos = os.path.join(home, "datos", ID)
    os.makedirs(datos)
    with open(os.path.join(datos, "carpeta-principal.json"), "w") as f:
        json.dump({"carpeta": notas}, f)


def correr(programa, home, endpoint):
    env = dict(os.environ)
    env.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, "datos"),
                "XDG_CACHE_HOME": os.path.join(home, "cache"), "XDG_CONFIG_HOME": os.path.join(home, "config"),
                "TARVO_MEDIR_INICIO": ".topbar", "TARVO_NO_UNICA": "1", "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
                "TARVO_ACTUALIZADOR": json.dumps({"endpoint": endpoint})})
    t0 = time.monotonic_ns()
    p = subprocess.Popen([programa], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         start_new_session=True, text=True)
    pintura = None
    limite = time.monotonic() + 60
    try:
        for linea in p.stdout:
            if linea.startswith("PRIMERA_PINTURA "):
                pintura = (int(linea.split()[1]) - t0) / 1e6
                break
            if time.monotonic() > limite:
                break
    finally:
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()
    return pintura


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--veces", type=int, default=8, help="rounds; each runs both sides once")
    a = ap.parse_args()
    raiz = tempfile.mkdtemp(prefix="tarvo-bench-actualizacion-")
    servidor = None
    try:
        # Only an installed copy looks for updates: the build is installed under a private prefix.
        prefijo = os.path.join(raiz, "prefijo")
        subprocess.run([os.path.join(RAIZ, "tools/instalar"), os.path.dirname(os.path.abspath(a.app)), prefijo],
                       check=True, stdout=subprocess.DEVNULL)
        programa = os.path.join(prefijo, "lib/tarvo-kelmot/tarvo-editor")
        # The test build's program: only it takes the update address from TARVO_ACTUALIZADOR.
        prueba = os.path.join(os.path.dirname(os.path.abspath(a.app)), "tests/e2e/prueba/tarvo-editor")
        shutil.copyfile(prueba, programa)
        os.chmod(programa, 0o755)
        with open(os.path.join(prefijo, "lib/tarvo-kelmot/programa.json")) as f:
            version = json.load(f)["version"]
        publicado = os.path.join(raiz, "publicado")
        os.makedirs(publicado)
        # The running version, so the check finds nothing new (the signature is never read then).
        with open(os.path.join(publicado, "latest.json"), "w") as f:
            json.dump({"version": version, "notes": "", "pub_date": "2026-12-17T00:00:00Z",
                       "platforms": {"linux-x86_64": {"url": "http://127.0.0.1:1/p.tar.br", "signature": "eA=="}}},
                      f)
        servidor = subprocess.Popen([sys.executable, os.path.join(RAIZ, "tools/servidor_actualizaciones.py"),
                                     publicado], stdout=subprocess.PIPE, text=True)
        puerto = int(servidor.stdout.readline())
        lados = {"sin novedad": f"http://127.0.0.1:{puerto}/latest.json",
                 "sin red": f"http://127.0.0.1:{puerto_cerrado()}/latest.json"}
        datos = {n: [] for n in lados}
        homes = {}
        for n, endpoint in lados.items():  # a first run of each warms its home and the caches
            homes[n] = os.path.join(raiz, n.replace(" ", "-"))
            preparar_home(homes[n])
            if correr(programa, homes[n], endpoint) is None:
                sys.exit(f"{n}: the notes never showed")
        nombres = list(lados)
        for i in range(a.veces):
            orden = nombres if i % 2 == 0 else nombres[::-1]
            for n in orden:
                ms = correr(programa, homes[n], lados[n])
                if ms is not None:
                    datos[n].append(ms)
                print(f"vuelta {i + 1} {n:12s}: notas pintadas a los {ms if ms is not None else float('nan'):7.1f} ms",
                      flush=True)
    finally:
        if servidor:
            servidor.kill()
            servidor.wait()
        shutil.rmtree(raiz, ignore_errors=True)
    print()
    for n in nombres:
        v = datos[n]
        print(f"{n:12s} mediana {statistics.median(v):7.1f} ms  (mín {min(v):.1f}, máx {max(v):.1f}, n={len(v)})")
    razon = statistics.median(datos["sin novedad"]) / statistics.median(datos["sin red"])
    print(f"razón sin novedad / sin red: {razon:.3f}")


if __name__ == "__main__":
    main()
