"""Journey: a signed update whose new program does not come up never leaves the user without the
app. The installed copy (the test build, 1.6.18) finds 1.6.99 at start and installs it, but the
new program
- exits at once, or
- never shows a window (it is given up on after the test's short time limit).
Either way the earlier program folder comes back byte for byte with nothing beside it, the old
copy goes on with the update card's failure text, «Reintentar», «Continuar con mis notas» and
the site download, the same version is not offered again in this run, «Continuar con mis notas»
shows the notes, and the next launch starts the old version and shows its notes."""
import argparse
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time

from recorrido import Verificaciones, claves_de_prueba, arbol, instalar_copia_de_prueba, leer
from webdriver import Conductor, ErrorWebDriver

p = argparse.ArgumentParser()
p.add_argument("--app", required=True)
p.add_argument("--prueba", required=True)
p.add_argument("--raiz", required=True)
a = p.parse_args()
verificar = Verificaciones()
build = os.path.dirname(os.path.abspath(a.app))
ID = "com.vantrelle.tarvoEditor"
FALLO = "No se pudo instalar la nueva versión. Podés seguir trabajando y reintentar luego."

CASOS = [
    # name, the new program, the time limit for its window (ms)
    ("sale enseguida", "#!/bin/sh\nexit 3\n", 60000),
    ("nunca muestra ventana", '#!/bin/sh\necho $$ > "$HOME/nueva.pid"\nexec sleep 600\n', 3000),
]


def puerto_cerrado():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def texto_de(c, css):
    try:
        return c.texto(c.buscar(css))
    except ErrorWebDriver:
        return None


def vivo(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ", 1)[1][0] != "Z"
    except OSError:
        return False


with tempfile.TemporaryDirectory(prefix="tarvo-actualizacion-fallida-") as tmp:
    secreta, clave = claves_de_prueba(os.path.join(tmp, "claves"))

    for n, (nombre, guion, plazo) in enumerate(CASOS):
        raiz = os.path.join(tmp, str(n))
        nueva = os.path.join(raiz, "nueva")
        os.makedirs(os.path.join(nueva, "icons"))
        with open(os.path.join(nueva, "tarvo-editor"), "w") as f:
            f.write(guion)
        os.chmod(os.path.join(nueva, "tarvo-editor"), 0o755)
        with open(os.path.join(nueva, "programa.json"), "w") as f:
            json.dump({"programa": "tarvo-editor", "version": "1.6.99"}, f)
        shutil.copy2(os.path.join(build, "icons", f"{ID}.png"), os.path.join(nueva, "icons", f"{ID}.png"))
        publicado = os.path.join(raiz, "publicado")
        servidor = subprocess.Popen(["python3", os.path.join(a.raiz, "tools/servidor_actualizaciones.py"), publicado],
                                    stdout=subprocess.PIPE, text=True)
        puerto = int(servidor.stdout.readline())
        subprocess.run([os.path.join(a.raiz, "tools/release"), "--carpeta", nueva, "--clave", secreta,
                        "--url", f"http://127.0.0.1:{puerto}/", "--salida", publicado], check=True, capture_output=True)

        home = os.path.join(raiz, "home")
        prefijo = os.path.join(home, ".local")
        os.makedirs(home)
        instalar_copia_de_prueba(a.raiz, build, a.prueba, prefijo)
        lib = os.path.join(prefijo, "lib")
        programa = os.path.join(lib, "tarvo-kelmot")
        lanzador = os.path.join(prefijo, "bin/tarvo-editor")
        antes = arbol(programa)
        ajustes = {"endpoint": f"http://127.0.0.1:{puerto}/latest.json", "clavePublica": clave,
                   "plazoVentanaMs": plazo}
        try:
            with Conductor(app=lanzador, home=home, env={"TARVO_ACTUALIZADOR": json.dumps(ajustes)}) as c:
                c.esperar_puente()
                fallo = c.esperar(lambda: texto_de(c, ".editor-update-text") == FALLO, plazo=90)
                verificar(f"{nombre}: la tarjeta dice que no se pudo", fallo)
                verificar(f"{nombre}: «Reintentar»", texto_de(c, ".editor-update-primary") == "Reintentar")
                verificar(f"{nombre}: «Continuar con mis notas»",
                          texto_de(c, ".editor-update-secondary") == "Continuar con mis notas")
                verificar(f"{nombre}: la descarga del sitio",
                          texto_de(c, ".editor-update-fallback") == "Descargar desde el sitio")
                verificar(f"{nombre}: vuelve la carpeta anterior", arbol(programa) == antes)
                quedan = sorted(set(os.listdir(lib)) - {"tarvo-kelmot", "tarvo-kelmot.carpetas"})
                verificar(f"{nombre}: sin la carpeta fallida al lado", quedan == [], str(quedan))
                pid = leer(os.path.join(home, "nueva.pid"))
                if pid:
                    verificar(f"{nombre}: la copia muda se terminó", not vivo(int(pid)))
                oferta = c.invocar("plugin:updater|check", {"timeout": 5000})
                verificar(f"{nombre}: no se ofrece otra vez", oferta == {"ok": None}, str(oferta))
                # A real press: the card sits above the first-run folder dialog and must take it.
                c.click(c.buscar(".editor-update-secondary"))
                verificar(f"{nombre}: las notas aparecen",
                          c.esperar(lambda: not c.buscar_todos(".editor-update-overlay")
                                    and c.buscar_todos(".topbar"), plazo=15))
            # The next launch, with no update on offer, is the old version and shows its notes.
            sin_red = {"endpoint": f"http://127.0.0.1:{puerto_cerrado()}/latest.json", "clavePublica": clave}
            with Conductor(app=lanzador, home=home, env={"TARVO_ACTUALIZADOR": json.dumps(sin_red)}) as c:
                c.esperar_puente()
                verificar(f"{nombre}: el siguiente arranque muestra las notas",
                          c.esperar(lambda: c.buscar_todos(".topbar"), plazo=30))
            version = json.loads(leer(os.path.join(programa, "programa.json")))["version"]
            verificar(f"{nombre}: sigue la 1.6.18", version == "1.6.18", version)
        except ErrorWebDriver as e:
            verificar(f"{nombre}: recorrido", False, str(e))
        finally:
            servidor.kill()
            servidor.wait()
            time.sleep(0.2)

verificar.terminar()
