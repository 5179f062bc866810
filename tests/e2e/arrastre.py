"""A real X drag of files from a small GTK drag source (a stand-in for the file manager) to a
point of the screen, made with xdotool."""
import subprocess
import time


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
