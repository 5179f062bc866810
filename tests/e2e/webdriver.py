"""A small W3C WebDriver client (standard library only) for journeys through the real app.

It starts Debian's WebKitWebDriver on a free loopback port; the driver starts the app itself
with --automation. Typical use:

    with Conductor(app="build/tarvo-editor", home=tmp) as c:
        c.esperar(lambda: c.ejecutar("return !!window.__TARVO__"))
        assert c.invocar("editor_voice_status") == {"ok": {...}}

`invocar` calls a native command through the page's bridge and gives {"ok": value} or
{"error": text}. Other helpers: ir(url), url(), titulo(), ventanas(), cambiar_a(handle), ejecutar(js, *args),
ejecutar_async(js, *args), buscar(css), buscar_todos(css), texto(el), click(el), clic_derecho(el),
escribir(el, texto), captura(ruta), esperar(condicion), esperar_puente().
The journeys' own shared pieces (checks, private homes, the notes folder) are in recorrido.py.
"""
import base64
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

ELEMENTO = "element-6066-11e4-a52e-4f735466cecf"


class ErrorWebDriver(Exception):
    pass


def _puerto_libre():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Conductor:
    def __init__(self, app, home=None, env=None, args=None, driver="WebKitWebDriver", plazo=60):
        self.app = os.path.abspath(app)
        self.home = home
        self.env_extra = env or {}
        self.args = ["--automation"] + list(args or [])
        self.driver = driver
        self.plazo = plazo
        self.proceso = None
        self.sesion = None

    # ---- life cycle
    def __enter__(self):
        self.abrir()
        return self

    def __exit__(self, *exc):
        self.cerrar()

    def abrir(self):
        env = dict(os.environ)
        env.setdefault("WEBKIT_DISABLE_DMABUF_RENDERER", "1")
        env["TARVO_NO_UNICA"] = "1"
        if self.home:
            os.makedirs(self.home, exist_ok=True)
            env.update({
                "HOME": self.home,
                "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
                "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
                "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            })
        env.update(self.env_extra)
        puerto = _puerto_libre()
        self.base = f"http://127.0.0.1:{puerto}"
        self.proceso = subprocess.Popen([self.driver, f"--port={puerto}", "--host=127.0.0.1"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        limite = time.monotonic() + 10
        while True:
            try:
                self._http("GET", "/status")
                break
            except (OSError, ErrorWebDriver):
                if time.monotonic() > limite:
                    raise ErrorWebDriver("WebKitWebDriver no arrancó")
                time.sleep(0.05)
        capacidades = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": self.app, "args": self.args}}}}
        valor = self._http("POST", "/session", capacidades)
        self.sesion = valor["sessionId"]

    def cerrar(self):
        try:
            if self.sesion:
                self._http("DELETE", f"/session/{self.sesion}")
        except Exception:
            pass
        self.sesion = None
        if self.proceso:
            self.proceso.terminate()
            try:
                self.proceso.wait(5)
            except subprocess.TimeoutExpired:
                self.proceso.kill()
            self.proceso = None

    # ---- transport
    def _http(self, metodo, ruta, cuerpo=None):
        datos = None if cuerpo is None else json.dumps(cuerpo).encode()
        pedido = urllib.request.Request(self.base + ruta, data=datos, method=metodo,
                                        headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(pedido, timeout=self.plazo) as r:
                respuesta = json.loads(r.read() or b"{}")
        except urllib.error.HTTPError as e:
            respuesta = json.loads(e.read() or b"{}")
            v = respuesta.get("value", {})
            raise ErrorWebDriver(f"{metodo} {ruta}: {v.get('error')}: {v.get('message')}")
        return respuesta.get("value")

    def _s(self, metodo, ruta, cuerpo=None):
        return self._http(metodo, f"/session/{self.sesion}{ruta}", cuerpo)

    # ---- commands
    def ir(self, url):
        self._s("POST", "/url", {"url": url})

    def url(self):
        return self._s("GET", "/url")

    def titulo(self):
        return self._s("GET", "/title")

    def ventanas(self):
        """The handles of the app's windows."""
        return self._s("GET", "/window/handles")

    def cambiar_a(self, ventana):
        """Commands from now on go to the window of this handle."""
        self._s("POST", "/window", {"handle": ventana})

    def ejecutar(self, script, *args):
        return self._s("POST", "/execute/sync", {"script": script, "args": list(args)})

    def ejecutar_async(self, script, *args):
        return self._s("POST", "/execute/async", {"script": script, "args": list(args)})

    def invocar(self, comando, args=None):
        return self.ejecutar_async(
            "const listo = arguments[arguments.length - 1];"
            "window.__TARVO__.invoke(arguments[0], arguments[1])"
            ".then((ok) => listo({ok}), (error) => listo({error}));",
            comando, {} if args is None else args)

    def buscar(self, css):
        return self._s("POST", "/element", {"using": "css selector", "value": css})[ELEMENTO]

    def buscar_todos(self, css):
        return [e[ELEMENTO] for e in self._s("POST", "/elements", {"using": "css selector", "value": css})]

    def texto(self, elemento):
        return self._s("GET", f"/element/{elemento}/text")

    def mostrado(self, elemento):
        return self._s("GET", f"/element/{elemento}/displayed")

    def propiedad(self, elemento, nombre):
        return self._s("GET", f"/element/{elemento}/property/{nombre}")

    def click(self, elemento):
        self._s("POST", f"/element/{elemento}/click", {})

    def clic_derecho(self, elemento):
        """A right click in the middle of the element, through the driver's pointer input."""
        self._s("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "raton", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "origin": {ELEMENTO: elemento}, "x": 0, "y": 0},
                        {"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2}]}]})
        self._s("DELETE", "/actions")

    def escribir(self, elemento, texto):
        self._s("POST", f"/element/{elemento}/value", {"text": texto})

    def captura(self, ruta):
        with open(ruta, "wb") as f:
            f.write(base64.b64decode(self._s("GET", "/screenshot")))

    def esperar_puente(self, plazo=30):
        """Waits for the page to finish loading with the native bridge in place."""
        self.esperar(lambda: self.ejecutar("return document.readyState === 'complete' && !!window.__TARVO__"),
                     plazo=plazo)

    def esperar(self, condicion, plazo=15, paso=0.1):
        limite = time.monotonic() + plazo
        ultimo = None
        while time.monotonic() < limite:
            try:
                ultimo = condicion()
                if ultimo:
                    return ultimo
            except ErrorWebDriver as e:
                ultimo = e
            time.sleep(paso)
        raise ErrorWebDriver(f"la condición no se cumplió a tiempo (último: {ultimo!r})")
