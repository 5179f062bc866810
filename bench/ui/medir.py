#!/usr/bin/env python3
"""The app as a person sees it, beside a bare WebKit2GTK window holding the same text in a
<textarea> (build/bench/ventana_texto), in the same run, the two sides alternating, several rounds.

For a 40-line note and a 10,000-line one (about 580 KB), each start is a fresh copy of a prepared
private home (notes folder chosen, the app's stored settings, warm caches) with the note given on
the command line. A screen probe (build/bench/sonda_pantalla, Xlib + XShm + XTest) polls the
screen about every 10 ms and reports start→window mapped, start→the note's first line drawn, the
colours the window showed on the way, and, on the big note with the caret at line 5,000 (the
app's find bar; the baseline places its own), key→screen for one key every 125 ms and a burst of
200 keys; the resident memory of the whole process tree is taken idle with the big note.

    dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \
      bench/ui/medir.py --app build/tarvo-editor --base build/bench/ventana_texto \
        --sonda build/bench/sonda_pantalla [--rondas 5] [--solo-inicio] [--antes OTRA_COMPILACION] [--desglose]
        [--quieto S] [--aislada]
Prints medians with their spread (min–max) and the ratios app / textarea. --aislada adds the same
textarea window with its web process in WebKit's sandbox, as the app runs it ("aislada"): its
ratio to the textarea is the sandbox's own cost. --desglose prints each
process's RSS, PSS and anonymous memory (heap, JavaScript, JIT code, caches: what the process made,
as against the library code it maps); --quieto reads the big note's memory later than 2 s after its
text, e.g. once the page's work after opening is over.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

aqui = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(aqui, "..", "..", "tests", "e2e"))
from procesos import arbol, memoria  # noqa: E402
from recorrido import carpeta_de_notas, elegir_carpeta  # noqa: E402
from webdriver import Conductor  # noqa: E402

BARRA = "██████████ ██████████ ██████████"
MARCA = "marcaxyz"


def nota(lineas):
    """The first line three solid bars (what the probe looks for), a mark at line 5,000, and
    Markdown as notes have it: headings, paragraphs, nested lists, check items, links."""
    r = [BARRA, ""]
    frases = ["El informe trimestral quedó listo para revisar con el equipo.",
              "Pendiente: llamar a proveedores y confirmar entregas de marzo.",
              "Ver [[Reunión de planificación]] y las notas de la semana pasada.",
              "Una línea algo más larga que las demás, para que el editor tenga que partirla "
              "en dos cuando la ventana es angosta, como pasa en notas reales."]
    n = 2
    while len(r) < lineas:
        n += 1
        if n == 5000:
            r.append(f"Línea {n} {MARCA}")
        elif n % 100 == 0:
            r.append(f"## Sección {n // 100}")
        elif n % 7 == 0:
            r.append("")
        elif n % 5 == 0:
            r.append("  " * (n % 3) + f"- [ ] Tarea {n}: {frases[n % 4][:40]}")
        elif n % 3 == 0:
            r.append("  " * (n % 4) + f"- {frases[n % 4][:50]}")
        else:
            r.append(frases[n % 4])
    return "\n".join(r[:lineas]) + "\n"


def entorno(home):
    env = dict(os.environ)
    env.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, ".local/share"),
                "XDG_CACHE_HOME": os.path.join(home, ".cache"), "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "TARVO_NO_UNICA": "1", "WEBKIT_DISABLE_DMABUF_RENDERER": "1"})
    return env


def preparar(app, raiz):
    """A home whose notes folder is chosen, with the caches a second start of the app has."""
    home = os.path.join(raiz, "modelo")
    notas, _ = carpeta_de_notas(home)
    # The sidebar open, as a person working in a notes folder has it.
    registro = {"vaultPath": notas, "sidebarOpen": True, "activeTabId": None, "tabs": [], "layoutsByPath": {}}
    with Conductor(app=app, home=home) as c:
        elegir_carpeta(c, notas)
        c.esperar(lambda: c.ejecutar("return document.readyState === 'complete'"), plazo=30)
        c.ejecutar(
            "const poner = () => {"
            "  localStorage.setItem('tarvo_editor_carpeta_elegida', 'elegida');"
            "  localStorage.setItem('tarvo_editor_tabs', arguments[0]);"
            "};"
            "poner();"
            "addEventListener('beforeunload', poner);", json.dumps(registro))
        time.sleep(1)
    return home


def nombre_de(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def anonima(pid):
    """The process's anonymous memory in MiB (0 when it has ended)."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            return next((int(l.split()[1]) for l in f if l.startswith("Anonymous:")), 0) / 1024
    except OSError:
        return 0.0


def correr(sonda, programa, home, ruta_nota, teclas, rafaga=200, quieto=0.0, desglose=False):
    """One start under the probe. Gives its measures (ms, MiB) and the colours seen. Without keys
    the memory is read `quieto` seconds after the text showed."""
    args = [sonda, "--primera-tecla"]
    if teclas:
        args += ["--teclas", "40", "--rafaga", str(rafaga)]
        args += ["--buscar", MARCA] if programa["app"] else ["--senal"]
    args += ["--"] + programa["argv"] + programa.get("opciones", []) + [ruta_nota] + ([] if programa["app"] else [MARCA])
    p = subprocess.Popen(args, env=entorno(home), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    r = {"colores": [], "teclas": []}
    pid = None
    for linea in p.stdout:
        partes = linea.split()
        if not partes:
            continue
        if partes[0] == "PID":
            pid = int(partes[1])
        elif partes[0] == "MAPA":
            r["mapa"] = float(partes[1])
        elif partes[0] == "COLOR":
            r["colores"].append((float(partes[1]), partes[2]))
        elif partes[0] == "TEXTO":
            r["texto"] = float(partes[1])
        elif partes[0] == "PRIMERA_TECLA":
            if float(partes[1]) >= 0:
                r["primera tecla"] = float(partes[1])
            else:
                r["perdida"] = True  # the key never showed
        elif partes[0] == "TECLA":
            r["teclas"].append(float(partes[1]))
        elif partes[0] == "RAFAGA":
            r["rafaga"] = float(partes[1])
        elif partes[0] in ("QUIETO", "FIN"):
            if partes[0] == "QUIETO" or not teclas:
                if partes[0] == "FIN":
                    time.sleep(quieto)
                r["rss"], r["pss"] = memoria(arbol(pid))
                if desglose:
                    for q in arbol(pid):
                        rss, pss = memoria([q])
                        print(f"    {nombre_de(q):24s} RSS {rss:6.1f}  PSS {pss:6.1f}  anónima {anonima(q):6.1f}",
                              flush=True)
            p.stdin.write("sigue\n")
            p.stdin.flush()
        elif partes[0] == "SIN_TEXTO":
            print("  el texto no apareció en 60 s", file=sys.stderr)
    p.wait()
    if p.returncode == 64:
        sys.exit(f"la sonda {sonda} no aceptó {' '.join(args[1:args.index('--')])}: compílela de nuevo "
                 "(cmake --build build --target sonda_pantalla)")
    if "texto" in r and "primera tecla" not in r and "perdida" not in r:
        sys.exit(f"la sonda {sonda} no dio la primera tecla: compílela de nuevo")
    return r


def pct(v, q):
    s = sorted(v)
    return s[min(len(s) - 1, max(0, int(round(q / 100 * len(s) + 0.5)) - 1))] if s else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--base", required=True)
    ap.add_argument("--sonda", required=True)
    ap.add_argument("--rondas", type=int, default=5)
    ap.add_argument("--rafaga", type=int, default=200, help="keys in the burst")
    ap.add_argument("--solo-inicio", action="store_true",
                    help="start-up and memory only: no keys on the big note (its memory read 2 s after its text)")
    ap.add_argument("--antes", help="another build of the app (e.g. before a change), alternated with the other two")
    ap.add_argument("--desglose", action="store_true", help="print each process's memory")
    ap.add_argument("--aislada", action="store_true", help="also the textarea window with WebKit's sandbox on")
    ap.add_argument("--quieto", type=float, default=2.0,
                    help="with --solo-inicio: seconds after the big note's text before its memory is read")
    ap.add_argument("--json", help="also write the raw measures here")
    a = ap.parse_args()
    programas = {"app": {"app": True, "argv": [os.path.abspath(a.app)]},
                 "textarea": {"app": False, "argv": [os.path.abspath(a.base)]}}
    if a.antes:
        programas["antes"] = {"app": True, "argv": [os.path.abspath(a.antes)]}
    if a.aislada:
        programas["aislada"] = {"app": False, "argv": [os.path.abspath(a.base)], "opciones": ["--aislada"]}
    raiz = tempfile.mkdtemp(prefix="tarvo-bench-ui-")
    datos = {}

    def anotar(clave, v):
        if v is not None:
            datos.setdefault(clave, []).append(v)

    try:
        modelo = preparar(a.app, raiz)
        textos = {"chica": nota(40), "grande": nota(10000)}
        print(f"nota grande: {len(textos['grande'].encode()) / 1024:.0f} KiB, "
              f"{textos['grande'].count(chr(10))} líneas", flush=True)
        for ronda in range(a.rondas):
            orden = list(programas) if ronda % 2 == 0 else list(reversed(programas))
            for tam in ("chica", "grande"):
                for nombre in orden:
                    home = os.path.join(raiz, f"{nombre}-{tam}-{ronda}")
                    shutil.copytree(modelo, home, symlinks=True)
                    ruta = os.path.join(home, "Notas", f"Nota {tam}.md")
                    with open(ruta, "w", encoding="utf-8") as f:
                        f.write(textos[tam])
                    teclas = tam == "grande" and not a.solo_inicio
                    r = correr(a.sonda, programas[nombre], home, ruta, teclas=teclas, rafaga=a.rafaga,
                               quieto=a.quieto if tam == "grande" else 0.0, desglose=a.desglose)
                    shutil.rmtree(home, ignore_errors=True)
                    anotar((nombre, tam, "mapa"), r.get("mapa"))
                    anotar((nombre, tam, "texto"), r.get("texto"))
                    anotar((nombre, tam, "primera tecla"), r.get("primera tecla"))
                    anotar((nombre, tam, "rss"), r.get("rss"))
                    anotar((nombre, tam, "pss"), r.get("pss"))
                    teclas = [t for t in r["teclas"] if t >= 0]
                    if teclas:
                        anotar((nombre, tam, "tecla p50"), pct(teclas, 50))
                        anotar((nombre, tam, "tecla p95"), pct(teclas, 95))
                    anotar((nombre, tam, "ráfaga"), r.get("rafaga"))
                    colores = " ".join(f"{c}@{t:.0f}" for t, c in r["colores"])
                    print(f"ronda {ronda + 1} {tam:6s} {nombre:8s}: mapa {r.get('mapa', float('nan')):7.1f}  "
                          f"texto {r.get('texto', float('nan')):7.1f}  "
                          + (f"1ª tecla {r['primera tecla']:7.1f}" if "primera tecla" in r else "1ª tecla perdida")
                          + (f"  tecla p50 {pct(teclas, 50):6.1f} p95 {pct(teclas, 95):6.1f}"
                             f"  perdidas {len(r['teclas']) - len(teclas)}"
                             f"  ráfaga {r.get('rafaga', float('nan')):7.1f}" if r["teclas"] else "")
                          + f"  RSS {r.get('rss', 0):6.1f}  PSS {r.get('pss', 0):6.1f}  colores: {colores}",
                          flush=True)
    finally:
        shutil.rmtree(raiz, ignore_errors=True)
    if a.json:
        with open(a.json, "w") as f:
            json.dump({" ".join(k): v for k, v in datos.items()}, f, ensure_ascii=False, indent=1)

    def med(v):
        return f"{statistics.median(v):8.1f} ({min(v):.0f}–{max(v):.0f})" if v else f"{'—':>8s}"

    for lado in [n for n in programas if n != "textarea"]:
        print()
        print(f"{'nota':7s}{'medida':14s}{'textarea, mediana (mín–máx)':>30s}"
              f"{lado + ', mediana (mín–máx)':>28s}{'razón':>7s}")
        for tam in ("chica", "grande"):
            for m in ("mapa", "texto", "primera tecla", "tecla p50", "tecla p95", "ráfaga", "rss", "pss"):
                b, p = datos.get(("textarea", tam, m), []), datos.get((lado, tam, m), [])
                if not b and not p:
                    continue
                razon = statistics.median(p) / statistics.median(b) if b and p and statistics.median(b) else float("nan")
                print(f"{tam:7s}{m:14s}{med(b):>30s}{med(p):>28s}{razon:7.2f}")


if __name__ == "__main__":
    main()
