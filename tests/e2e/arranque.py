"""Journey: the real program starts under WebDriver, shows its page from the app's own origin,
answers native commands through the page's bridge, and its window carries the app's icon (named
once the window is up, so a check of the X property after start-up)."""
import re
import shutil
import subprocess
import tempfile
import time

from recorrido import Verificaciones, argumentos
from webdriver import Conductor

a = argumentos(captura=True)
verificar = Verificaciones()

with tempfile.TemporaryDirectory(prefix="tarvo-e2e-") as home:
    with Conductor(app=a.app, home=home) as c:
        c.esperar_puente()
        verificar("url propia", c.url() == "tarvo://app/index.html", c.url())
        verificar("titulo", c.titulo() == "Tarvo Kelmot", c.titulo())
        verificar("raiz", c.ejecutar("return !!document.getElementById('root')"))
        verificar("puente congelado", c.ejecutar(
            "return Object.isFrozen(window.__TARVO__) && Object.keys(window.__TARVO__).sort().join()") == "invoke,label,listen")
        # The value as the page holds it, keys in the command's order (WebDriver's own answer
        # would not keep it). A fresh home has no dictation model.
        texto = c.ejecutar_async(
            "const listo = arguments[arguments.length - 1];"
            "window.__TARVO__.invoke('editor_voice_status').then((v) => listo(JSON.stringify(v)), (e) => listo(e));")
        verificar("comando con valor", texto == '{"ready":false,"modelName":null}', texto)
        r = c.invocar("editor_native_accent", {"accent": "#3f6e5f"})
        verificar("acento valido", r == {"ok": None}, r)
        r = c.invocar("editor_native_accent", {"accent": "3f6e5f"})
        verificar("acento invalido", r == {"error": "El acento no es un color."}, r)
        r = c.invocar("editor_kelmot_chat_cancel", {"request": "pregunta-e2e"})
        verificar("cancelar", r == {"ok": None}, r)
        r = c.invocar("editor_no_existe")
        verificar("desconocido", r == {"error": "No existe el comando «editor_no_existe»."}, r)
        if not shutil.which("xdotool") or not shutil.which("xprop"):
            verificar("xdotool y xprop presentes", False, "tools/setup.sh los instala")
        else:
            ventana = subprocess.run(
                ["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Tarvo Kelmot$"],
                capture_output=True, text=True, timeout=20).stdout.split()[0]
            # xprop names each picture of the property by its size ("Icon (48 x 48):"); the
            # app's icon comes in several square sizes.
            tamanos = []
            for _ in range(50):
                salida = subprocess.run(["xprop", "-id", ventana, "_NET_WM_ICON"],
                                        capture_output=True, text=True, timeout=20).stdout
                tamanos = re.findall(r"Icon \((\d+) x (\d+)\)", salida)
                if tamanos:
                    break
                time.sleep(0.1)
            verificar("la ventana lleva el icono de la app",
                      len(tamanos) > 1 and all(an == al for an, al in tamanos), tamanos)
        if a.captura:
            c.captura(a.captura)

verificar.terminar()
