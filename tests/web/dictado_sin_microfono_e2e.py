"""Journey: dictation in the real program on a computer without a microphone. The start answers
before the microphone opens; the first level poll after the opening failed brings the failure, and
the panel closes with the microphone sentence as a notice, well before anyone presses «Listo»."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from recorrido import (Verificaciones, abrir_del_menu_radial, carpeta_de_notas, elegir_carpeta,  # noqa: E402
                       esperar_editor)
from webdriver import Conductor  # noqa: E402

p = argparse.ArgumentParser()
p.add_argument("--app", required=True)
p.add_argument("--modelo", required=True, help="the program that writes the test model")
a = p.parse_args()
verificar = Verificaciones()

TARJETA = ".dictation-card"
MICROFONO = "No se pudo usar el micrófono. Revisá que esté conectado y activado en la configuración de sonido."

with tempfile.TemporaryDirectory(prefix="tarvo-e2e-sin-mic-") as home:
    modelos = os.path.join(home, ".local/share/com.dembo.tarvoVoice/models")
    os.makedirs(modelos)
    subprocess.run([a.modelo, os.path.join(modelos, "ggml-small-q8_0.bin")], check=True, timeout=60,
                   stdout=subprocess.DEVNULL)
    # No sound server and no ALSA configuration: no input device at all, whatever this computer has.
    vacio = os.path.join(home, "alsa-vacio.conf")
    open(vacio, "w").close()
    cliente = os.path.join(home, "pulse-cliente.conf")
    with open(cliente, "w") as f:
        f.write("autospawn = no\n")
    sin_sonido = {
        "PULSE_SERVER": "unix:" + os.path.join(home, "no-hay-pulse"),
        "PULSE_CLIENTCONFIG": cliente,
        "ALSA_CONFIG_PATH": vacio,
        "JACK_NO_START_SERVER": "1",
    }
    notas, _ = carpeta_de_notas(home)
    with Conductor(app=a.app, home=home, env=sin_sonido) as c:
        elegir_carpeta(c, notas)
        esperar_editor(c)
        abrir_del_menu_radial(c, "Dictar")
        inicio = time.monotonic()
        abierto = c.ejecutar("return !!document.querySelector(arguments[0])", TARJETA)
        try:
            c.esperar(lambda: not c.ejecutar("return !!document.querySelector(arguments[0])", TARJETA), plazo=15)
        except Exception:
            pass
        cerrado_en = time.monotonic() - inicio
        aviso = c.ejecutar("const t = document.querySelector('.toast.err'); return t ? t.textContent : null")
        print(f"el panel se cerró a los {cerrado_en:.2f} s; aviso: {aviso!r}", flush=True)
        verificar("el panel se abrió", abierto)
        verificar("el panel se cierra solo en menos de 2 s", cerrado_en < 2.0, f"{cerrado_en:.2f} s")
        verificar("con la frase del micrófono", aviso == MICROFONO, repr(aviso))
        verificar("y sin un dictado en curso",
                  c.invocar("editor_voice_stop") == {"error": "No hay un dictado en curso."},
                  c.invocar("editor_voice_stop"))

verificar.terminar()
