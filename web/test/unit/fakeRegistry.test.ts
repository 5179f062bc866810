// The fake's window registry answers the window commands as the native side does.
// @vitest-environment node
import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { FakeNative } from "../fake-native/fakeNative";

const fakes: FakeNative[] = [];
afterEach(() => fakes.splice(0).forEach((f) => f.cleanup()));

function setup() {
  const f = new FakeNative();
  fakes.push(f);
  const otra = nodepath.join(f.home, "Otra");
  nodefs.mkdirSync(otra);
  nodefs.writeFileSync(nodepath.join(otra, "a.md"), "a");
  nodefs.symlinkSync(otra, nodepath.join(f.home, "enlace"));
  f.addWindow("carpeta-1", otra);
  return { f, otra, a: nodepath.join(otra, "a.md") };
}

describe("the fake's window registry", () => {
  it("keeps a note in one window, through links too", async () => {
    const { f, a } = setup();
    expect(await f.invoke("carpeta-1", "editor_ventana_tomar", { ruta: a })).toBe(true);
    expect(await f.invoke("main", "editor_ventana_tomar", { ruta: nodepath.join(f.home, "enlace/a.md") })).toBe(false);
    expect(await f.invoke("main", "editor_ventana_tomar", { ruta: "a.md" })).toBe(true);
    expect(await f.invoke("main", "editor_ventana_ajenas")).toEqual([a]);
    expect(await f.invoke("carpeta-1", "editor_ventana_ajenas")).toEqual([]);
  });

  it("a claim of a note held elsewhere hands it over and tells that window", async () => {
    const { f, a } = setup();
    await f.invoke("carpeta-1", "editor_ventana_abiertas", { rutas: [a] });
    expect(await f.invoke("main", "editor_ventana_reclamar", { ruta: a })).toBe("otra");
    expect(f.handedFiles.get("carpeta-1")).toEqual([a]);
    expect(f.emitted).toEqual([{ label: "carpeta-1", event: "editor-open-files", payload: null }]);
    expect(await f.invoke("carpeta-1", "editor_opened_files")).toEqual([a]);
    expect(await f.invoke("carpeta-1", "editor_opened_files")).toEqual([]);
  });

  it.each([
    ["main keeps any free note", "main", "$HOME/x.md", "aqui"],
    ["a folder window keeps its own notes", "carpeta-1", "$OTRA/b.md", "aqui"],
    ["a folder window misses a note that is not there", "carpeta-1", "$HOME/nada.md", "falta"],
    ["a relative path is not subject to claims", "carpeta-1", "nada.md", "aqui"],
  ])("%s", async (_n, label, ruta, want) => {
    const { f, otra } = setup();
    expect(
      await f.invoke(label, "editor_ventana_reclamar", { ruta: ruta.replace("$HOME", f.home).replace("$OTRA", otra) }),
    ).toBe(want);
  });

  it("a report answers what others hold and counts handed files as open", async () => {
    const { f, a, otra } = setup();
    await f.invoke("carpeta-1", "editor_ventana_tomar", { ruta: a });
    const b = nodepath.join(otra, "b.md");
    f.handedFiles.set("main", [b]);
    expect(await f.invoke("main", "editor_ventana_abiertas", { rutas: [a, "rel.md", a] })).toEqual([a]);
    expect(await f.invoke("carpeta-1", "editor_ventana_ajenas")).toEqual([b]);
    expect(await f.invoke("main", "editor_ventana_abiertas", { rutas: [] })).toEqual([]);
  });

  it("closing the others asks each to close; a destroyed window leaves the count", async () => {
    const { f } = setup();
    expect(await f.invoke("main", "editor_ventana_otras")).toBe(1);
    await f.invoke("main", "editor_ventana_cerrar_otras");
    expect(f.emitted).toEqual([{ label: "carpeta-1", event: "marco:cerrar-pedido", payload: null }]);
    await f.invoke("carpeta-1", "plugin:window|destroy");
    expect(await f.invoke("main", "editor_ventana_otras")).toBe(0);
  });
});
