"""Journey: dictation in the real program. A private PulseAudio server's microphone speaks, the
dictation app's folder holds a test model that turns speech into "hola mundo". A right click in
the note opens the radial menu; «Dictar» opens the dictation panel; «Listo» puts "hola mundo" at
the cursor. Then the microphone speaks once and falls silent: the panel stops by itself.
The microphone picker lists the web view's inputs under the desktop's names, and the microphone
chosen there is the one that records."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from pulso import PulsoPrivado  # noqa: E402
from recorrido import (EDITOR, Verificaciones, abrir_del_menu_radial, carpeta_de_notas,  # noqa: E402
                       elegir_carpeta, esperar_editor, leer)
from webdriver import Conductor  # noqa: E402

import argparse  # noqa: E402

p = argparse.ArgumentParser()
p.add_argument("--app", required=True)
p.add_argument("--modelo", required=True, help="the program that writes the test model")
a = p.parse_args()
verificar = Verificaciones()

TARJETA = ".dictation-card"


def abrir_dictado(c):
    abrir_del_menu_radial(c, "Dictar")
    c.esperar(lambda: c.ejecutar("return !!document.querySelector(arguments[0])", TARJETA))


def boton(c, texto):
    return c.ejecutar("return [...document.querySelectorAll('button')].find((b) => b.textContent === arguments[0])",
                      texto)


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-dictado-") as home, PulsoPrivado() as pulso:
    modelos = os.path.join(home, ".local/share/com.dembo.tarvoVoice/models")
    os.makedirs(modelos)
    subprocess.run([a.modelo, os.path.join(modelos, "ggml-small-q8_0.bin")], check=True, timeout=60,
                   stdout=subprocess.DEVNULL)
    notas, nota = carpeta_de_notas(home)
    with Conductor(app=a.app, home=home, env=pulso.entorno()) as c:
        elegir_carpeta(c, notas)
        esperar_editor(c)
        area = c.buscar(EDITOR)
        c.click(area)
        c.escribir(area, "Antes")
        c.esperar(lambda: leer(nota) == "Antes", plazo=10)

        # «Listo» while the microphone speaks.
        pulso.decir("hola mundo", en_bucle=True)
        abrir_dictado(c)
        try:
            c.esperar(lambda: c.ejecutar(
                "return parseFloat(document.querySelector('.dict-bar:last-child').style.height) > 10"), plazo=10)
            verificar("el medidor sigue la voz", True)
        except Exception as e:
            verificar("el medidor sigue la voz", False, str(e))
        time.sleep(1.5)
        c.ejecutar("arguments[0].click()", boton(c, "Listo"))
        try:
            c.esperar(lambda: leer(nota) == "Antes hola mundo", plazo=60)
            verificar("Listo pone el texto en el cursor", True)
        except Exception:
            verificar("Listo pone el texto en el cursor", False, repr(leer(nota)))
        pulso.callar()

        # Speech once while the panel records, then silence: the panel stops by itself.
        abrir_dictado(c)
        time.sleep(1.0)
        pulso.decir("hola mundo")
        try:
            c.esperar(lambda: leer(nota) == "Antes hola mundo hola mundo", plazo=60)
            verificar("un silencio tras la voz lo detiene", True)
        except Exception:
            verificar("un silencio tras la voz lo detiene", False, repr(leer(nota)))
        verificar("el panel se cerró", not c.ejecutar("return !!document.querySelector(arguments[0])", TARJETA))

        # The picker lists the web view's inputs by the desktop's names; the tone chosen there is
        # what dictation records, while the default microphone stays silent.
        abrir_del_menu_radial(c, "Elegir micrófono")
        filas = ".mic-row .mic-label"
        try:
            c.esperar(lambda: c.ejecutar("return document.querySelectorAll(arguments[0]).length", filas) > 0, plazo=20)
        except Exception:
            pass
        nombres = c.ejecutar("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)", filas)
        print("micrófonos de la vista:", nombres, flush=True)
        tono = "Sine source at 440 Hz"
        verificar("la vista nombra los micrófonos como el escritorio",
                  tono in nombres and "Micrófono de prueba" in nombres, nombres)
        if tono in nombres:
            c.ejecutar("[...document.querySelectorAll('.mic-row')].find((r) => r.textContent.includes(arguments[0])).click()",
                       tono)
            verificar("elección guardada", c.ejecutar("return localStorage.getItem('tarvo_editor_mic_label')") == tono)
            c.ejecutar("document.querySelector('.mic-panel .modal-x').click()")
            abrir_dictado(c)
            try:
                # The tone is loud and steady: the meter is full while the default microphone is silent.
                c.esperar(lambda: c.ejecutar(
                    "return parseFloat(document.querySelector('.dict-bar:first-child').style.height) > 30"), plazo=10)
                verificar("graba el micrófono elegido", True)
            except Exception:
                verificar("graba el micrófono elegido", False,
                          c.ejecutar("return document.querySelector('.dict-bar:first-child').style.height"))
            c.ejecutar("arguments[0].click()", boton(c, "Cancelar"))

verificar.terminar()
