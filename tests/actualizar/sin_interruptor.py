"""The program that `make install` and tools/release ship cannot read the updater's test switch:
the variable's name TARVO_ACTUALIZADOR is nowhere in it (getenv would need it), while the test
build's program has it."""
import argparse
import sys

p = argparse.ArgumentParser()
p.add_argument("--programa", required=True)
p.add_argument("--prueba", required=True)
a = p.parse_args()
NOMBRE = b"TARVO_ACTUALIZADOR"
fallas = []
for ruta, debe in [(a.programa, False), (a.prueba, True)]:
    with open(ruta, "rb") as f:
        tiene = NOMBRE in f.read()
    print(("ok   " if tiene == debe else "FALLA") + f" {ruta}: {'con' if tiene else 'sin'} {NOMBRE.decode()}")
    if tiene != debe:
        fallas.append(ruta)
sys.exit(1 if fallas else 0)
