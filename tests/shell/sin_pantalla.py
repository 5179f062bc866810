"""Start-up failures end with the one line "error al iniciar Tarvo Kelmot: {reason}" on standard
error and status 101, never with GTK's or GLib's own words: here, no display to connect to, for a
copy that would be the running one (with or without a session bus)."""
import argparse
import os
import subprocess
import sys
import tempfile

p = argparse.ArgumentParser()
p.add_argument("--app", required=True)
a = p.parse_args()
fallas = []
ESPERADO = "error al iniciar Tarvo Kelmot: no hay una pantalla a la que conectarse (DISPLAY o WAYLAND_DISPLAY)\n"

with tempfile.TemporaryDirectory(prefix="tarvo-sin-pantalla-") as home:
    base = {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "TARVO_NO_UNICA")}
    base.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, "datos"),
                 "XDG_CACHE_HOME": os.path.join(home, "cache"), "XDG_CONFIG_HOME": os.path.join(home, "config"),
                 "XDG_RUNTIME_DIR": home, "LANG": "C.UTF-8"})
    for nombre, extra in [("sin bus", {}), ("no única", {"TARVO_NO_UNICA": "1"})]:
        r = subprocess.run([a.app], env={**base, **extra}, capture_output=True, text=True, timeout=60)
        ok = r.returncode == 101 and r.stderr == ESPERADO
        print(("ok   " if ok else "FALLA") + f" {nombre}: {r.returncode} {r.stderr!r}", flush=True)
        if not ok:
            fallas.append(nombre)
    # Nothing was written for a start that never happened.
    quedan = sorted(os.listdir(home))
    if quedan:
        print(f"FALLA quedaron archivos: {quedan}")
        fallas.append("archivos")
sys.exit(1 if fallas else 0)
