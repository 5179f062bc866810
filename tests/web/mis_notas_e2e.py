"""Journey: the inbox «Mis notas» in the real program, against the local platform service and a
fake codex on the search path. An item added from another device shows without a reload; a chat
question gets the tool's answer, and both messages are rows of the service's database; a note
sent to the board through the radial menu is one row of the board's table."""
import json
import os
import stat
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from recorrido import Verificaciones, abrir_del_menu_radial, argumentos, escritorio_local  # noqa: E402
from webdriver import ELEMENTO, Conductor  # noqa: E402

from plataforma import Plataforma, entrar, saltar_bienvenida  # noqa: E402

a = argumentos()
verificar = Verificaciones()

# Answers from what the question holds: the inbox's items come in on standard input.
CODEX = """#!/bin/sh
case "$1" in --version) echo 'codex-cli 9.9.9'; exit 0 ;; login) echo 'Logged in using ChatGPT'; exit 0 ;; esac
out=''; prev=''
for a in "$@"; do [ "$prev" = --output-last-message ] && out="$a"; prev="$a"; done
if grep -q 'comprar pan' ; then echo 'Tenés que comprar pan.' > "$out"; else echo 'No veo tus notas.' > "$out"; fi
"""

TEXTOS = "return [...document.querySelectorAll('.kelmot-item .kelmot-text')].map((p) => p.textContent)"


def boton(c, texto):
    return c.ejecutar("return [...document.querySelectorAll('button')].find((b) => b.textContent === arguments[0])",
                      texto)[ELEMENTO]


def filas_del_chat(servicio, usuario):
    filas = [f for f in servicio.admin("readRows", "notes_chat_messages") if f["teacher_id"] == usuario]
    return [(f["role"], f["content"]) for f in sorted(filas, key=lambda f: f["created_at"])]


with Plataforma() as servicio, tempfile.TemporaryDirectory(prefix="tarvo-e2e-mis-notas-") as home:
    cuenta = servicio.cuenta
    escritorio_local(home)
    bin_ = os.path.join(home, "bin")
    os.makedirs(bin_)
    codex = os.path.join(bin_, "codex")
    with open(codex, "w", encoding="utf-8") as f:
        f.write(CODEX)
    os.chmod(codex, stat.S_IRWXU)
    entorno = {**servicio.entorno(), "PATH": bin_ + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
    with Conductor(app=a.app, home=home, env=entorno) as c:
        c.esperar_puente(plazo=30)
        saltar_bienvenida(c)
        verificar("sesion iniciada", entrar(c, cuenta))
        c.click(c.buscar(".sidebar-kelmot"))
        c.esperar(lambda: "Todavía no hay nada en Mis notas" in c.ejecutar(
            "return document.querySelector('.kelmot-panel')?.textContent ?? ''"), plazo=30)

        # Another device adds an item: it shows through the realtime channel, with no reload.
        c.ejecutar("window.__mismaPagina = true")
        servicio.admin("insertRows", "kelmot_items", [{
            "user_id": cuenta["userId"], "institution_id": cuenta["institutionId"], "kind": "note",
            "content": "comprar pan"}])
        try:
            c.esperar(lambda: c.ejecutar(TEXTOS) == ["comprar pan"], plazo=15)
            verificar("el item de otro dispositivo aparece", True)
        except Exception:  # noqa: BLE001
            verificar("el item de otro dispositivo aparece", False, repr(c.ejecutar(TEXTOS)))
        verificar("sin recargar la página", c.ejecutar("return window.__mismaPagina === true"))

        # The chat: the fake codex reads the items and answers.
        campo = c.buscar("input[aria-label='Pregunta sobre tus notas']")
        c.escribir(campo, "¿Qué tengo que hacer?")
        c.click(boton(c, "Preguntar"))
        respuesta = ("return [...document.querySelectorAll('.kelmot-bubble-assistant .kelmot-bubble-text')]"
                     ".map((b) => b.textContent.trim()).pop() ?? ''")
        try:
            c.esperar(lambda: c.ejecutar(respuesta) == "Tenés que comprar pan.", plazo=60)
            verificar("la respuesta de la herramienta", True)
        except Exception:  # noqa: BLE001
            verificar("la respuesta de la herramienta", False, repr(c.ejecutar(respuesta)))
        esperado = [("user", "¿Qué tengo que hacer?"), ("assistant", "Tenés que comprar pan.")]
        try:
            c.esperar(lambda: filas_del_chat(servicio, cuenta["userId"]) == esperado, plazo=15)
            verificar("las dos filas del chat", True)
        except Exception:  # noqa: BLE001
            verificar("las dos filas del chat", False, repr(filas_del_chat(servicio, cuenta["userId"])))

        # Back to the note: write it and send it to the board from the radial menu (Shift and
        # a right click).
        c.click(c.buscar(".sidebar-kelmot"))
        c.esperar(lambda: not c.ejecutar("return !!document.querySelector('.kelmot-panel')"))
        editor = c.buscar(".cm-content")
        c.click(editor)
        c.escribir(editor, "Plan de la clase de mañana")
        abrir_del_menu_radial(c, "Enviar al tablero")

        def tablero():
            return [f for f in servicio.admin("readRows", "assistant_notes") if f.get("teacher_id") == cuenta["userId"]]
        try:
            c.esperar(lambda: len(tablero()) == 1, plazo=20)
            verificar("una fila en el tablero", True)
        except Exception:  # noqa: BLE001
            verificar("una fila en el tablero", False, repr(tablero()))
        filas = tablero()
        verificar("con el texto de la nota", bool(filas) and "Plan de la clase de mañana" in json.dumps(
            filas[0], ensure_ascii=False), repr(filas[:1]))

verificar.terminar()
