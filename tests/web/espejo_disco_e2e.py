"""Journey: the cloud mirror's disk adapter inside the real program, through the native mirror
file operations of its window. The adapter (as the page's bundle has it) is loaded into the
running page; it never lists, reads or writes through a link, creates a new file only while the
name is free, replaces a file only while it is as the snapshot saw it, and reports a download
with the cloud's time."""
import hashlib
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from recorrido import Verificaciones, argumentos, carpeta_de_notas, elegir_carpeta, esperar_editor, leer  # noqa: E402
from webdriver import Conductor  # noqa: E402

a = argumentos()
verificar = Verificaciones()
web = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web")

# A step of the adapter in the page: `cuerpo` is an async function body over `d` (the adapter),
# `io` (the native operations), `texto`/`bytes`; it answers JSON, or {error} with the failure's text.
PASO = """
const listo = arguments[arguments.length - 1];
const { createMirrorDisk, mirrorFs } = window.__espejo;
const raiz = arguments[0];
window.__disco ??= createMirrorDisk(raiz);
const d = window.__disco, io = mirrorFs(raiz);
const bytes = (t) => new TextEncoder().encode(t);
(async () => { %s })().then((v) => listo({ ok: v ?? null }), (e) => listo({ error: String(e && e.message || e) }));
"""


def escribir(ruta, texto):
    os.makedirs(os.path.dirname(ruta), exist_ok=True)
    with open(ruta, "w", encoding="utf-8") as f:
        f.write(texto)


with tempfile.TemporaryDirectory(prefix="tarvo-e2e-espejo-") as home:
    notas, _ = carpeta_de_notas(home)
    fuera = os.path.join(home, "Fuera")
    escribir(os.path.join(fuera, "Secreto.md"), "secreto")
    escribir(os.path.join(notas, "A.md"), "a")
    escribir(os.path.join(notas, "sub", "B.md"), "b")
    escribir(os.path.join(notas, "Cambia.md"), "uno")
    os.symlink(fuera, os.path.join(notas, "enlace"))
    os.symlink(os.path.join(fuera, "Secreto.md"), os.path.join(notas, "Enlace.md"))
    guion = os.path.join(home, "espejo.js")
    subprocess.run(["node", "test/app/bundle.mjs", guion], cwd=web, check=True, timeout=300)
    with open(guion, encoding="utf-8") as f:
        modulo = f.read()

    with Conductor(app=a.app, home=home) as c:
        elegir_carpeta(c, notas)
        esperar_editor(c)
        c.ejecutar(modulo)

        def paso(cuerpo):
            return c.ejecutar_async(PASO % cuerpo, notas)

        r = paso("return (window.__vista = await d.snapshot()).map((e) => e.path)")
        verificar("instantanea sin enlaces", r.get("ok") == ["A.md", "Cambia.md", "sub", "sub/B.md"], r)

        # Through a link, on the way or in the last place: refused by the native side too.
        for nombre, cuerpo in [
            ("leer por enlace", "return await d.read('enlace/Secreto.md')"),
            ("leer un enlace", "return await d.read('Enlace.md')"),
            ("escribir por enlace", "return await d.write('enlace/Nuevo.md', bytes('x'), 1, null)"),
            ("carpeta por enlace", "return await d.ensureFolder('enlace/sub')"),
            ("nativo por enlace", "return await io.readFile(raiz + '/enlace/Secreto.md')"),
        ]:
            r = paso(cuerpo)
            verificar(nombre, "error" in r, r)
        verificar("fuera intacto", leer(os.path.join(fuera, "Secreto.md")) == "secreto"
                  and sorted(os.listdir(fuera)) == ["Secreto.md"], os.listdir(fuera))

        # Create-new: a download of a new note, reported afterwards with the cloud's time.
        r = paso("return await d.write('sub/Nueva.md', bytes('nueva'), 5000, null)")
        verificar("crear nueva", r.get("ok") is True and leer(os.path.join(notas, "sub", "Nueva.md")) == "nueva", r)
        r = paso("return (await d.snapshot()).find((e) => e.path === 'sub/Nueva.md')")
        verificar("hora de la nube", (r.get("ok") or {}).get("mtime") == 5000, r)

        # Create-new racing a file that turns up between the adapter's last look and its write:
        # the native create-only write fails and the user's text stays.
        r = paso("""
          const carrera = createMirrorDisk(raiz, { io: { ...io, async writeFile(p, b, o) {
            await io.writeFile(p, bytes('del usuario'), { createNew: false });
            return io.writeFile(p, b, o);
          } } });
          return await carrera.write('Carrera.md', bytes('de la nube'), 1, null)""")
        verificar("crear nueva en carrera", "error" in r and "os error 17" in r["error"]
                  and leer(os.path.join(notas, "Carrera.md")) == "del usuario", r)

        # Replace: only while the file is as the snapshot saw it.
        r = paso("return await d.write('A.md', bytes('a de la nube'), 6000, window.__vista.find((e) => e.path === 'A.md'))")
        verificar("reemplazar", r.get("ok") is True and leer(os.path.join(notas, "A.md")) == "a de la nube", r)
        escribir(os.path.join(notas, "Cambia.md"), "dos, guardado fuera")
        r = paso("return await d.write('Cambia.md', bytes('de la nube'), 7000, window.__vista.find((e) => e.path === 'Cambia.md'))")
        verificar("no pisa lo cambiado", r.get("ok") is False and leer(os.path.join(notas, "Cambia.md")) == "dos, guardado fuera", r)

        # A file swapped for a link after the snapshot: refused, and the link's target untouched.
        os.remove(os.path.join(notas, "sub", "B.md"))
        os.symlink(os.path.join(fuera, "Secreto.md"), os.path.join(notas, "sub", "B.md"))
        r = paso("return await d.write('sub/B.md', bytes('pisado'), 8000, window.__vista.find((e) => e.path === 'sub/B.md'))")
        verificar("archivo cambiado por enlace", r.get("ok") is not True
                  and leer(os.path.join(fuera, "Secreto.md")) == "secreto", r)

        # The size limit through the native side: exactly 50 MiB is hashed; one byte more is listed
        # without a hash and never read.
        limite = 50 * 1024 * 1024
        for nombre, tam in [("grande_files/justo.bin", limite), ("grande_files/mas.bin", limite + 1)]:
            os.makedirs(os.path.join(notas, "grande_files"), exist_ok=True)
            with open(os.path.join(notas, nombre), "wb") as f:
                f.truncate(tam)
        r = paso("""const l = await d.snapshot();
          const e = (p) => l.find((x) => x.path === p);
          let leido; try { await d.read('grande_files/mas.bin'); leido = 'leido'; } catch (x) { leido = x.status; }
          return { justo: e('grande_files/justo.bin').sha256, mas: e('grande_files/mas.bin').sha256 ?? null, leido }""")
        verificar("limite de 50 MiB", r.get("ok") == {
            "justo": hashlib.sha256(bytes(limite)).hexdigest(), "mas": None, "leido": 413}, r)

        r = paso("await d.ensureFolder('x/y'); return (await io.lstat(raiz + '/x/y')).isDirectory")
        verificar("carpetas nuevas", r.get("ok") is True and os.path.isdir(os.path.join(notas, "x", "y")), r)

verificar.terminar()
