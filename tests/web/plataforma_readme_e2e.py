"""Journey: the platform set up as the README says, on two computers. The command `make platform`
runs (on a data folder and a free port of its own) prints the app's settings line and where it
goes; that line is saved there on each computer, with nothing else (no files address, no test
variable); each app signs in through its dialog with the demo account the command printed; a note
written on one computer reaches the other's notes folder, and one written there comes back."""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from recorrido import Verificaciones, argumentos, carpeta_de_notas, elegir_carpeta, esperar_editor, leer  # noqa: E402
from webdriver import Conductor  # noqa: E402

from plataforma import entrar, llavero_privado  # noqa: E402

a = argumentos()
verificar = Verificaciones()
servidor = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform", "server")
# A pass now rather than at the next timer: the network comes back, as the browser says it.
PASADA = "window.dispatchEvent(new Event('online'))"
# Only the settings file speaks: nothing of a test's own settings reaches the apps.
os.environ.pop("TARVO_PLATAFORMA", None)


def lanzar_plataforma(datos, config):
    """What `make platform` runs, on its own data folder and a free port. Gives the process and
    what it printed up to its last line."""
    p = subprocess.Popen(["node", "--import", "tsx", "src/lanzar.ts", "--data", datos, "--port", "0"], cwd=servidor,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         env=dict(os.environ, XDG_CONFIG_HOME=config))
    lineas = []
    while not lineas or not lineas[-1].startswith("Ctrl+C"):
        linea = p.stdout.readline()
        if not linea:
            raise RuntimeError("la plataforma no arrancó: " + p.stderr.read())
        lineas.append(linea.rstrip("\n"))
    return p, lineas


def dato(lineas, nombre):
    return next(re.match(r"\s+[^:]+:\s+(.+)$", l).group(1) for l in lineas if l.strip().startswith(nombre + ":"))


def esperar(cs, nombre, condicion, detalle, plazo=60):
    """Asks every app for a pass until the condition holds."""
    limite = time.monotonic() + plazo
    while time.monotonic() < limite:
        if condicion():
            verificar(nombre, True)
            return
        for c in cs:
            c.ejecutar(PASADA)
        time.sleep(1)
    verificar(nombre, False, detalle())


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-readme-") as raiz:
    # Run as root, the launcher's PostgreSQL runs as `postgres`, which must reach the data folder.
    os.chmod(raiz, 0o755)
    casa1, casa2 = os.path.join(raiz, "casa1"), os.path.join(raiz, "casa2")
    for casa in (casa1, casa2):
        os.makedirs(casa)
    plataforma, impreso = lanzar_plataforma(os.path.join(raiz, "datos"), os.path.join(casa1, ".config"))
    try:
        # The settings line, saved where the command says, and the same line on the other computer.
        i = next(i for i, l in enumerate(impreso) if l.startswith("Para usarla desde la app"))
        archivo = re.search(r"en (\S+):$", impreso[i]).group(1)
        linea = impreso[i + 1]
        verificar("el archivo de ajustes va en la configuración del usuario",
                  archivo == os.path.join(casa1, ".config", "com.vantrelle.tarvoEditor", "plataforma.json"), archivo)
        for destino in (archivo, archivo.replace(casa1, casa2, 1)):
            os.makedirs(os.path.dirname(destino), exist_ok=True)
            with open(destino, "w", encoding="utf-8") as f:
                f.write(linea + "\n")
        cuenta = {"email": dato(impreso, "cuenta de prueba"), "password": dato(impreso, "contraseña")}
        notas1, _ = carpeta_de_notas(casa1)
        notas2, _ = carpeta_de_notas(casa2)

        with llavero_privado(casa1) as bus1, llavero_privado(casa2) as bus2, \
                Conductor(app=a.app, home=casa1, env=bus1) as c1, Conductor(app=a.app, home=casa2, env=bus2) as c2:
            for n, c, notas in ((1, c1, notas1), (2, c2, notas2)):
                elegir_carpeta(c, notas)
                esperar_editor(c)
                verificar(f"la app {n} inicia sesión con la cuenta de la plataforma", entrar(c, cuenta))

            with open(os.path.join(notas1, "Ida.md"), "w", encoding="utf-8") as f:
                f.write("Escrita en la primera computadora\n")
            esperar([c1, c2], "la nota llega a la segunda computadora",
                    lambda: leer(os.path.join(notas2, "Ida.md")) == "Escrita en la primera computadora\n",
                    lambda: repr(sorted(os.listdir(notas2))))
            with open(os.path.join(notas2, "Vuelta.md"), "w", encoding="utf-8") as f:
                f.write("Escrita en la segunda computadora\n")
            esperar([c1, c2], "y otra vuelve a la primera",
                    lambda: leer(os.path.join(notas1, "Vuelta.md")) == "Escrita en la segunda computadora\n",
                    lambda: repr(sorted(os.listdir(notas1))))
    finally:
        plataforma.send_signal(signal.SIGINT)
        plataforma.wait(30)

verificar.terminar()
