"""Journey: `make install`'s script installs the app into a private home, the copy run from the
build folder does not register itself with the desktop, the installed copy does so on its first
start (in private XDG folders), and uninstalling removes exactly what was installed."""
import argparse
import json
import os
import signal
import subprocess
import tempfile
import time

from recorrido import Verificaciones, leer

p = argparse.ArgumentParser()
p.add_argument("--app", required=True)
p.add_argument("--raiz", required=True)
a = p.parse_args()
build = os.path.dirname(os.path.abspath(a.app))
instalar = os.path.join(a.raiz, "tools", "instalar")
verificar = Verificaciones()
ID = "com.vantrelle.tarvoEditor"


def archivos(raiz):
    """Every file and link under the folder, as relative paths."""
    todos = set()
    for carpeta, subcarpetas, nombres in os.walk(raiz):
        for n in nombres + [s for s in subcarpetas if os.path.islink(os.path.join(carpeta, s))]:
            todos.add(os.path.relpath(os.path.join(carpeta, n), raiz))
    return todos


def entorno(home):
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_DATA_DIRS": os.path.join(home, "sistema"),
        "XDG_CONFIG_DIRS": os.path.join(home, "sistema"),
        "XDG_CURRENT_DESKTOP": "",
        "GIO_USE_VFS": "local",
        "TARVO_NO_UNICA": "1",
        "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
    })
    return env


def correr_un_rato(programa, home, hasta, plazo=30):
    """Starts the program, waits until `hasta()` holds (or the time is up), then quits it."""
    proceso = subprocess.Popen([programa], env=entorno(home), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    limite = time.monotonic() + plazo
    while time.monotonic() < limite and not hasta() and proceso.poll() is None:
        time.sleep(0.1)
    listo = hasta()
    if proceso.poll() is None:
        os.killpg(proceso.pid, signal.SIGTERM)
        try:
            proceso.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(proceso.pid, signal.SIGKILL)
            proceso.wait()
    return listo


def entradas(raiz):
    """Every file, folder and link under the folder, as relative paths."""
    todas = set()
    for carpeta, subcarpetas, nombres in os.walk(raiz):
        todas |= {os.path.relpath(os.path.join(carpeta, n), raiz) for n in nombres + subcarpetas}
    return todas


# Any prefix a shell can name: `make install PREFIX=…` hands it to the script as given, the desktop
# entry starts the program at exactly that place (GIO itself reads it), and uninstalling takes it
# all back. The program is swapped for a small one that notes how it was started.
RAROS = ["/con espacios y más", "/a&b|c;d", "/comillas 'simples' y \"dobles\"", "/pesos $HOME `uname` \\ barra"]
with tempfile.TemporaryDirectory(prefix="tarvo-instalacion-") as home:
    antes = entradas(home)
    for raro in RAROS:
        prefijo = home + raro
        seco = subprocess.run(["make", "-s", "-n", "-C", a.raiz, "install", f"BUILD_DIR={build}", f"PREFIX={prefijo}"],
                              capture_output=True, text=True)
        orden = [l for l in seco.stdout.splitlines() if l.startswith("tools/instalar ")]
        verificar(f"make install {raro!r}: la orden", len(orden) == 1, seco.stdout + seco.stderr)
        r = subprocess.run(["sh", "-c", orden[0] if orden else "false"], cwd=a.raiz, capture_output=True, text=True)
        verificar(f"make install {raro!r}", r.returncode == 0, r.stderr)
        programa = os.path.join(prefijo, "lib/tarvo-kelmot/tarvo-editor")
        notado = os.path.join(home, "lanzado")
        with open(programa, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s' \"$0\" > '{notado}'\n")
        entrada = os.path.join(prefijo, f"share/applications/{ID}.desktop")
        r = subprocess.run(["gio", "launch", entrada], env=entorno(home), capture_output=True, text=True)
        limite = time.monotonic() + 10
        while not os.path.exists(notado) and time.monotonic() < limite:
            time.sleep(0.05)
        verificar(f"la entrada de {raro!r} abre el programa", leer(notado) == programa, f"{leer(notado)!r} {r.stderr}")
        if os.path.exists(notado):
            os.remove(notado)
        verificar(f"lanzador de {raro!r}", os.readlink(os.path.join(prefijo, "bin/tarvo-editor")) == programa)
        seco = subprocess.run(["make", "-s", "-n", "-C", a.raiz, "uninstall", f"PREFIX={prefijo}"],
                              capture_output=True, text=True)
        r = subprocess.run(["sh", "-c", seco.stdout.strip() or "false"], cwd=a.raiz, capture_output=True, text=True)
        verificar(f"make uninstall {raro!r}", r.returncode == 0, r.stderr)
    despues = entradas(home)
    verificar("los prefijos raros no dejan nada", despues == antes, sorted(despues ^ antes))

# A launcher or desktop entry of the same name that is not ours, or a prefix a desktop entry
# cannot name: the install stops before it changes anything, and says why.
with tempfile.TemporaryDirectory(prefix="tarvo-instalacion-") as home:
    prefijo = os.path.join(home, "base")
    ajenos = {"bin/tarvo-editor": "#!/bin/sh\necho otro\n",
              f"share/applications/{ID}.desktop": "[Desktop Entry]\nExec=otro\nTryExec=otro\n"}
    for ruta, contenido in ajenos.items():
        os.makedirs(os.path.dirname(os.path.join(prefijo, ruta)), exist_ok=True)
        with open(os.path.join(prefijo, ruta), "w") as f:
            f.write(contenido)
        antes = {e: leer(os.path.join(home, e)) for e in entradas(home)}
        r = subprocess.run([instalar, build, prefijo], capture_output=True, text=True)
        despues = {e: leer(os.path.join(home, e)) for e in entradas(home)}
        verificar(f"{ruta} ajeno: no instala", r.returncode != 0 and "no se cambió nada" in r.stderr, r.stderr)
        verificar(f"{ruta} ajeno: nada cambió", despues == antes, sorted(set(despues) ^ set(antes)))
        os.remove(os.path.join(prefijo, ruta))
    antes = entradas(home)
    for raro in ["sin/barra", home + "/por%ciento", home + "/renglón\nnuevo", home + "/\xff".encode("latin-1").decode("utf-8", "surrogateescape")]:
        r = subprocess.run([instalar, build, raro], capture_output=True)
        verificar(f"prefijo {raro!r}: no instala", r.returncode != 0, r.stderr.decode(errors="replace"))
    verificar("los prefijos imposibles no dejan nada", entradas(home) == antes, sorted(entradas(home) ^ antes))

# Installing into a prefix that exists only in part and uninstalling again leaves every file and
# folder as it was: the folders that installing made go too, the ones that were there stay.
with tempfile.TemporaryDirectory(prefix="tarvo-instalacion-") as home:
    prefijo = os.path.join(home, "base")
    os.makedirs(os.path.join(prefijo, "share/icons/hicolor/48x48/apps"))
    with open(os.path.join(prefijo, "share/icons/hicolor/48x48/apps/otra.png"), "w") as f:
        f.write("otra")
    antes = entradas(home)
    r = subprocess.run([instalar, build, prefijo], capture_output=True, text=True)
    verificar("instala en un prefijo a medias", r.returncode == 0, r.stderr)
    r = subprocess.run([instalar, build, prefijo], capture_output=True, text=True)
    verificar("instala otra vez encima", r.returncode == 0, r.stderr)
    r = subprocess.run([instalar, "--quitar", prefijo], capture_output=True, text=True)
    verificar("y desinstala", r.returncode == 0, r.stderr)
    despues = entradas(home)
    verificar("todo queda como estaba", despues == antes, sorted(despues ^ antes))

with tempfile.TemporaryDirectory(prefix="tarvo-instalacion-") as home:
    prefijo = os.path.join(home, ".local")
    os.makedirs(os.path.join(home, "sistema"))
    os.makedirs(os.path.join(prefijo, "bin"))
    with open(os.path.join(prefijo, "bin", "otro-programa"), "w") as f:
        f.write("#!/bin/sh\n")
    antes = archivos(home)

    r = subprocess.run([instalar, build, prefijo], capture_output=True, text=True)
    verificar("instala", r.returncode == 0, r.stderr)
    programa = os.path.join(prefijo, "lib/tarvo-kelmot/tarvo-editor")
    instalados = archivos(home) - antes
    esperados = {".local/lib/tarvo-kelmot/tarvo-editor", ".local/lib/tarvo-kelmot/programa.json",
                 f".local/lib/tarvo-kelmot/icons/{ID}.png", ".local/bin/tarvo-editor",
                 f".local/share/applications/{ID}.desktop",
                 f".local/share/icons/hicolor/scalable/apps/{ID}.svg", ".local/lib/tarvo-kelmot.carpetas"}
    esperados |= {f".local/share/icons/hicolor/{n}x{n}/apps/{ID}.png" for n in (16, 24, 32, 48, 64, 128, 256, 512)}
    verificar("lo instalado", instalados == esperados, sorted(instalados ^ esperados))
    verificar("lanzador", os.path.realpath(os.path.join(prefijo, "bin/tarvo-editor")) == programa)
    version = json.loads(leer(os.path.join(prefijo, "lib/tarvo-kelmot/programa.json")) or "{}").get("version")
    verificar("version", version == "1.6.18", version)
    entrada = leer(os.path.join(prefijo, f"share/applications/{ID}.desktop")) or ""
    verificar("entrada de escritorio", f'Exec="{programa}" %F' in entrada and f"TryExec={programa}\n" in entrada,
              entrada)

    # A copy run from the build folder is no installation: no registration, no report.
    datos = os.path.join(home, ".local/share", ID)
    informe = os.path.join(datos, "app-por-omision.txt")
    arranco = correr_un_rato(a.app, home, lambda: os.path.isdir(os.path.join(datos, "webkit")))
    time.sleep(1.5)
    verificar("la copia del build arranca", arranco)
    verificar("la copia del build no se registra", not os.path.exists(informe))
    verificar("ni toca mimeapps", not os.path.exists(os.path.join(home, ".config/mimeapps.list")))

    # The installed copy, started through its launcher, registers on its first start.
    lanzador = os.path.join(prefijo, "bin/tarvo-editor")
    correr_un_rato(lanzador, home, lambda: bool(leer(informe)))
    esperado = (f"text/markdown: puesta; macOS dice que la abre {ID}\n"
                f"text/plain: puesta; macOS dice que la abre {ID}\n")
    verificar("la copia instalada se registra", leer(informe) == esperado, repr(leer(informe)))
    mime = leer(os.path.join(home, ".config/mimeapps.list")) or ""
    verificar("por omision", f"text/markdown={ID}.desktop" in mime and f"text/plain={ID}.desktop" in mime, mime)

    r = subprocess.run([instalar, "--quitar", prefijo], capture_output=True, text=True)
    verificar("desinstala", r.returncode == 0, r.stderr)
    quedan = {f for f in archivos(home) - antes if not f.startswith((".local/share/" + ID, ".config/", ".cache/"))}
    verificar("quita exactamente lo instalado", quedan == set() and antes <= archivos(home), sorted(quedan))

verificar.terminar()
