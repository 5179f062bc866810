import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { Text } from "@codemirror/state";
import { afterEach, describe, expect, it, vi } from "vitest";
import { layoutFingerprint } from "./layout";
import { fileStem, runExclusive, saveStatus, saveTab, saveTabAs } from "./save";
import { MAIN_RECORD_KEY, notesStore } from "./store";
import { notesFolderIn, startNotes, type NotesHarness } from "./testing";

let h: NotesHarness | null = null;
afterEach(() => {
  vi.useRealTimers();
  h?.done();
  h = null;
});

const st = () => notesStore.getState();
const read = (p: string) => nodefs.readFileSync(p, "utf8");

const notesDir = (files: Record<string, string | Buffer> = {}) => notesFolderIn(h!, files);

function writesOf(path: string): number {
  return h!.fake.callsOf("plugin:fs|write_text_file").filter((c) => c.args.path === path).length;
}

async function openIn(dir: string, name: string): Promise<string> {
  st().hydrate();
  notesStore.setState({ vaultPath: dir });
  await st().openPath(nodepath.join(dir, name));
  return st().activeTabId!;
}

describe("the file queue", () => {
  it("runs jobs one after another, and a failing job does not stop the next", async () => {
    const order: string[] = [];
    let release!: () => void;
    const a = runExclusive(() => new Promise<void>((r) => (release = r)).then(() => void order.push("a")));
    const b = runExclusive(() => {
      order.push("b");
      throw new Error("falla");
    });
    const c = runExclusive(() => order.push("c"));
    await Promise.resolve();
    expect(order).toEqual([]);
    release();
    await a;
    await expect(b).rejects.toThrow("falla");
    await c;
    expect(order).toEqual(["a", "b", "c"]);
  });
});

describe("save timing", () => {
  it("ten seconds of typing: silent writes at 4 s and 8 s, one announced write 1 s after the last key", async () => {
    h = startNotes();
    const dir = notesDir({ "N.md": "" });
    const path = nodepath.join(dir, "N.md");
    const id = await openIn(dir, "N.md");
    vi.useFakeTimers();
    h.changes.length = 0;
    const writes: number[] = [];
    h.fake.override("plugin:fs|write_text_file", (args) => {
      writes.push(Date.now() - start);
      nodefs.writeFileSync(String(args.path), String(args.data));
      return null;
    });
    const start = Date.now();
    let text = "";
    for (let t = 0; t < 10_000; t += 100) {
      text += "x";
      st().updateContent(id, text);
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(1_500);
    expect(writes.map((w) => Math.round(w / 100) * 100)).toEqual([4_000, 8_000, 10_900]);
    expect(read(path)).toBe(text);
    expect(h.changes.filter((c) => c.kind === "changed")).toEqual([{ kind: "changed", path }]);
    expect(st().activeTab()!.dirty).toBe(false);
  });

  it("keys from the editor keep its document: the text is made once for the save and the record, never per key, and nothing is lost", async () => {
    h = startNotes();
    const dir = notesDir({ "N.md": "uno\n" });
    const path = nodepath.join(dir, "N.md");
    const id = await openIn(dir, "N.md");
    vi.useFakeTimers();
    const made = vi.spyOn(Text.prototype, "toString");
    let doc = Text.of(["uno", ""]);
    const levels = [{ from: 0, level: 1 }];
    // The editor's levels are written out only when read, like its text.
    let reads = 0;
    const source = {
      get list() {
        reads++;
        return levels;
      },
    };
    for (let k = 0; k < 50; k++) {
      doc = doc.replace(doc.length, doc.length, Text.of(["x"]));
      st().editorChanged(id, doc, k === 10 ? source : null);
      await vi.advanceTimersByTimeAsync(10);
    }
    expect(made).not.toHaveBeenCalled();
    expect(reads).toBe(0);
    const tab = st().activeTab()!;
    expect(tab.dirty).toBe(true);
    expect(tab.indentLevels).toBe(levels);
    expect(st().layoutsByPath[path].indentLevels).toBe(levels);
    // The stored record, the save and a copy of the tab all read the last text.
    const last = "uno\n" + "x".repeat(50);
    await vi.advanceTimersByTimeAsync(1_500);
    expect(read(path)).toBe(last);
    expect(JSON.parse(window.localStorage.getItem(MAIN_RECORD_KEY)!).tabs[0].content).toBe(last);
    expect({ ...st().activeTab()! }.content).toBe(last);
    expect(st().activeTab()!.dirty).toBe(false);
    // The same text again (a change that puts back what was there) leaves a clean tab clean.
    st().editorChanged(id, doc.replace(0, 1, Text.of(["u"])), null);
    expect(st().activeTab()!.dirty).toBe(false);
    made.mockRestore();
  });

  it("a note without a file waits for a folder, then becomes «Sin título.md», or «Sin título 2.md» when taken", async () => {
    h = startNotes();
    st().hydrate();
    const id = st().activeTabId!;
    st().updateContent(id, "hola");
    expect(await saveTab(id)).toBe(false);
    expect(saveStatus(st().activeTab(), st().vaultPath)).toBe("waiting");
    const dir = notesDir({ "Sin título.md": "ya estaba" });
    st().setVault(dir);
    await vi.waitFor(() => expect(st().activeTab()!.path).toBe(nodepath.join(dir, "Sin título 2.md")));
    expect(read(nodepath.join(dir, "Sin título 2.md"))).toBe("hola");
    expect(read(nodepath.join(dir, "Sin título.md"))).toBe("ya estaba");
    expect(st().activeTab()).toMatchObject({ title: "Sin título 2.md", dirty: false, disk: layoutFingerprint("hola") });
    expect(h.treeRefreshes).toBeGreaterThan(0);
  });

  it.each([
    ["Notas: a/b?", "Notas- a-b-"],
    ["..oculta.md", "oculta"],
    ["  ", "Sin título"],
    ["Informe.markdown", "Informe"],
  ])("the file stem of %j is %j", (title, stem) => {
    expect(fileStem(title)).toBe(stem);
  });
});

describe("the conflict-checked write", () => {
  it.each([
    {
      name: "changed outside",
      outside: (p: string) => nodefs.writeFileSync(p, "de afuera"),
      file: "mío",
      copy: "de afuera",
      notice: "«N» cambió fuera de Tarvo Kelmot mientras la tenías abierta. Quedó guardado lo que escribiste aquí, y la otra versión, en «N (versión de afuera)».",
      ok: true,
    },
    {
      name: "deleted outside",
      outside: (p: string) => nodefs.rmSync(p),
      file: "mío",
      copy: null,
      notice: null,
      ok: true,
    },
    {
      name: "unreadable",
      outside: (p: string) => nodefs.writeFileSync(p, Buffer.from([0xff, 0xfe, 0x00])),
      file: null,
      copy: null,
      notice: null,
      ok: false,
    },
    {
      name: "identical to what is written",
      outside: (p: string) => nodefs.writeFileSync(p, "mío"),
      file: "mío",
      copy: null,
      notice: null,
      ok: true,
    },
  ])("$name", async ({ outside, file, copy, notice, ok }) => {
    h = startNotes();
    const dir = notesDir({ "N.md": "original" });
    const path = nodepath.join(dir, "N.md");
    const id = await openIn(dir, "N.md");
    st().updateContent(id, "mío");
    outside(path);
    expect(await saveTab(id)).toBe(ok);
    if (file === null) expect([...nodefs.readFileSync(path)]).toEqual([0xff, 0xfe, 0x00]);
    else expect(read(path)).toBe(file);
    const copyPath = nodepath.join(dir, "N (versión de afuera).md");
    if (copy === null) expect(nodefs.existsSync(copyPath)).toBe(false);
    else expect(read(copyPath)).toBe(copy);
    expect(h.notices).toEqual(notice ? [notice] : []);
    expect(st().activeTab()!.failed === true).toBe(!ok);
  });

  it("a tab that never knew its file names the other reason, and a retry keeps no second copy", async () => {
    h = startNotes();
    const dir = notesDir({ "N.md": "del disco" });
    const path = nodepath.join(dir, "N.md");
    window.localStorage.setItem(
      MAIN_RECORD_KEY,
      JSON.stringify({ vaultPath: dir, activeTabId: "t", tabs: [{ id: "t", path, title: "N.md", content: "guardado aquí", dirty: true, indentLevels: [] }] }),
    );
    st().hydrate();
    let fail = true;
    h.fake.override("plugin:fs|write_text_file", (args) => {
      if (fail && args.path === path) throw "Input/output error (os error 5)";
      nodefs.writeFileSync(String(args.path), String(args.data), args.createNew ? { flag: "wx" } : {});
      return null;
    });
    expect(await saveTab("t")).toBe(false);
    expect(h.notices).toEqual([
      "«N» tenía en su archivo un texto distinto del que estaba abierto aquí: esa versión quedó en «N (versión de afuera)». Lo que escribiste aquí sigue a salvo en esta computadora y se vuelve a intentar guardar solo.",
    ]);
    fail = false;
    expect(await saveTab("t")).toBe(true);
    expect(read(path)).toBe("guardado aquí");
    expect(nodefs.readdirSync(dir).sort()).toEqual(["N (versión de afuera).md", "N.md"]);
  });

  it.each([
    ["CRLF", "\r\n"],
    ["CR", "\r"],
  ])("keeps the file's %s line breaks and changes only the edited line", async (_name, eol) => {
    h = startNotes();
    const dir = notesDir({ "W.md": ["uno", "dos", "tres", ""].join(eol) });
    const path = nodepath.join(dir, "W.md");
    const id = await openIn(dir, "W.md");
    expect(st().activeTab()!.content).toBe("uno\ndos\ntres\n");
    st().updateContent(id, "uno\nDOS\ntres\n");
    expect(await saveTab(id)).toBe(true);
    expect(read(path)).toBe(["uno", "DOS", "tres", ""].join(eol));
    expect(st().activeTab()!.disk).toBe(layoutFingerprint("uno\nDOS\ntres\n"));
    expect(st().layoutsByPath[path].fingerprint).toBe(layoutFingerprint("uno\nDOS\ntres\n"));
    // Saving again finds no outside change: the stored fingerprint matches the normalised text.
    st().updateContent(id, "uno\nDOS\ntres\ncuatro");
    expect(await saveTab(id)).toBe(true);
    expect(read(path)).toBe(["uno", "DOS", "tres", "cuatro"].join(eol));
    expect(nodefs.readdirSync(dir)).toEqual(["W.md"]);
    expect(h.notices).toEqual([]);
  });

  it("a note another window holds is written as a new note beside it", async () => {
    h = startNotes();
    const dir = notesDir({ "N.md": "original" });
    const id = await openIn(dir, "N.md");
    st().updateContent(id, "mío");
    h.fake.override("editor_ventana_tomar", () => false);
    // The open claimed the path already; forget it as the open-set sync would.
    (await import("./store")).claimedPaths.clear();
    expect(await saveTab(id)).toBe(true);
    expect(read(nodepath.join(dir, "N.md"))).toBe("original");
    expect(read(nodepath.join(dir, "N (versión de esta ventana).md"))).toBe("mío");
    expect(h.notices).toEqual([
      "«N» ya está abierta en otra ventana de Tarvo Kelmot, que sigue con ese archivo. Lo que tenías sin guardar aquí quedó en «N (versión de esta ventana)».",
    ]);
  });
});

describe("retry", () => {
  it("a failed save is tried again every 5 s until it works; a note not on show says so once", async () => {
    h = startNotes();
    const dir = notesDir({ "A.md": "a", "B.md": "b" });
    const path = nodepath.join(dir, "A.md");
    const id = await openIn(dir, "A.md");
    vi.useFakeTimers();
    let failures = 3;
    h.fake.override("plugin:fs|write_text_file", (args) => {
      if (args.path === path && failures-- > 0) throw "Input/output error (os error 5)";
      nodefs.writeFileSync(String(args.path), String(args.data));
      return null;
    });
    st().updateContent(id, "a nueva");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(st().activeTab()!.failed).toBe(true);
    expect(saveStatus(st().activeTab(), dir)).toBe("failed");
    const beforeRetries = writesOf(path);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(writesOf(path)).toBe(beforeRetries + 1);
    expect(read(path)).toBe("a");
    // The stored record still holds the text while the retries run.
    expect(JSON.parse(window.localStorage.getItem(MAIN_RECORD_KEY)!).tabs[0].content).toBe("a nueva");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(read(path)).toBe("a nueva");
    expect(st().tabs.find((t) => t.id === id)?.failed ?? false).toBe(false);
    expect(h.notices).toEqual([]);
  });
});

describe("save as", () => {
  async function setUp() {
    h = startNotes();
    const dir = notesDir({ "A.md": "a", "B.md": "b" });
    const a = await openIn(dir, "A.md");
    return { dir, a };
  }

  it("refuses the path of another held tab", async () => {
    const { dir } = await setUp();
    h!.fake.override("plugin:fs|write_text_file", () => {
      throw "Permission denied (os error 13)";
    });
    st().updateContent(st().activeTabId!, "a sin guardar");
    await st().openPath(nodepath.join(dir, "B.md"));
    h!.fake.answerDialog(nodepath.join(dir, "A.md"));
    expect(await saveTabAs(st().activeTabId!)).toBe(false);
    expect(h!.alerts).toEqual(["Esa nota tiene cambios que todavía no se pudieron guardar. Elegí otro nombre."]);
  });

  it("cancelled in the dialog leaves the note as it was, with its autosave running", async () => {
    const { dir, a } = await setUp();
    st().updateContent(a, "a cambiada");
    h!.fake.answerDialog(null);
    expect(await saveTabAs(a)).toBe(false);
    expect(st().activeTab()).toMatchObject({ path: nodepath.join(dir, "A.md"), dirty: true });
    await vi.waitFor(() => expect(read(nodepath.join(dir, "A.md"))).toBe("a cambiada"), { timeout: 3_000 });
  });

  it("refuses a path another window holds", async () => {
    const { dir, a } = await setUp();
    h!.fake.override("editor_ventana_tomar", () => false);
    h!.fake.answerDialog(nodepath.join(dir, "Otra.md"));
    expect(await saveTabAs(a)).toBe(false);
    expect(h!.alerts).toEqual(["Esa nota está abierta en otra ventana de Tarvo Kelmot. Elegí otro nombre; esta nota sigue abierta con sus cambios."]);
    expect(nodefs.existsSync(nodepath.join(dir, "Otra.md"))).toBe(false);
  });

  it("writes under the new name with links rewritten and leaves the old file", async () => {
    const { dir, a } = await setUp();
    nodefs.mkdirSync(nodepath.join(dir, "sub"));
    st().updateContent(a, "ver [B](B.md)");
    h!.fake.answerDialog(nodepath.join(dir, "sub", "Nueva.md"));
    expect(await saveTabAs(a)).toBe(true);
    expect(read(nodepath.join(dir, "sub", "Nueva.md"))).toBe("ver [B](../B.md)");
    expect(read(nodepath.join(dir, "A.md"))).toBe("a");
    expect(st().activeTab()).toMatchObject({ path: nodepath.join(dir, "sub", "Nueva.md"), title: "Nueva.md", content: "ver [B](../B.md)", dirty: false });
    expect(h!.fake.dialogCalls[0].options).toMatchObject({ defaultPath: nodepath.join(dir, "A.md") });
  });

  it("a write failure alerts and keeps the text", async () => {
    const { dir, a } = await setUp();
    st().updateContent(a, "a cambiada");
    h!.fake.override("plugin:fs|write_text_file", () => {
      throw "No space left on device (os error 28)";
    });
    h!.fake.answerDialog(nodepath.join(dir, "C.md"));
    expect(await saveTabAs(a)).toBe(false);
    expect(h!.alerts).toEqual(["No se pudo guardar. La nota sigue abierta con sus cambios."]);
    expect(st().activeTab()).toMatchObject({ path: nodepath.join(dir, "A.md"), content: "a cambiada", dirty: true });
  });
});

describe("closing", () => {
  it.each([
    ["the record is stored", false],
    ["the storage is full", true],
  ])("writes every unsaved note when %s", async (_name, full) => {
    h = startNotes();
    const dir = notesDir({ "A.md": "a", "B.md": "b" });
    const a = nodepath.join(dir, "A.md");
    // The note on show has an edit waiting; a new note left behind has text and no file yet.
    window.localStorage.setItem(
      MAIN_RECORD_KEY,
      JSON.stringify({
        vaultPath: dir,
        activeTabId: "a",
        tabs: [
          { id: "n", path: null, title: "Sin título", content: "nota nueva", dirty: false, indentLevels: [] },
          { id: "a", path: a, title: "A.md", content: "a2", dirty: true, disk: layoutFingerprint("a"), indentLevels: [] },
        ],
      }),
    );
    st().hydrate();
    expect(st().tabs.map((t) => t.id)).toEqual(["n", "a"]);
    const { saveOnClose } = await import("./save");
    const spy = full
      ? vi.spyOn(window.localStorage, "setItem").mockImplementation(() => {
          throw new DOMException("full", "QuotaExceededError");
        })
      : null;
    try {
      await saveOnClose();
    } finally {
      spy?.mockRestore();
    }
    expect(read(a)).toBe("a2");
    expect(read(nodepath.join(dir, "Sin título.md"))).toBe("nota nueva");
    expect(read(nodepath.join(dir, "B.md"))).toBe("b");
    expect(st().tabs.every((t) => !t.dirty && t.path !== null)).toBe(true);
  });
});
