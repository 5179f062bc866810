"""What the journeys against the local platform service share: the throw-away service (through
plataforma_prueba.mjs), an unlocked keyring, and signing in through the app's dialog."""
import contextlib
import json
import os
import subprocess

from webdriver import ELEMENTO

aqui = os.path.dirname(os.path.abspath(__file__))


class Plataforma:
    """The service with one seeded account (`cuenta`: url, anonKey, email, password, name, authId,
    userId, institutionId). Use it in a with block."""

    def __enter__(self):
        self.proceso = subprocess.Popen(["node", os.path.join(aqui, "plataforma_prueba.mjs")], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, cwd=aqui)
        self.cuenta = json.loads(self.proceso.stdout.readline())
        return self

    def __exit__(self, *exc):
        self.proceso.stdin.close()
        self.proceso.wait(timeout=30)

    def _linea(self, texto):
        self.proceso.stdin.write(texto + "\n")
        self.proceso.stdin.flush()
        return json.loads(self.proceso.stdout.readline())

    def pedidos(self):
        """The service's request log."""
        return self._linea("requests")

    def admin(self, nombre, *args):
        """One admin call of the test helper (insertRows, readRows…); raises on its failure."""
        r = self._linea(json.dumps({"admin": nombre, "args": list(args)}))
        if "error" in r:
            raise RuntimeError(r["error"])
        return r["ok"]

    def entorno(self):
        """What the app needs to talk to this service."""
        return {"TARVO_PLATAFORMA": json.dumps({"baseDatos": self.cuenta["url"], "clavePublica": self.cuenta["anonKey"],
                                                "archivos": self.cuenta["url"]})}


def bus_privado(entorno):
    """A session bus of our own; answers (process, address)."""
    p = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE, text=True, env=entorno)
    return p, p.stdout.readline().strip()


def llavero(entorno):
    """gnome-keyring's Secret Service on the bus of entorno, with its login keyring made and unlocked."""
    p = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         env=entorno, text=True)
    p.stdin.write("clave-de-prueba")
    p.stdin.close()
    return p


@contextlib.contextmanager
def llavero_privado(home):
    """A session bus and an unlocked keyring of the home's own, for signing in without a
    prompt; gives what the app's environment needs to use them."""
    base = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
                XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
    bus, direccion = bus_privado(base)
    base["DBUS_SESSION_BUS_ADDRESS"] = direccion
    demonio = llavero(base)
    try:
        yield {"DBUS_SESSION_BUS_ADDRESS": direccion}
    finally:
        demonio.terminate()
        demonio.wait(10)
        bus.terminate()
        bus.wait(10)


def saltar_bienvenida(c):
    """The first start asks for the notes folder: "Ahora no"."""
    c.esperar(lambda: c.ejecutar("return !!document.querySelector('.folder-welcome')"))
    c.click(c.ejecutar(
        "return [...document.querySelectorAll('.folder-welcome button')]"
        ".find((b) => b.textContent === 'Ahora no')")[ELEMENTO])


def entrar(c, cuenta):
    """Signs in through the top bar's dialog. True once the account shows."""
    c.esperar(lambda: c.ejecutar("return !!document.querySelector('.tb-signin')"))
    c.click(c.buscar(".tb-signin"))
    c.esperar(lambda: c.ejecutar("return !!document.querySelector('.login-modal')"))
    c.escribir(c.buscar("input[autocomplete=username]"), cuenta["email"])
    c.escribir(c.buscar("input[autocomplete=current-password]"), cuenta["password"])
    c.click(c.buscar(".login-form button[type=submit]"))
    try:
        c.esperar(lambda: c.ejecutar("return !!document.querySelector('.tb-user')"), plazo=30)
        return True
    except Exception:  # noqa: BLE001
        return False
