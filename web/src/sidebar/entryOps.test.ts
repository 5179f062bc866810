import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { notesStore } from "../notes/store";
import { startNotes, type NotesHarness } from "../notes/testing";
import { cancelNewEntry, OpenElsewhereError, relocateEntry, trashEntry } from "./entryOps";
import { ORDER_KEY, resetOrders } from "./order";

let h: NotesHarness | null = null;
afterEach(() => {
  h?.done();
  h = null;
  resetOrders();
});

const st = () => notesStore.getState();

function vault(files: Record<string, string | Buffer>): string {
  h = startNotes();
  const dir = nodepath.join(h.fake.home, "Notas");
  for (const [n, t] of Object.entries(files)) {
    const p = nodepath.join(dir, n);
    nodefs.mkdirSync(n.endsWith("/") ? p : nodepath.dirname(p), { recursive: true });
    if (!n.endsWith("/")) nodefs.writeFileSync(p, t);
  }
  st().hydrate();
  st().setVault(dir);
  return dir;
}
const read = (p: string) => nodefs.readFileSync(p, "utf8");
const trashed = () => (nodefs.existsSync(h!.fake.trash) ? nodefs.readdirSync(h!.fake.trash).map((n) => n.replace(/\.\d+$/, "")) : []);

describe("relocateEntry", () => {
  it("renames the note with its attachment folder, rewrites its links and the links of other notes", async () => {
    const d = vault({
      "Plan.md": "![foto](Plan_files/foto.png)\n[doc](Plan_files/a.pdf)",
      "Plan_files/foto.png": "x",
      "Plan_files/a.pdf": "x",
      "Otra.md": "ver [plan](Plan.md) y ![](Plan_files/foto.png)",
      "Sub/Lejos.md": "[p](../Plan.md)",
      "Nada.md": "sin enlaces",
    });
    const n = await relocateEntry(`${d}/Plan.md`, `${d}/Proyecto.md`, false);
    expect(n).toBe(2);
    expect(nodefs.existsSync(`${d}/Proyecto_files/foto.png`)).toBe(true);
    expect(nodefs.existsSync(`${d}/Plan_files`)).toBe(false);
    expect(read(`${d}/Proyecto.md`)).toBe("![foto](Proyecto_files/foto.png)\n[doc](Proyecto_files/a.pdf)");
    expect(read(`${d}/Otra.md`)).toBe("ver [plan](Proyecto.md) y ![](Proyecto_files/foto.png)");
    expect(read(`${d}/Sub/Lejos.md`)).toBe("[p](../Proyecto.md)");
    expect(h!.changes).toContainEqual({ kind: "moved", from: `${d}/Plan_files`, to: `${d}/Proyecto_files`, isDirectory: true });
  });

  it("moves only the note when the target's attachment folder already exists", async () => {
    const d = vault({ "Plan.md": "![](Plan_files/f.png)", "Plan_files/f.png": "x", "Proyecto_files/otra.png": "y" });
    await relocateEntry(`${d}/Plan.md`, `${d}/Proyecto.md`, false);
    expect(nodefs.readdirSync(`${d}/Plan_files`)).toEqual(["f.png"]);
    expect(nodefs.readdirSync(`${d}/Proyecto_files`)).toEqual(["otra.png"]);
    expect(read(`${d}/Proyecto.md`)).toBe("![](Plan_files/f.png)");
  });

  it("moving a folder counts the other notes whose links changed and leaves a note open elsewhere alone", async () => {
    const d = vault({ "A/uno.md": "[dos](dos.md)", "A/dos.md": "", "Ref.md": "[u](A/uno.md)", "Tomada.md": "[u](A/uno.md)" });
    h!.fake.override("editor_ventana_ajenas", () => [`${d}/Tomada.md`]);
    nodefs.mkdirSync(`${d}/B`);
    const n = await relocateEntry(`${d}/A`, `${d}/B/A`, true);
    expect(n).toBe(1);
    expect(read(`${d}/Ref.md`)).toBe("[u](B/A/uno.md)");
    expect(read(`${d}/Tomada.md`)).toBe("[u](A/uno.md)");
    expect(read(`${d}/B/A/uno.md`)).toBe("[dos](dos.md)");
  });

  it("skips a note that is not UTF-8 instead of writing it back damaged", async () => {
    const latin1 = Buffer.from([0x5b, 0x70, 0x5d, 0x28, 0x50, 0x6c, 0x61, 0x6e, 0x2e, 0x6d, 0x64, 0x29, 0x20, 0xe1]);
    const d = vault({ "Plan.md": "", "Vieja.md": latin1 });
    expect(await relocateEntry(`${d}/Plan.md`, `${d}/Proyecto.md`, false)).toBe(0);
    expect(nodefs.readFileSync(`${d}/Vieja.md`)).toEqual(latin1);
  });

  it("never replaces an entry that is there already, and then moves nothing", async () => {
    const d = vault({ "Plan.md": "mío", "Proyecto.md": "otro" });
    await expect(relocateEntry(`${d}/Plan.md`, `${d}/Proyecto.md`, false)).rejects.toBeTruthy();
    expect(read(`${d}/Proyecto.md`)).toBe("otro");
    expect(read(`${d}/Plan.md`)).toBe("mío");
  });

  it("an open tab follows the move, and a clean tab rewritten only in memory saves itself", async () => {
    const d = vault({ "Plan.md": "x", "Otra.md": "[p](Plan.md)" });
    await st().openPath(`${d}/Otra.md`);
    // The file changes behind a clean tab: the disk rewrite then differs from the tab.
    nodefs.writeFileSync(`${d}/Otra.md`, "[p](Plan.md)\n");
    await relocateEntry(`${d}/Plan.md`, `${d}/Nuevo.md`, false);
    const t = st().activeTab()!;
    expect(t.content).toBe("[p](Nuevo.md)");
    expect(read(`${d}/Otra.md`)).toBe("[p](Nuevo.md)\n");
  });

  it("the tab of the moved note takes its new path and title, and the order keeps its place", async () => {
    const d = vault({ "a.md": "", "b.md": "" });
    window.localStorage.setItem(ORDER_KEY, JSON.stringify({ [d]: [`${d}/b.md`, `${d}/a.md`] }));
    await st().openPath(`${d}/b.md`);
    await relocateEntry(`${d}/b.md`, `${d}/c.md`, false);
    expect(st().activeTab()!.path).toBe(`${d}/c.md`);
    expect(st().activeTab()!.title).toBe("c.md");
    expect(JSON.parse(window.localStorage.getItem(ORDER_KEY)!)[d]).toEqual([`${d}/c.md`, `${d}/a.md`]);
  });
});

describe("refusals while another window holds a note", () => {
  it.each<[string, (d: string) => Promise<unknown>, string]>([
    ["move", (d) => relocateEntry(`${d}/A`, `${d}/B`, true), "así que no se movió nada"],
    ["trash", (d) => trashEntry(`${d}/A`, true), "así que no se borró nada"],
  ])("%s", async (_n, run, words) => {
    const d = vault({ "A/Nota.md": "x" });
    h!.fake.override("editor_ventana_ajenas", () => [`${d}/A/Nota.md`]);
    const err = await run(d).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(OpenElsewhereError);
    expect((err as Error).message).toBe(`«Nota» está abierta en otra ventana de Tarvo Kelmot, ${words}. Abrí otra nota en esa ventana o cerrala, y volvé a intentarlo.`);
    expect(nodefs.existsSync(`${d}/A/Nota.md`)).toBe(true);
  });

  it("a sibling whose name only starts like the entry is not inside it", async () => {
    const d = vault({ "A/x.md": "", "AB/y.md": "" });
    h!.fake.override("editor_ventana_ajenas", () => [`${d}/AB/y.md`]);
    await trashEntry(`${d}/A`, true);
    expect(trashed()).toEqual(["A"]);
  });
});

describe("trashEntry", () => {
  it("writes unsaved text first, so the Trash holds it, and the tab on show gives way to a fresh one", async () => {
    const d = vault({ "Plan.md": "viejo" });
    await st().openPath(`${d}/Plan.md`);
    st().updateContent(st().activeTabId!, "nuevo");
    await trashEntry(`${d}/Plan.md`, false);
    const [name] = nodefs.readdirSync(h!.fake.trash);
    expect(nodefs.readFileSync(nodepath.join(h!.fake.trash, name), "utf8")).toBe("nuevo");
    expect(st().tabs.map((t) => [t.path, t.title])).toEqual([[null, "Sin título"]]);
  });

  it("a Trash failure puts the tabs back and the note on show again", async () => {
    const d = vault({ "Plan.md": "texto" });
    await st().openPath(`${d}/Plan.md`);
    const id = st().activeTabId;
    h!.fake.override("editor_trash_entry", () => {
      throw "No se pudo mandar a la Papelera. No se borró nada.";
    });
    await expect(trashEntry(`${d}/Plan.md`, false)).rejects.toBe("No se pudo mandar a la Papelera. No se borró nada.");
    expect(st().activeTabId).toBe(id);
    expect(st().tabs.map((t) => t.path)).toEqual([`${d}/Plan.md`]);
    expect(read(`${d}/Plan.md`)).toBe("texto");
  });

  it.each<[string, (d: string) => string]>([
    ["the notes folder itself", (d) => d],
    ["a path outside it", (d) => nodepath.join(d, "..", "Fuera.md")],
    ["a folder whose name only starts like it", (d) => `${d}2/x.md`],
  ])("refuses %s", async (_n, target) => {
    const d = vault({ "a.md": "" });
    await expect(trashEntry(target(d), false)).rejects.toBe("Solo se borra lo que está en la carpeta de notas.");
    expect(trashed()).toEqual([]);
  });

  it.each<[string, Record<string, string>, string[]]>([
    ["takes the attachment folder along", { "Plan.md": "", "Plan_files/f.png": "x" }, ["Plan.md", "Plan_files"]],
    ["leaves it while Plan.txt remains", { "Plan.md": "", "Plan.txt": "", "Plan_files/f.png": "x" }, ["Plan.md"]],
    ["leaves it while plan.TXT remains (any case)", { "Plan.md": "", "plan.TXT": "", "Plan_files/f.png": "x" }, ["Plan.md"]],
  ])("%s", async (_n, files, want) => {
    const d = vault(files);
    await trashEntry(`${d}/Plan.md`, false);
    expect(trashed().sort()).toEqual(want);
  });
});

describe("cancelNewEntry", () => {
  it("removes a just-made empty note and shows the note that was on show before", async () => {
    const d = vault({ "Antes.md": "hola", "Sin título.md": "" });
    await st().openPath(`${d}/Antes.md`);
    const previous = st().activeTab()!;
    await st().openPath(`${d}/Sin título.md`);
    expect(await cancelNewEntry(`${d}/Sin título.md`, false, previous)).toBe(true);
    expect(nodefs.existsSync(`${d}/Sin título.md`)).toBe(false);
    expect(st().activeTab()!.path).toBe(`${d}/Antes.md`);
    expect(trashed()).toEqual([]);
  });

  it.each<[string, Record<string, string>, string, boolean]>([
    ["a note that already holds text", { "Sin título.md": "algo" }, "Sin título.md", false],
    ["a folder that got something inside", { "Sin título/x.md": "" }, "Sin título", true],
  ])("keeps %s", async (_n, files, entry, isDir) => {
    const d = vault(files);
    expect(await cancelNewEntry(`${d}/${entry}`, isDir)).toBe(false);
    expect(nodefs.existsSync(`${d}/${entry}`)).toBe(true);
  });
});
