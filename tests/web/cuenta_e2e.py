"""Journey: the account in the real program, against the local platform service and a private
Secret Service (gnome-keyring on a private session bus). Signing in through the dialog shows the
account; after a restart the account shows at once and the restore succeeds; no file of the app's
data, website-data or cache folders holds the refresh token."""
import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from recorrido import Verificaciones, argumentos, escritorio_local  # noqa: E402
from webdriver import Conductor  # noqa: E402

from plataforma import Plataforma, bus_privado, entrar, llavero, saltar_bienvenida  # noqa: E402

a = argumentos()
verificar = Verificaciones()


def archivos_con(raiz, texto):
    """Files under raiz whose bytes contain texto, in UTF-8 or in UTF-16 (WebKit keeps local
    storage's strings as UTF-16)."""
    formas = [texto.encode(), texto.encode("utf-16-le")]
    hallados = []
    for carpeta, _, nombres in os.walk(raiz):
        for n in nombres:
            ruta = os.path.join(carpeta, n)
            try:
                with open(ruta, "rb") as f:
                    contenido = f.read()
                    if any(forma in contenido for forma in formas):
                        hallados.append(ruta)
            except OSError:
                pass
    return hallados


def esperar_sin_falla(c, condicion, plazo=30):
    try:
        c.esperar(condicion, plazo=plazo)
        return True
    except Exception:  # noqa: BLE001
        return False


def sin_montajes(raiz, plazo=15):
    """Waits until nothing is mounted under raiz: the private bus starts the document portal,
    which mounts its folder in the home's cache and leaves only after the bus has gone."""
    limite = time.monotonic() + plazo
    while time.monotonic() < limite:
        with open("/proc/self/mounts", encoding="utf-8") as f:
            if not any(linea.split()[1].startswith(raiz + "/") for linea in f):
                return
        time.sleep(0.2)


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-cuenta-") as home:
    with Plataforma() as servicio:
        cuenta = servicio.cuenta
        escritorio_local(home)
        base = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
                    XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
        bus, direccion = bus_privado(base)
        base["DBUS_SESSION_BUS_ADDRESS"] = direccion
        demonio = llavero(base)
        time.sleep(1)
        entorno = {"DBUS_SESSION_BUS_ADDRESS": direccion, **servicio.entorno()}
        try:
            with Conductor(app=a.app, home=home, env=entorno) as c:
                c.esperar_puente(plazo=30)
                saltar_bienvenida(c)
                entro = entrar(c, cuenta)
                verificar("sesion iniciada por el dialogo", entro,
                          c.ejecutar("return document.querySelector('.login-error')?.textContent ?? ''"))
                if entro:
                    quien = c.ejecutar("return document.querySelector('.tb-user').textContent")
                    verificar("muestra la cuenta", quien == "A" + cuenta["name"], quien)
                guardado = c.invocar("plugin:secretos|leer", {"clave": "qz_auth_session"}).get("ok")
                verificar("la sesion esta en el llavero", isinstance(guardado, str), str(type(guardado)))
                refresco = json.loads(guardado)["refresh_token"] if isinstance(guardado, str) else "sin-token"
                verificar("nada en el almacenamiento local",
                          c.ejecutar("return localStorage.getItem('qz_auth_session') === null"))

            antes = len(servicio.pedidos())
            with Conductor(app=a.app, home=home, env=entorno) as c:
                # The account shows from the cache as soon as the top bar does.
                c.esperar(lambda: c.ejecutar("return !!document.querySelector('.topbar')"), plazo=30)
                verificar("la cuenta aparece enseguida", c.ejecutar("return !!document.querySelector('.tb-user')"))
                restaurada = esperar_sin_falla(c, lambda: any(
                    r["path"] == "/rest/v1/qz_users" and r["sub"] == cuenta["authId"] and r["status"] == 200
                    for r in servicio.pedidos()[antes:]))
                verificar("la sesion se restauro con el token del llavero", restaurada)
                time.sleep(0.5)
                verificar("sigue la cuenta tras restaurar", c.ejecutar("return !!document.querySelector('.tb-user')"))

            datos = os.path.join(home, ".local/share/com.vantrelle.tarvoEditor")
            cache = os.path.join(home, ".cache/com.vantrelle.tarvoEditor")
            # The grep looks where the page's storage is: the cached profile (the e-mail) is there.
            verificar("el perfil en cache esta en los datos", bool(archivos_con(datos, cuenta["email"])))
            con_token = archivos_con(datos, refresco) + archivos_con(cache, refresco)
            verificar("ningun archivo tiene el token de refresco", not con_token, con_token)
        finally:
            demonio.terminate()
            bus.terminate()
            bus.wait(10)
            sin_montajes(home)

verificar.terminar()
