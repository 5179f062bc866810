"""Journey: an installed copy updates itself from a loopback update endpoint.

- The installed copy (1.6.18) finds 1.6.99 at start, with only its main window open installs it
  at once, and the new copy takes over: the old process ends, the program folder holds the new
  program, nothing is left beside it, and the notes on disk are untouched.
- A package altered after signing is refused: the program folder stays byte for byte the same.
- A copy killed in the middle of the download leaves the old program whole; its next start
  clears the leftover and installs the update.

Each copy (the test build's program) runs on a private session bus (the new copy replaces the old
one through it), with private XDG folders and the test's own update key (TARVO_ACTUALIZADOR)."""
import argparse
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

from recorrido import Verificaciones, claves_de_prueba, arbol, instalar_copia_de_prueba, leer

p = argparse.ArgumentParser()
p.add_argument("--app", required=True)
p.add_argument("--siguiente", required=True)
p.add_argument("--prueba", required=True)
p.add_argument("--raiz", required=True)
a = p.parse_args()
verificar = Verificaciones()
build = os.path.dirname(os.path.abspath(a.app))
ID = "com.vantrelle.tarvoEditor"


def ejecutable_de(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


def procesos_de(programa):
    """Pids whose executable is the file at that path."""
    r = []
    for d in os.listdir("/proc"):
        if d.isdigit() and ejecutable_de(d) == programa:
            r.append(int(d))
    return r


def esperar(condicion, plazo):
    limite = time.monotonic() + plazo
    while time.monotonic() < limite:
        if condicion():
            return True
        time.sleep(0.1)
    return condicion()


class Entorno:
    """A private home with the old version installed, a session bus and an update endpoint."""

    def __init__(self, raiz, publicado, clave, puerto):
        self.home = os.path.join(raiz, "home")
        self.prefijo = os.path.join(self.home, ".local")
        self.programa = os.path.join(self.prefijo, "lib/tarvo-kelmot")
        os.makedirs(self.home)
        instalar_copia_de_prueba(a.raiz, build, a.prueba, self.prefijo)
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, text=True)
        self.direccion = self.bus.stdout.readline().strip()
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "DBUS_SESSION_BUS_ADDRESS": self.direccion,
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
            "TARVO_ACTUALIZADOR": json.dumps({"endpoint": f"http://127.0.0.1:{puerto}/latest.json",
                                              "clavePublica": clave}),
        })
        self.env.pop("TARVO_NO_UNICA", None)
        self.errores = os.path.join(raiz, "errores.txt")
        # A note and the main folder, as an earlier start left them.
        self.notas = os.path.join(self.home, "Notas")
        os.makedirs(self.notas)
        self.nota = os.path.join(self.notas, "Compras.md")
        with open(self.nota, "w") as f:
            f.write("# Compras\n\n- pan\n- café\n")
        datos = os.path.join(self.home, ".local/share", ID)
        os.makedirs(datos)
        with open(os.path.join(datos, "carpeta-principal.json"), "w") as f:
            json.dump({"carpeta": self.notas}, f)

    def lanzar(self):
        with open(self.errores, "ab") as err:
            return subprocess.Popen([os.path.join(self.prefijo, "bin/tarvo-editor")], env=self.env,
                                    stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)

    def terminar(self):
        for pid in procesos_de(os.path.join(self.programa, "tarvo-editor")):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        self.bus.kill()
        self.bus.wait()

    def restos(self):
        return sorted(n for n in os.listdir(os.path.join(self.prefijo, "lib"))
                      if n not in ("tarvo-kelmot", "tarvo-kelmot.carpetas"))


def servidor(carpeta, *extra):
    s = subprocess.Popen(["python3", os.path.join(a.raiz, "tools/servidor_actualizaciones.py"), carpeta, *extra],
                         stdout=subprocess.PIPE, text=True)
    return s, int(s.stdout.readline())


with tempfile.TemporaryDirectory(prefix="tarvo-actualizacion-") as tmp:
    # The new version's program folder, its package and manifest, signed with a throwaway key.
    secreta, clave = claves_de_prueba(os.path.join(tmp, "claves"))
    nueva = os.path.join(tmp, "nueva")
    os.makedirs(os.path.join(nueva, "icons"))
    # Without its debug sections: a smaller package keeps the downloads short.
    subprocess.run(["objcopy", "--strip-debug", a.siguiente, os.path.join(nueva, "tarvo-editor")], check=True)
    shutil.copy2(os.path.join(os.path.dirname(a.siguiente), "programa.json"), os.path.join(nueva, "programa.json"))
    shutil.copy2(os.path.join(build, "icons", f"{ID}.png"), os.path.join(nueva, "icons", f"{ID}.png"))
    publicado = os.path.join(tmp, "publicado")
    s, puerto = servidor(publicado)
    subprocess.run([os.path.join(a.raiz, "tools/release"), "--carpeta", nueva, "--clave", secreta,
                    "--url", f"http://127.0.0.1:{puerto}/", "--salida", publicado], check=True, capture_output=True)
    paquete = os.path.join(publicado, "tarvo-kelmot-1.6.99-linux-x86_64.tar.br")
    nueva_hash = arbol(nueva)

    # 1. The update at start, with only the main window: installed, and the new copy takes over.
    e = Entorno(os.path.join(tmp, "uno"), publicado, clave, puerto)
    try:
        viejo = e.lanzar()
        nuevo_programa = os.path.join(e.programa, "tarvo-editor")
        se_fue = esperar(lambda: viejo.poll() is not None, 90)
        verificar("la copia vieja termina", se_fue, leer(e.errores))
        verificar("la carpeta tiene la versión nueva", esperar(lambda: arbol(e.programa) == nueva_hash, 10))
        verificar("la copia nueva corre desde la carpeta instalada",
                  esperar(lambda: procesos_de(nuevo_programa) != [], 30))
        time.sleep(3)
        verificar("la copia nueva sigue viva", procesos_de(nuevo_programa) != [], leer(e.errores))
        verificar("no quedan restos", esperar(lambda: e.restos() == [], 20), str(e.restos()))
        verificar("la nota intacta", leer(e.nota) == "# Compras\n\n- pan\n- café\n")
        version = json.loads(leer(os.path.join(e.programa, "programa.json")))["version"]
        verificar("version 1.6.99", version == "1.6.99", version)
    finally:
        e.terminar()

    # 2. A package altered after signing: refused, the folder byte for byte the same.
    bueno = open(paquete, "rb").read()
    alterado = bytearray(bueno)
    alterado[len(alterado) // 2] ^= 0x20
    with open(paquete, "wb") as f:
        f.write(alterado)
    e = Entorno(os.path.join(tmp, "dos"), publicado, clave, puerto)
    try:
        antes = arbol(e.programa)
        copia = e.lanzar()
        refused = esperar(lambda: "signature does not hold" in (leer(e.errores) or ""), 60)
        verificar("el paquete alterado se rechaza", refused, leer(e.errores))
        verificar("la copia vieja sigue", copia.poll() is None)
        verificar("la carpeta no cambió", arbol(e.programa) == antes)
        verificar("sin restos del alterado", e.restos() == [], str(e.restos()))
    finally:
        e.terminar()
    with open(paquete, "wb") as f:
        f.write(bueno)
    s.kill()
    s.wait()

    # 3. Killed in the middle of the download: the old program stays whole, the next start cleans
    # up and installs.
    # About four seconds a download, so the kill lands in the middle of one.
    s, puerto_lento = servidor(publicado, "--tasa", str(max(1, os.path.getsize(paquete) // 4)))
    manifiesto = json.loads(leer(os.path.join(publicado, "latest.json")))
    url = manifiesto["platforms"]["linux-x86_64"]["url"]
    manifiesto["platforms"]["linux-x86_64"]["url"] = url.replace(f":{puerto}/", f":{puerto_lento}/")
    with open(os.path.join(publicado, "latest.json"), "w") as f:
        json.dump(manifiesto, f)
    e = Entorno(os.path.join(tmp, "tres"), publicado, clave, puerto_lento)
    try:
        antes = arbol(e.programa)
        copia = e.lanzar()
        descargando = esperar(lambda: any(n.startswith(".tarvo-kelmot-") for n in e.restos()), 60)
        time.sleep(0.5)
        os.killpg(copia.pid, signal.SIGKILL)
        copia.wait()
        verificar("matada a mitad de la descarga", descargando, str(e.restos()))
        verificar("el programa viejo sigue entero", arbol(e.programa) == antes)
        e.lanzar()
        verificar("el siguiente arranque la instala", esperar(lambda: arbol(e.programa) == nueva_hash, 120))
        verificar("y limpia los restos", esperar(lambda: e.restos() == [], 30), str(e.restos()))
    finally:
        e.terminar()
        s.kill()
        s.wait()

verificar.terminar()
