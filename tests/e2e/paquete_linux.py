"""Journey: tools/release makes, beside the signed update, the Linux package that the update card's
"Descargar desde el sitio" leads to: unpacked anywhere, its install script installs the program
for the user, the installed copy starts (and registers itself on its first start), and the same
script uninstalls it. tools/release refuses an update address that every client would refuse."""
import argparse
import os
import shutil
import signal
import subprocess
import tarfile
import tempfile
import time

from recorrido import Verificaciones, claves_de_prueba, leer

p = argparse.ArgumentParser()
p.add_argument("--app", required=True)
p.add_argument("--raiz", required=True)
a = p.parse_args()
verificar = Verificaciones()
build = os.path.dirname(os.path.abspath(a.app))
release = os.path.join(a.raiz, "tools/release")
ID = "com.vantrelle.tarvoEditor"


def todo(raiz):
    r = set()
    for carpeta, subcarpetas, nombres in os.walk(raiz):
        r |= {os.path.relpath(os.path.join(carpeta, n), raiz) for n in nombres + subcarpetas}
    return r


with tempfile.TemporaryDirectory(prefix="tarvo-paquete-linux-") as tmp:
    secreta, _ = claves_de_prueba(os.path.join(tmp, "claves"))
    # The build's program folder, without debug sections so the packages are quick to make.
    carpeta = os.path.join(tmp, "programa")
    subprocess.run([os.path.join(a.raiz, "tools/instalar"), "--carpeta", build, carpeta], check=True)
    subprocess.run(["objcopy", "--strip-debug", os.path.join(carpeta, "tarvo-editor")], check=True)

    def publicar(url, salida):
        return subprocess.run([release, "--build", build, "--carpeta", carpeta, "--clave", secreta,
                               "--url", url, "--salida", salida], capture_output=True, text=True)

    # Addresses every client refuses make nothing; https and plain http to this computer do.
    for url, vale in [("http://ejemplo.com/descargas/", False), ("http://127.0.0.1.ejemplo.com/", False),
                      ("ftp://ejemplo.com/", False), ("https://usuario@ejemplo.com/", False),
                      ("https://ejemplo.com/descargas/", True), ("http://localhost:8080/", True)]:
        salida = os.path.join(tmp, "salida-" + str(abs(hash(url))))
        r = publicar(url, salida)
        hecho = r.returncode == 0 and os.path.exists(os.path.join(salida, "latest.json"))
        verificar(f"--url {url}", hecho == vale and (vale or not os.path.exists(salida)), r.stderr)

    salida = os.path.join(tmp, "publicado")
    r = publicar("https://ejemplo.com/descargas/", salida)
    verificar("release", r.returncode == 0, r.stderr)
    version = "1.6.18"
    paquete = os.path.join(salida, f"tarvo-kelmot-{version}-linux-x86_64.tar.gz")
    verificar("el paquete de Linux está junto a la actualización", os.path.isfile(paquete), str(os.listdir(salida)))

    # Unpacked in a folder with a space, installed for a private user.
    home = os.path.join(tmp, "home")
    descargas = os.path.join(home, "Mis descargas")
    os.makedirs(descargas)
    with tarfile.open(paquete) as t:
        nombres = t.getnames()
        verificar("una sola carpeta con la versión",
                  all(n == f"tarvo-kelmot-{version}" or n.startswith(f"tarvo-kelmot-{version}/") for n in nombres),
                  str(nombres[:5]))
        t.extractall(descargas)
    script = os.path.join(descargas, f"tarvo-kelmot-{version}", "instalar")
    env = dict(os.environ)
    env.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, ".local/share"),
                "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                "XDG_DATA_DIRS": os.path.join(home, "sistema"), "XDG_CONFIG_DIRS": os.path.join(home, "sistema"),
                "GIO_USE_VFS": "local", "TARVO_NO_UNICA": "1", "WEBKIT_DISABLE_DMABUF_RENDERER": "1"})
    antes = todo(home)
    r = subprocess.run([script], env=env, capture_output=True, text=True)
    verificar("el guion del paquete instala", r.returncode == 0, r.stderr)
    prefijo = os.path.join(home, ".local")
    programa = os.path.join(prefijo, "lib/tarvo-kelmot/tarvo-editor")
    verificar("el programa instalado es el del paquete",
              leer(os.path.join(prefijo, "lib/tarvo-kelmot/programa.json")) ==
              leer(os.path.join(carpeta, "programa.json")))
    entrada = leer(os.path.join(prefijo, f"share/applications/{ID}.desktop")) or ""
    verificar("entrada de escritorio", f'Exec="{programa}" %F' in entrada, entrada)

    # The installed copy starts through its launcher and, being installed, registers itself.
    informe = os.path.join(home, ".local/share", ID, "app-por-omision.txt")
    copia = subprocess.Popen([os.path.join(prefijo, "bin/tarvo-editor")], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
    limite = time.monotonic() + 60
    while time.monotonic() < limite and not leer(informe) and copia.poll() is None:
        time.sleep(0.2)
    verificar("la copia instalada arranca", copia.poll() is None and bool(leer(informe)), str(leer(informe)))
    if copia.poll() is None:
        os.killpg(copia.pid, signal.SIGTERM)
        try:
            copia.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(copia.pid, signal.SIGKILL)
            copia.wait()

    r = subprocess.run([script, "--quitar"], env=env, capture_output=True, text=True)
    verificar("y se desinstala", r.returncode == 0, r.stderr)
    shutil.rmtree(os.path.join(home, ".local/share", ID), ignore_errors=True)
    quedan = {f for f in todo(home) - antes
              if f != ".local" and not f.startswith((".local/share", ".config", ".cache"))}
    verificar("no queda nada instalado", quedan == set(), sorted(quedan))

verificar.terminar()
