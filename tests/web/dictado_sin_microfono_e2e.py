"""Journey: dictation in the real program on a computer without a microphone. The start answers
before the microphone opens; the first level poll after the opening failed brings the failure, and
the panel closes with the microphone sentence as a notice, well before anyone presses «Listo»."""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from recorrido import (EDITOR, Verificaciones, abrir_del_menu_radial, carpeta_de_notas,  # noqa: E402
                       elegir_carpeta, esperar_editor)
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
    # No sound server to reach (nor one started on demand): no input device on a machine without
    # sound cards, as the test machines are.
    cliente = os.path.join(home, "pulse-cliente.conf")
    with open(cliente, "w") as f:
        f.write("autospawn = no\n")
    sin_sonido = {
        "PULSE_SERVER": "unix:" + os.path.join(home, "no-hay-pulse"),
        "PULSE_CLIENTCONFIG": cliente,
        "JACK_NO_START_SERVER": "1",
    }
    notas, _ = carpeta_de_notas(home)
    with Conductor(app=a.app, home=home, env=sin_sonido) as c:
        elegir_carpeta(c, notas)
        esperar_editor(c)
        area = c.buscar(EDITOR)
        c.click(area)
        c.escribir(area, "Antes")
        # What the page shows, sampled every few milliseconds from the click on: the panel, then
        # the notice.
        c.ejecutar(
            "window.__visto = []; const t0 = performance.now(); const mirar = () => {"
            " const toast = document.querySelector('.toast');"
            " window.__visto.push([performance.now() - t0, !!document.querySelector(arguments[0]),"
            " toast ? toast.className + ':' + toast.textContent : null]);"
            " if (window.__visto.length < 2000) setTimeout(mirar, 5); }; setTimeout(mirar, 0);", TARJETA)
        abrir_del_menu_radial(c, "Dictar")
        try:
            c.esperar(lambda: c.ejecutar("return window.__visto.some((v) => v[2])"), plazo=15)
        except Exception:
            pass
        visto = c.ejecutar("return window.__visto")
        print("visto:", [v for i, v in enumerate(visto) if i == 0 or visto[i - 1][1:] != v[1:]], flush=True)
        abierto = [v[0] for v in visto if v[1]]
        cerrado = [v[0] for v in visto if abierto and v[0] > abierto[0] and not v[1]]
        avisos = [v[2] for v in visto if v[2]]
        verificar("el panel se abrió", bool(abierto))
        # The sampling began just before the click on «Dictar».
        verificar("el panel se cierra solo en menos de 2 s", bool(cerrado) and cerrado[0] < 2000,
                  f"{cerrado[0]:.0f} ms" if cerrado else "no se cerró")
        verificar("con la frase del micrófono", bool(avisos) and avisos[0] == "toast err:" + MICROFONO,
                  repr(avisos[:1]))
        verificar("y sin un dictado en curso",
                  c.invocar("editor_voice_stop") == {"error": "No hay un dictado en curso."},
                  c.invocar("editor_voice_stop"))

verificar.terminar()
