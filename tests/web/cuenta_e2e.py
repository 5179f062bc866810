"""Journey: the account in the real program, against the local platform service and a private
Secret Service (gnome-keyring on a private session bus). Signing in through the dialog shows the
account; after a restart the account shows at once and the restore succeeds; no file of the app's
data, website-data or cache folders holds the refresh token."""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from recorrido import Verificaciones, argumentos, escritorio_local  # noqa: E402
from webdriver import ELEMENTO, Conductor  # noqa: E402

a = argumentos()
verificar = Verificaciones()
aqui = os.path.dirname(os.path.abspath(__file__))


def bus_privado(entorno):
    """A session bus of our own; answers (process, address)."""
    p = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE, text=True, env=entorno)
    return p, p.stdout.readline().strip()


def llavero(entorno):
    """gnome-keyring's Secret Service on that bus, with its login keyring made and unlocked."""
    p = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         env=entorno, text=True)
    p.stdin.write("clave-de-prueba")
    p.stdin.close()
    return p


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


plataforma = subprocess.Popen(["node", os.path.join(aqui, "plataforma_prueba.mjs")], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True, cwd=aqui)
cuenta = json.loads(plataforma.stdout.readline())


def pedidos():
    plataforma.stdin.write("requests\n")
    plataforma.stdin.flush()
    return json.loads(plataforma.stdout.readline())


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-cuenta-") as home:
    escritorio_local(home)
    base = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
                XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
    bus, direccion = bus_privado(base)
    base["DBUS_SESSION_BUS_ADDRESS"] = direccion
    demonio = llavero(base)
    time.sleep(1)
    entorno = {
        "DBUS_SESSION_BUS_ADDRESS": direccion,
        "TARVO_PLATAFORMA": json.dumps({"baseDatos": cuenta["url"], "clavePublica": cuenta["anonKey"]}),
    }
    try:
        with Conductor(app=a.app, home=home, env=entorno) as c:
            c.esperar_puente(plazo=30)
            # The first start asks for the notes folder: "Ahora no".
            c.esperar(lambda: c.ejecutar("return !!document.querySelector('.folder-welcome')"))
            c.click(c.ejecutar(
                "return [...document.querySelectorAll('.folder-welcome button')]"
                ".find((b) => b.textContent === 'Ahora no')")[ELEMENTO])
            c.esperar(lambda: c.ejecutar("return !!document.querySelector('.tb-signin')"))
            c.click(c.buscar(".tb-signin"))
            c.esperar(lambda: c.ejecutar("return !!document.querySelector('.login-modal')"))
            c.escribir(c.buscar("input[autocomplete=username]"), cuenta["email"])
            c.escribir(c.buscar("input[autocomplete=current-password]"), cuenta["password"])
            c.click(c.buscar(".login-form button[type=submit]"))
            entro = esperar_sin_falla(c, lambda: c.ejecutar("return !!document.querySelector('.tb-user')"))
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

        antes = len(pedidos())
        with Conductor(app=a.app, home=home, env=entorno) as c:
            # The account shows from the cache as soon as the top bar does.
            c.esperar(lambda: c.ejecutar("return !!document.querySelector('.topbar')"), plazo=30)
            verificar("la cuenta aparece enseguida", c.ejecutar("return !!document.querySelector('.tb-user')"))
            restaurada = esperar_sin_falla(c, lambda: any(
                r["path"] == "/rest/v1/qz_users" and r["sub"] == cuenta["authId"] and r["status"] == 200
                for r in pedidos()[antes:]))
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
        plataforma.stdin.close()
        plataforma.wait(timeout=30)

verificar.terminar()
