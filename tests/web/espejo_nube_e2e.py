"""Journey: the cloud mirror of the real program, signed in to the local platform service, with
a notes folder. The notes already on disk and a note written in the app reach the service (its
rows and its bytes); a note changed by another device of the account (through the service's own
routes) reaches the disk and the clean tab that shows it; a note changed on both sides keeps the
newer text in both places, the other text in the conflict folder of the app's data folder, and
the page says where; a second copy of the program on the same data runs no second mirror while
the first runs, and takes over once it ends."""
import hashlib
import json
import os
import sys
import tempfile
import time
import urllib.request
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from recorrido import EDITOR, Verificaciones, argumentos, carpeta_de_notas, elegir_carpeta, esperar_editor, leer  # noqa: E402
from webdriver import Conductor  # noqa: E402

from plataforma import Plataforma, entrar, llavero_privado  # noqa: E402

a = argumentos()
verificar = Verificaciones()

TEXTO = ("return Array.from(document.querySelectorAll('.cm-content > .cm-line'), (l) => l.textContent)"
         ".join('\\n')")
# Every notice the page shows, kept (a notice leaves after a few seconds).
AVISOS = """
window.__avisos = [];
window.__dichos = [];
const mirar = () => document.querySelectorAll('.toast').forEach((t) => {
  if (!window.__avisos.includes(t.textContent)) window.__avisos.push(t.textContent);
});
new MutationObserver(mirar).observe(document.body, { childList: true, subtree: true, characterData: true });
addEventListener('editor-notice', (e) => window.__dichos.push([performance.now() | 0, e.detail.message]));
"""
# A pass now rather than at the next timer: the network comes back, as the browser says it.
PASADA = "window.dispatchEvent(new Event('online'))"


def sha(texto):
    return hashlib.sha256(texto.encode("utf-8")).hexdigest()


def escribir(ruta, texto, antes=0):
    with open(ruta, "w", encoding="utf-8") as f:
        f.write(texto)
    if antes:
        t = time.time() - antes
        os.utime(ruta, (t, t))


class OtroDispositivo:
    """The same account on another device: its own session, the files service's HTTP routes."""

    def __init__(self, servicio):
        self.servicio = servicio
        cuenta = servicio.cuenta
        sesion = servicio.admin("signInElsewhere", cuenta["authId"])
        self.cabeceras = {"Authorization": "Bearer " + sesion["access_token"], "apikey": cuenta["anonKey"],
                          "x-tarvo-institution-id": cuenta["institutionId"]}
        self.url = cuenta["url"]

    def fila(self, nombre):
        filas = [f for f in self.servicio.admin("readRows", "qz_files")
                 if f["name"] == nombre and f["created_by"] == self.servicio.cuenta["userId"]]
        return filas[0] if len(filas) == 1 else None

    def _pedir(self, metodo, ruta, cuerpo=None, tipo=None):
        cabeceras = dict(self.cabeceras)
        if tipo:
            cabeceras["Content-Type"] = tipo
        pedido = urllib.request.Request(self.url + ruta, data=cuerpo, method=metodo, headers=cabeceras)
        with urllib.request.urlopen(pedido, timeout=15) as r:
            return r.read()

    def bajar(self, nombre):
        f = self.fila(nombre)
        return None if f is None else self._pedir("GET", f"/workspace/archivos/{f['id']}/contenido").decode("utf-8")

    def cambiar(self, nombre, texto):
        """Replaces the file's text, over the version it has now."""
        f = self.fila(nombre)
        limite = uuid.uuid4().hex
        partes = [
            f'--{limite}\r\nContent-Disposition: form-data; name="version_vista"\r\n\r\n{f["sha256"]}\r\n'.encode(),
            f'--{limite}\r\nContent-Disposition: form-data; name="file"; filename="{nombre}"\r\n'
            f'Content-Type: text/markdown\r\n\r\n'.encode() + texto.encode("utf-8") + b"\r\n",
            f"--{limite}--\r\n".encode(),
        ]
        respuesta = json.loads(self._pedir("PUT", f"/workspace/archivos/{f['id']}", b"".join(partes),
                                           f"multipart/form-data; boundary={limite}"))
        assert not (respuesta.get("archivo") or respuesta).get("conflicto"), respuesta


def esperar(c, nombre, condicion, detalle, plazo=30):
    try:
        c.esperar(condicion, plazo=plazo, paso=0.25)
        verificar(nombre, True)
    except Exception:  # noqa: BLE001
        verificar(nombre, False, detalle())


with Plataforma() as servicio, tempfile.TemporaryDirectory(prefix="tarvo-e2e-espejo-nube-") as home:
    notas, nueva = carpeta_de_notas(home)
    os.makedirs(os.path.join(notas, "Clases"))
    escribir(os.path.join(notas, "Clases", "Lunes.md"), "Repasar fracciones\n")
    choque = os.path.join(notas, "Choque.md")
    escribir(choque, "Texto de antes\n")
    otro = OtroDispositivo(servicio)
    filas = lambda: sorted((f["name"], f["sha256"]) for f in servicio.admin("readRows", "qz_files"))  # noqa: E731

    with llavero_privado(home) as bus, Conductor(app=a.app, home=home, env={**bus, **servicio.entorno()}) as c:
        elegir_carpeta(c, notas)
        esperar_editor(c)
        c.ejecutar(AVISOS)
        verificar("sesion iniciada", entrar(c, servicio.cuenta))

        # (a) What is on disk reaches the cloud: the rows with the bytes' hashes, and the bytes.
        esperadas = [("Choque.md", sha("Texto de antes\n")), ("Lunes.md", sha("Repasar fracciones\n"))]
        esperar(c, "las notas del disco llegan a la nube", lambda: filas() == esperadas, lambda: repr(filas()))
        verificar("los bytes en la nube", otro.bajar("Lunes.md") == "Repasar fracciones\n", repr(otro.bajar("Lunes.md")))
        carpetas = {f["id"]: f["name"] for f in servicio.admin("readRows", "qz_folders")}
        lunes = otro.fila("Lunes.md") or {}
        verificar("dentro de su carpeta", carpetas.get(lunes.get("folder_id")) == "Clases", repr(carpetas))

        # A note written in the app: saved, then copied.
        area = c.buscar(EDITOR)
        c.click(area)
        c.escribir(area, "Escrito en la app")
        esperar(c, "la nota escrita se guarda", lambda: leer(nueva) == "Escrito en la app", lambda: repr(leer(nueva)))
        nombre = os.path.basename(nueva)
        esperar(c, "la nota escrita llega a la nube", lambda: otro.bajar(nombre) == "Escrito en la app",
                lambda: repr(filas()))

        # (b) Another device changes it: the file and the open (clean) tab show the new text.
        otro.cambiar(nombre, "Cambiado en otro dispositivo")
        c.ejecutar(PASADA)
        esperar(c, "el cambio de la nube llega al disco", lambda: leer(nueva) == "Cambiado en otro dispositivo",
                lambda: repr(leer(nueva)))
        esperar(c, "y a la pestaña abierta", lambda: c.ejecutar(TEXTO) == "Cambiado en otro dispositivo",
                lambda: repr([c.ejecutar(TEXTO), c.ejecutar("return localStorage.getItem('tarvo_editor_tabs')")]))

        # (c) Both sides change one note: the cloud's is newer and wins in both places; the text
        # saved on this computer is kept in the app's data folder, and the notice says where.
        escribir(choque, "Cambio local que pierde\n", antes=120)
        otro.cambiar("Choque.md", "Cambio de la nube que gana\n")
        c.ejecutar(PASADA)
        esperar(c, "el texto más nuevo queda en el disco", lambda: leer(choque) == "Cambio de la nube que gana\n",
                lambda: repr(leer(choque)))
        verificar("y en la nube", otro.bajar("Choque.md") == "Cambio de la nube que gana\n", repr(otro.bajar("Choque.md")))
        respaldos = [os.path.join(r, n) for r, _, ns in os.walk(home) if "conflictos-de-tarvo" in r for n in ns]
        verificar("el otro texto en el respaldo", [leer(r) for r in respaldos] == ["Cambio local que pierde\n"],
                  repr(respaldos))
        verificar("el respaldo fuera de la carpeta de notas",
                  all(not r.startswith(notas + os.sep) and r.startswith(os.path.join(home, ".local", "share"))
                      for r in respaldos), repr(respaldos))
        aviso = ("La nota cambió en los dos lugares. Se conservó el último guardado. El otro texto quedó en "
                 + (respaldos[0] if respaldos else "?") + ".")
        esperar(c, "el aviso del conflicto", lambda: aviso in c.ejecutar("return window.__avisos"),
                lambda: repr(c.ejecutar("return [window.__avisos, window.__dichos]")), plazo=5)
        dichos = [m for _, m in c.ejecutar("return window.__dichos")]
        verificar("ningún otro aviso", dichos == [aviso], repr(dichos))

        # (d) A second copy of the program on the same data: the mirror's lock stays with the
        # first copy; once that one ends, the second takes over and copies what changed.
        cuenta = servicio.cuenta
        clave = "tarvo-editor-mirror:v1:" + json.dumps([cuenta["userId"], cuenta["institutionId"], notas],
                                                       separators=(",", ":"), ensure_ascii=False)
        with Conductor(app=a.app, home=home, env={**bus, **servicio.entorno()}) as c2:
            esperar_editor(c2)
            verificar("la segunda copia no toma el cerrojo",
                      c2.invocar("editor_mirror_lock", {"key": clave}) == {"ok": False},
                      repr(c2.invocar("editor_mirror_lock", {"key": clave})))
            c.cerrar()
            escribir(os.path.join(notas, "Segunda.md"), "Desde la segunda copia\n")
            c2.ejecutar(PASADA)
            esperar(c2, "la segunda copia sigue cuando la primera termina",
                    lambda: otro.bajar("Segunda.md") == "Desde la segunda copia\n", lambda: repr(filas()))

verificar.terminar()
