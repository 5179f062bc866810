"""Journey: the first start asks where the notes go; "Crear «Tarvo-Kelmot» en el Escritorio"
makes the folder on disk and the sidebar shows it; a note made in the sidebar is a file there;
dragged with the real X pointer (xdotool) onto a folder made in the sidebar, it moves into it;
deleting it from the sidebar puts it in the freedesktop Trash of the (private) home."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from recorrido import Verificaciones, argumentos, escritorio_local  # noqa: E402
from webdriver import Conductor, ErrorWebDriver  # noqa: E402

a = argumentos(captura=True)
verificar = Verificaciones()

ENTER = "\ue007"
SUPRIMIR = "\ue017"


def esperar(c, nombre, condicion, plazo=15):
    """Waits for the condition and reports it; False when it did not come."""
    try:
        c.esperar(condicion, plazo=plazo)
        verificar(nombre, True)
        return True
    except ErrorWebDriver as e:
        verificar(nombre, False, str(e))
        return False


def texto_de(c, css):
    return c.ejecutar("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css)


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def desfase(c):
    """Screen position minus page position, measured by moving the real pointer."""
    c.ejecutar("window.__puntero = null;"
               "addEventListener('mousemove', (e) => { window.__puntero = [e.clientX, e.clientY]; }, true);")
    for x, y in ((600, 400), (601, 401)):
        xdotool("mousemove", x, y)
        time.sleep(0.2)
    m = c.esperar(lambda: c.ejecutar("return window.__puntero"), plazo=5)
    return 601 - m[0], 401 - m[1]


def arrastrar(c, desde, hasta):
    """A real drag with the X pointer, from the middle of one row to the middle of another."""
    dx, dy = desfase(c)
    centro = ("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
              "return [r.left + 40, r.top + r.height / 2];")
    a = c.ejecutar(centro, desde)
    b = c.ejecutar(centro, hasta)
    xdotool("mousemove", int(a[0] + dx), int(a[1] + dy))
    time.sleep(0.2)
    xdotool("mousedown", 1)
    time.sleep(0.2)
    for i in range(1, 11):
        xdotool("mousemove", int(a[0] + dx + (b[0] - a[0]) * i / 10), int(a[1] + dy + (b[1] - a[1]) * i / 10) + (i % 2))
        time.sleep(0.05)
    time.sleep(0.3)
    marcado = c.ejecutar("return document.querySelector(arguments[0]).classList.contains('drop-target');", hasta)
    xdotool("mouseup", 1)
    return marcado


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-barra-") as home:
    escritorio = escritorio_local(home)
    carpeta = os.path.join(escritorio, "Tarvo-Kelmot")
    papelera = os.path.join(home, ".local", "share", "Trash")

    with Conductor(app=a.app, home=home) as c:
        try:
            c.esperar_puente()
            if esperar(c, "se muestra la bienvenida", lambda: texto_de(c, "#folder-welcome-title") == "¿Dónde guardamos tus notas?", 20):
                botones = c.ejecutar(
                    "return Array.from(document.querySelectorAll('.folder-welcome button'), (b) => b.textContent);")
                verificar("botones de la bienvenida",
                          botones == ["Crear «Tarvo-Kelmot» en el Escritorio", "Elegir otra carpeta…", "Ahora no"], botones)
                verificar("el primero tiene el foco", c.ejecutar(
                    "return document.activeElement === document.querySelector('.folder-welcome-primary');"))
                c.click(c.buscar(".folder-welcome-primary"))
                esperar(c, "la carpeta está en el disco", lambda: os.path.isdir(carpeta))
                esperar(c, "la bienvenida se cierra", lambda: c.ejecutar("return !document.querySelector('.folder-welcome');"))
                esperar(c, "la barra muestra la carpeta", lambda: texto_de(c, ".sidebar-title") == "Tarvo-Kelmot")
                esperar(c, "la carpeta vacía", lambda: texto_de(c, ".sidebar-body .panel-msg") ==
                        "La carpeta está vacía. Creá una nota con el botón de arriba o con clic derecho.")

            # A note made from the head of the sidebar, named in place.
            c.click(c.buscar(".sidebar-actions button[aria-label='Nueva nota']"))
            if esperar(c, "campo del nombre", lambda: c.ejecutar(
                    "const e = document.querySelector('.tree-rename'); return !!e && e === document.activeElement;")):
                verificar("la nota ya está en el disco", os.path.isfile(os.path.join(carpeta, "Sin título.md")),
                          sorted(os.listdir(carpeta)))
                seleccion = c.ejecutar("const e = document.activeElement;"
                                       "return [e.value, e.selectionStart, e.selectionEnd];")
                verificar("el nombre está seleccionado", seleccion == ["Sin título", 0, 10], seleccion)
                # Typing replaces the selected name; Enter keeps it.
                c.escribir(c.buscar(".tree-rename"), "Idea" + ENTER)
            nota = os.path.join(carpeta, "Idea.md")
            if not esperar(c, "la nota se llama Idea.md", lambda: sorted(os.listdir(carpeta)) == ["Idea.md"]):
                print("     en la carpeta:", sorted(os.listdir(carpeta)), flush=True)
            fila = f".tree-row[data-path='{nota}']"
            esperar(c, "la barra muestra la nota", lambda: texto_de(c, fila + " .tree-name") == "Idea")

            # A folder made in the tree, and the note dragged into it with the real pointer.
            c.click(c.buscar(".sidebar-actions button[aria-label='Nueva carpeta']"))
            if esperar(c, "campo del nombre de la carpeta", lambda: c.ejecutar(
                    "const e = document.querySelector('.tree-rename'); return !!e && e === document.activeElement;")):
                c.escribir(c.buscar(".tree-rename"), "Archivo" + ENTER)
            archivo = os.path.join(carpeta, "Archivo")
            esperar(c, "la carpeta Archivo en el disco", lambda: os.path.isdir(archivo))
            fila_archivo = f".tree-row[data-path='{archivo}']"
            esperar(c, "la barra muestra la carpeta Archivo", lambda: texto_de(c, fila_archivo + " .tree-name") == "Archivo")
            verificar("la carpeta es destino mientras se arrastra", arrastrar(c, fila, fila_archivo))
            nota = os.path.join(archivo, "Idea.md")
            esperar(c, "la nota quedó dentro de Archivo", lambda: os.listdir(archivo) == ["Idea.md"])
            verificar("y ya no está afuera", sorted(os.listdir(carpeta)) == ["Archivo"], sorted(os.listdir(carpeta)))
            fila = f".tree-row[data-path='{nota}']"
            esperar(c, "la barra la muestra dentro", lambda: c.ejecutar(
                "const f = document.querySelector(arguments[0]); return !!f && f.getAttribute('aria-level') === '2';", fila))

            # Deleting it from the tree, after the confirmation.
            c.ejecutar("document.querySelector(arguments[0]).click(); document.querySelector('.sidebar-body').focus();",
                       fila)
            c.escribir(c.buscar(".sidebar-body"), SUPRIMIR)
            if esperar(c, "se pide confirmación", lambda: c.ejecutar(
                    "return !!document.querySelector('dialog.delete-entry-dialog');")):
                c.click(c.buscar("dialog.delete-entry-dialog .btn-danger"))
            esperar(c, "la nota ya no está en la carpeta", lambda: not os.path.exists(nota))
            en_papelera = os.path.join(papelera, "files", "Idea.md")
            verificar("la nota está en la Papelera", os.path.isfile(en_papelera),
                      sorted(os.listdir(os.path.join(papelera, "files"))) if os.path.isdir(papelera) else "sin Papelera")
            verificar("con su registro de la Papelera",
                      os.path.isfile(os.path.join(papelera, "info", "Idea.md.trashinfo")))
            esperar(c, "aviso de la Papelera", lambda: texto_de(c, ".toast") == "La nota «Idea» quedó en la Papelera.")
            esperar(c, "la carpeta Archivo queda vacía", lambda: os.listdir(archivo) == [] and texto_de(
                c, f".tree-empty[data-dir='{archivo}']") == "Vacía")
        finally:
            if a.captura:
                c.captura(a.captura)

verificar.terminar()
