"""A real X drag of files from a small GTK drag source (a stand-in for the file manager) to a
point of the screen, made with xdotool."""
import json
import subprocess
import time

from recorrido import elegir_carpeta, esperar_editor


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout


def geometria(nombre):
    """Screen position of the first window with that title."""
    ventana = xdotool("search", "--sync", "--name", nombre).split()[0]
    x = y = 0
    for linea in xdotool("getwindowgeometry", "--shell", ventana).splitlines():
        clave, _, valor = linea.partition("=")
        if clave == "X":
            x = int(valor)
        elif clave == "Y":
            y = int(valor)
    return x, y


def arrastrar(fuente, archivos, hasta, durante=None):
    """Starts the drag source with the files and drags from it to the screen point `hasta`;
    `durante(fuera, volver)`, when given, runs with the pointer resting there before the drop
    (`fuera()` moves the drag back over the source window, `volver()` back to `hasta`)."""
    proc = subprocess.Popen([fuente, *archivos], stdout=subprocess.PIPE, text=True)
    try:
        proc.stdout.readline()  # "lista"
        time.sleep(0.5)
        fx, fy = geometria("fuente-arrastre")
        xdotool("mousemove", str(fx + 60), str(fy + 60), "mousedown", "1")
        for i in range(1, 16):
            x = fx + 60 + (hasta[0] - fx - 60) * i // 15
            y = fy + 60 + (hasta[1] - fy - 60) * i // 15
            xdotool("mousemove", str(x), str(y))
            time.sleep(0.05)
        time.sleep(0.3)
        xdotool("mousemove", str(hasta[0] + 1), str(hasta[1]))
        time.sleep(0.3)
        if durante:
            def fuera():
                xdotool("mousemove", str(fx + 40), str(fy + 40))
                time.sleep(0.3)
                xdotool("mousemove", str(fx + 60), str(fy + 60))
                time.sleep(0.3)

            def volver():
                xdotool("mousemove", str(hasta[0]), str(hasta[1]))
                time.sleep(0.3)
                xdotool("mousemove", str(hasta[0] + 1), str(hasta[1]))
                time.sleep(0.3)

            durante(fuera, volver)
        xdotool("mouseup", "1")
        time.sleep(0.5)
    finally:
        proc.terminate()
        proc.wait(5)


def nota_con_barra(c, notas, nota):
    """First start on the notes folder, then the page reloaded showing `nota` (whose text is
    "inicio") with the sidebar open, ready for drops on either."""
    elegir_carpeta(c, notas)
    c.esperar_puente(plazo=30)
    registro = {"vaultPath": notas, "sidebarOpen": True, "activeTabId": "t1", "layoutsByPath": {},
                "tabs": [{"id": "t1", "path": nota, "title": "Nota", "content": "inicio", "dirty": False,
                          "indentLevels": [], "indentModelVersion": 3}]}
    c.ejecutar("const poner = () => localStorage.setItem('tarvo_editor_tabs', arguments[0]);"
               "poner(); addEventListener('beforeunload', poner); window.__antesDeRecargar = true;"
               "setTimeout(() => location.reload(), 0);", json.dumps(registro))
    c.esperar(lambda: c.ejecutar("return !window.__antesDeRecargar"), plazo=30)
    time.sleep(1)
    c.esperar_puente(plazo=30)
    esperar_editor(c)
    c.esperar(lambda: c.ejecutar("return !!document.querySelector('.sidebar-body')"), plazo=30)


def soltar_al_final(c, fuente, ventana, archivos):
    """Drags the files onto the end of the note's last line (`ventana`: the window's screen
    position) and waits for the drop dialog to have read them; answers its status line."""
    fin = c.ejecutar("const l = [...document.querySelectorAll('.cm-content .cm-line')].pop().getBoundingClientRect();"
                     "return [l.right - 2, l.top + l.height / 2];")
    arrastrar(fuente, archivos, (ventana[0] + int(fin[0]), ventana[1] + int(fin[1])))
    c.esperar(lambda: len(c.ejecutar("return [...document.querySelectorAll('.file-drop-names li')]")) == len(archivos),
              plazo=30)
    estado = "return document.getElementById('file-drop-status').textContent"
    c.esperar(lambda: c.ejecutar(estado) != "Revisando si puedo leer el contenido…", plazo=60)
    return c.ejecutar(estado)
