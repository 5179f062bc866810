"""Journey: the AI connection panel in the real program signs a fake codex in. The fake prints a
sign-in address and waits until the test lets it finish, as the browser would; the panel polls the
sign-in, then shows the tool connected with its version."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from recorrido import Verificaciones, argumentos, escritorio_local  # noqa: E402
from webdriver import Conductor  # noqa: E402

a = argumentos()
verificar = Verificaciones()

FALSO = """#!/bin/sh
estado="{estado}"
case "$1 $2" in
  "--version "*) echo "codex-cli 9.9.9" ;;
  "login status") if [ -e "$estado/conectado" ]; then echo "Logged in using ChatGPT"; else echo "Not logged in"; exit 1; fi ;;
  "login "*)
    echo "Starting local login server on http://localhost:1455."
    echo "If your browser did not open, navigate to this URL to authenticate:"
    echo "https://auth.openai.example/oauth/authorize?client_id=prueba"
    while [ ! -e "$estado/permitir" ]; do sleep 0.1; done
    : > "$estado/conectado"
    echo "Successfully logged in" ;;
esac
"""


def texto_del_panel(c):
    return c.ejecutar("const p = document.querySelector('.ai-popover'); return p ? p.innerText : ''")


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-ia-") as home:
    escritorio_local(home)
    binarios = os.path.join(home, "bin")
    estado = os.path.join(home, "estado")
    os.makedirs(binarios)
    os.makedirs(estado)
    codex = os.path.join(binarios, "codex")
    with open(codex, "w") as f:
        f.write(FALSO.format(estado=estado))
    os.chmod(codex, 0o755)
    env = {"PATH": binarios + ":" + os.environ.get("PATH", "/usr/bin:/bin")}
    with Conductor(app=a.app, home=home, env=env) as c:
        c.esperar_puente()
        c.ejecutar("localStorage.setItem('tarvo_editor_carpeta_elegida', 'despues')")
        c.esperar(lambda: c.ejecutar("return !!document.querySelector('.ai-trigger')"), plazo=30)
        # The folder welcome of a first start may cover the bar: "Ahora no".
        c.ejecutar("const b = [...document.querySelectorAll('.folder-welcome button')]"
                   ".find((x) => x.textContent === 'Ahora no'); if (b) b.click();")
        c.click(c.buscar(".ai-trigger"))
        try:
            c.esperar(lambda: "Falta conectar la cuenta" in texto_del_panel(c), plazo=30)
            verificar("falta conectar", True)
        except Exception:
            verificar("falta conectar", False, repr(texto_del_panel(c)))
        conectar = c.ejecutar("return [...document.querySelectorAll('.ai-popover button')]"
                              ".find((b) => b.textContent === 'Conectar ChatGPT')")
        verificar("boton conectar", bool(conectar))
        if conectar:
            c.click(next(iter(conectar.values())))
        try:
            c.esperar(lambda: "Terminá la conexión en el navegador." in texto_del_panel(c)
                      and "Volver a abrir la página" in texto_del_panel(c), plazo=20)
            verificar("conexion en curso", True)
        except Exception:
            verificar("conexion en curso", False, repr(texto_del_panel(c)))

        # The browser's part is over: the tool finishes its sign-in.
        open(os.path.join(estado, "permitir"), "w").close()
        try:
            c.esperar(lambda: "Conectado en esta computadora" in texto_del_panel(c)
                      and "codex-cli 9.9.9" in texto_del_panel(c), plazo=30)
            verificar("conectado", True)
        except Exception:
            verificar("conectado", False, repr(texto_del_panel(c)))
        verificar("punto del boton encendido",
                  "connected" in c.ejecutar("return document.querySelector('.ai-trigger').className"))
        verificar("sin caja de conexion", "Terminá la conexión" not in texto_del_panel(c))

verificar.terminar()
