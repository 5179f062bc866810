import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { layoutFingerprint } from "./layout";
import { saveTab } from "./save";
import { MAIN_RECORD_KEY, mainVaultPath, notesStore, STORAGE_FULL_NOTICE, syncOpenSet, type Tab } from "./store";
import { notesFolderIn, startNotes, type NotesHarness } from "./testing";
import { notesStoreView } from "../mirror/controller";

let h: NotesHarness | null = null;
afterEach(() => {
  vi.useRealTimers();
  h?.done();
  h = null;
});

const st = () => notesStore.getState();
const paths = () => st().tabs.map((t) => t.path && nodepath.basename(t.path));

const folderWith = (files: Record<string, string>) => notesFolderIn(h!, files);

/** A window restarted with unsaved text in A.md (which held "a") and B.md on show. */
function seedDirtyA(dir: string, text: string): void {
  const a = { id: "ta", path: nodepath.join(dir, "A.md"), title: "A.md", content: text, dirty: true, disk: layoutFingerprint("a"), indentLevels: [] };
  const b = { id: "tb", path: nodepath.join(dir, "B.md"), title: "B.md", content: "b", dirty: false, indentLevels: [] };
  window.localStorage.setItem(MAIN_RECORD_KEY, JSON.stringify({ vaultPath: dir, sidebarOpen: true, activeTabId: "tb", tabs: [a, b], layoutsByPath: {} }));
  notesStore.getState().hydrate();
}

function stored(): Record<string, unknown> {
  return JSON.parse(window.localStorage.getItem(MAIN_RECORD_KEY) ?? "null");
}

describe("keeping tabs", () => {
  it("keeps the note on show and the unsaved ones; a reopened note gets its id and levels back", async () => {
    h = startNotes();
    const dir = folderWith({ "A.md": "# A\nuno", "B.md": "be", "C.md": "ce" });
    st().hydrate();
    await st().openPath(nodepath.join(dir, "A.md"));
    const a = st().activeTab()!;
    expect(a.content).toBe("# A\nuno");
    expect(a.disk).toBe(layoutFingerprint("# A\nuno"));
    st().updateIndentLevels(a.id, [{ from: 4, level: 2 }]);
    await st().openPath(nodepath.join(dir, "B.md"));
    expect(paths()).toEqual(["B.md"]);
    await st().openPath(nodepath.join(dir, "A.md"));
    const again = st().activeTab()!;
    expect(again.id).toBe(a.id);
    expect(again.indentLevels).toEqual([{ from: 4, level: 2 }]);
    expect(again.indentModelVersion).toBe(3);

    // Unsaved text stays in the list and in the stored record while another note shows.
    // Its write fails when C opens (the note on show is saved first), so A keeps unsaved text.
    h.fake.override("plugin:fs|write_text_file", () => {
      throw "Permission denied (os error 13)";
    });
    st().updateContent(again.id, "# A\nuno cambiado");
    await st().openPath(nodepath.join(dir, "C.md"));
    expect(paths()).toEqual(["A.md", "C.md"]);
    expect((stored().tabs as Tab[]).map((t) => nodepath.basename(t.path!))).toEqual(["A.md", "C.md"]);
    expect(h.notices).toContain("No se pudo guardar «A». Lo que escribiste sigue a salvo en esta computadora y se vuelve a intentar solo.");
  });

  it("a reopened note whose text changed on disk loses its levels", async () => {
    h = startNotes();
    const dir = folderWith({ "A.md": "uno\ndos", "B.md": "" });
    st().hydrate();
    await st().openPath(nodepath.join(dir, "A.md"));
    st().updateIndentLevels(st().activeTabId!, [{ from: 4, level: 1 }]);
    await st().openPath(nodepath.join(dir, "B.md"));
    nodefs.writeFileSync(nodepath.join(dir, "A.md"), "otro texto");
    await st().openPath(nodepath.join(dir, "A.md"));
    expect(st().activeTab()).toMatchObject({ content: "otro texto", indentLevels: [], indentModelVersion: 2 });
  });

  it("opens CRLF notes with plain line breaks", async () => {
    h = startNotes();
    const dir = folderWith({ "W.md": "uno\r\ndos\r\n" });
    st().hydrate();
    await st().openPath(nodepath.join(dir, "W.md"));
    expect(st().activeTab()!.content).toBe("uno\ndos\n");
    expect(st().activeTab()!.disk).toBe(layoutFingerprint("uno\ndos\n"));
  });
});

describe("opening", () => {
  it("only the latest of two overlapping opens ends on show", async () => {
    h = startNotes();
    const dir = folderWith({ "A.md": "a", "B.md": "b" });
    st().hydrate();
    let releaseA!: () => void;
    h.fake.override("editor_ventana_reclamar", (args) =>
      String(args.ruta).endsWith("A.md") ? new Promise((r) => (releaseA = () => r("aqui"))) : "aqui",
    );
    const first = st().openPath(nodepath.join(dir, "A.md"));
    await vi.waitFor(() => expect(releaseA).toBeTypeOf("function"));
    await st().openPath(nodepath.join(dir, "B.md"));
    releaseA();
    await first;
    expect(paths()).toEqual(["B.md"]);
    expect(st().activeTab()!.content).toBe("b");
  });

  it("newNote overtaken by an open gives null", async () => {
    h = startNotes();
    const dir = folderWith({ "A.md": "a" });
    st().hydrate();
    const made = st().newNote("x");
    await st().openPath(nodepath.join(dir, "A.md"));
    expect(await made).toBeNull();
    expect(paths()).toEqual(["A.md"]);
  });

  it.each([
    ["otra", []],
    ["falta", ["No encontré «Ida». Puede que la hayan movido o borrado; la nota que tenías abierta sigue igual."]],
  ])("a claim answered %s leaves the note on show", async (answer, notices) => {
    h = startNotes();
    const dir = folderWith({ "Ida.md": "x" });
    st().hydrate();
    const before = st().activeTabId;
    h.fake.override("editor_ventana_reclamar", () => answer);
    await st().openPath(nodepath.join(dir, "Ida.md"));
    expect(st().activeTabId).toBe(before);
    expect(paths()).toEqual([null]);
    expect(h.notices).toEqual(notices);
  });

  it("refuses a file that is not text and says how to open it", async () => {
    h = startNotes();
    const dir = folderWith({});
    nodefs.writeFileSync(nodepath.join(dir, "foto.md"), Buffer.from([0xff, 0xd8, 0xff]));
    st().hydrate();
    await st().openPath(nodepath.join(dir, "foto.md"));
    expect(paths()).toEqual([null]);
    expect(h.notices).toEqual([
      "«foto.md» no está en un formato de texto que Tarvo Kelmot lea, así que no se abrió y quedó como estaba. Para verlo, en el gestor de archivos hacé clic derecho sobre el archivo, elegí «Abrir con» y otra app.",
    ]);
  });
});

describe("hydrate", () => {
  const tab = (o: Record<string, unknown>) => ({ id: "t1", path: "/n/A.md", title: "A.md", content: "a", dirty: false, indentLevels: [], ...o });
  it.each([
    ["no record", null, { tabs: 1, title: "Sin título", active: 0 }],
    ["unreadable JSON", "{no", { tabs: 1, title: "Sin título", active: 0 }],
    ["no tabs", JSON.stringify({ vaultPath: "/n", tabs: [] }), { tabs: 1, title: "Sin título", vault: "/n" }],
    [
      "unknown active id shows the first tab",
      JSON.stringify({ vaultPath: "/n", sidebarOpen: false, activeTabId: "zz", tabs: [tab({ dirty: true }), tab({ id: "t2", path: "/n/B.md", title: "B.md", dirty: true })] }),
      { tabs: 2, title: "A.md", active: 0, vault: "/n", sidebar: false },
    ],
  ])("%s", (_n, raw, want) => {
    h = startNotes();
    if (raw !== null) window.localStorage.setItem(MAIN_RECORD_KEY, raw);
    st().hydrate();
    expect(st().tabs).toHaveLength(want.tabs);
    expect(st().activeTab()!.title).toBe(want.title);
    if ("vault" in want) expect(st().vaultPath).toBe(want.vault);
    if ("sidebar" in want) expect(st().sidebarOpen).toBe(want.sidebar);
  });

  it("reads each field leniently and filters stored layouts", () => {
    h = startNotes();
    window.localStorage.setItem(
      MAIN_RECORD_KEY,
      JSON.stringify({
        activeTabId: "t1",
        tabs: [
          { id: "t1", path: "/n/A.md", content: "limpio", dirty: false, indentLevels: [{ from: 0, level: 1 }, { from: 1.5, level: 1 }], indentModelVersion: 7 },
          { path: "/n/B.md", title: 5, content: "sucio", dirty: true, folder: "", indentModelVersion: 2 },
        ],
        layoutsByPath: {
          "/n/A.md": { fingerprint: "6:x", indentLevels: [{ from: 0, level: 2 }, { from: "0", level: 1 }], version: 3 },
          "/n/B.md": { fingerprint: 3, indentLevels: [] },
          "/n/C.md": { fingerprint: "1:y", indentLevels: [], version: 2 },
        },
      }),
    );
    st().hydrate();
    const [a, b] = st().tabs;
    expect(a).toEqual({ id: "t1", path: "/n/A.md", title: "A.md", content: "limpio", dirty: false, disk: layoutFingerprint("limpio"), indentLevels: [{ from: 0, level: 1 }] });
    expect(b.id).toBeTruthy();
    expect(b).toMatchObject({ title: "B.md", dirty: true, indentModelVersion: 2 });
    expect(b.disk).toBeUndefined();
    expect(b.folder).toBeUndefined();
    expect(st().layoutsByPath).toEqual({
      "/n/A.md": { fingerprint: "6:x", indentLevels: [{ from: 0, level: 2 }], version: 3 },
      "/n/C.md": { fingerprint: "1:y", indentLevels: [] },
    });
  });

  it("a folder window always has its own folder and ignores setVault", () => {
    h = startNotes({ label: "carpeta-1", carpeta: "/x/Proyecto" });
    window.localStorage.setItem("tarvo_editor_ventana_carpeta:/x/Proyecto", JSON.stringify({ vaultPath: "/otra", sidebarOpen: false, tabs: [] }));
    window.localStorage.setItem(MAIN_RECORD_KEY, JSON.stringify({ vaultPath: "/principal" }));
    st().hydrate();
    expect(st().vaultPath).toBe("/x/Proyecto");
    expect(st().sidebarOpen).toBe(true);
    st().setVault("/y");
    expect(st().vaultPath).toBe("/x/Proyecto");
    expect(mainVaultPath()).toBe("/principal");
  });
});

describe("persisting", () => {
  it("writes the record in its key order, without failed flags", () => {
    h = startNotes();
    st().hydrate();
    const id = st().activeTabId!;
    notesStore.setState((s) => ({ tabs: s.tabs.map((t) => ({ ...t, failed: true })) }));
    expect(st().persist()).toBe(true);
    const r = stored();
    expect(Object.keys(r)).toEqual(["vaultPath", "sidebarOpen", "activeTabId", "tabs", "layoutsByPath"]);
    expect((r.tabs as Record<string, unknown>[])[0]).toEqual({ id, path: null, title: "Sin título", content: "", dirty: false, indentLevels: [], indentModelVersion: 3 });
    expect(Object.keys((r.tabs as Record<string, unknown>[])[0])).toEqual(["id", "path", "title", "content", "dirty", "indentLevels", "indentModelVersion"]);
  });

  it("says false when the storage is full, and keeps the change in the window", () => {
    h = startNotes();
    st().hydrate();
    const spy = vi.spyOn(window.localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    try {
      st().updateContent(st().activeTabId!, "texto");
      expect(st().persist()).toBe(false);
      expect(st().activeTab()!.content).toBe("texto");
    } finally {
      spy.mockRestore();
    }
  });

  /** Local storage that refuses a record longer than `limit` characters, as a full one does. */
  function storageHolding(limit: number) {
    const setItem = Storage.prototype.setItem;
    return vi.spyOn(window.localStorage, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
      if (value.length > limit) throw new DOMException("full", "QuotaExceededError");
      setItem.call(window.localStorage, key, value);
    });
  }

  it("a record too big for the storage keeps the unsaved texts and leaves out those in their files, which come back at start", async () => {
    h = startNotes();
    const big = "長い".repeat(50_000);
    const dir = folderWith({ "Grande.md": big, "B.md": "b" });
    st().hydrate();
    await st().openPath(nodepath.join(dir, "B.md"));
    h.fake.override("plugin:fs|write_text_file", () => {
      throw "No space left on device (os error 28)";
    });
    st().updateContent(st().activeTabId!, "b sin guardar");
    await st().openPath(nodepath.join(dir, "Grande.md"));
    expect(paths()).toEqual(["B.md", "Grande.md"]);
    const spy = storageHolding(50_000);
    try {
      expect(st().persist()).toBe(true);
      const tabs = stored().tabs as Tab[];
      expect(tabs.map((t) => [nodepath.basename(t.path!), t.content])).toEqual([["B.md", "b sin guardar"], ["Grande.md", ""]]);
      expect(h.notices.filter((n) => n.startsWith("No hay lugar"))).toEqual([]);
      // A start from that record reads the note on show back from its file.
      st().hydrate();
      await st().refreshFromDisk();
      expect(st().activeTab()!.content).toBe(big);
      expect(st().tabs.find((t) => t.path!.endsWith("B.md"))!.content).toBe("b sin guardar");
    } finally {
      spy.mockRestore();
    }
  });

  it("when even the slim record is refused, the user is told once that unsaved text is not safe", async () => {
    h = startNotes();
    st().hydrate();
    const spy = storageHolding(10);
    try {
      st().updateContent(st().activeTabId!, "texto sin carpeta");
      expect(st().persist()).toBe(false);
      expect(st().persist()).toBe(false);
      expect(h.notices).toEqual([STORAGE_FULL_NOTICE]);
    } finally {
      spy.mockRestore();
    }
  });

  it("text edits store the record 400 ms after the last edit", async () => {
    h = startNotes({ desktop: false });
    vi.useFakeTimers();
    st().hydrate();
    const id = st().activeTabId!;
    const spy = vi.spyOn(window.localStorage, "setItem");
    for (let i = 0; i < 5; i++) {
      st().updateContent(id, "x".repeat(i + 1));
      await vi.advanceTimersByTimeAsync(300);
    }
    expect(spy).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(spy).toHaveBeenCalledTimes(1);
    spy.mockRestore();
    expect((stored().tabs as Tab[])[0].content).toBe("xxxxx");
  });

  it("after a burst of edits the stored layout fingerprints the stored text and carries the last levels", async () => {
    h = startNotes({ desktop: false });
    vi.useFakeTimers();
    const path = "/n/A.md";
    const tab = { id: "ta", path, title: "A.md", content: "# A\nuno", dirty: false, disk: layoutFingerprint("# A\nuno"), indentLevels: [] };
    window.localStorage.setItem(MAIN_RECORD_KEY, JSON.stringify({ vaultPath: "/n", sidebarOpen: true, activeTabId: "ta", tabs: [tab], layoutsByPath: {} }));
    st().hydrate();
    // As the editor pushes a keystroke: the text, then the levels it moved.
    let text = "# A\nuno";
    for (const ch of "xyz\nw") {
      text = `# A\n${ch}${text.slice(4)}`;
      st().updateContent("ta", text);
      st().updateIndentLevels("ta", [{ from: 4, level: text.length % 4 }]);
      await vi.advanceTimersByTimeAsync(50);
    }
    st().updateContent("ta", text + "!");
    await vi.advanceTimersByTimeAsync(400);
    const r = stored();
    const storedText = (r.tabs as Tab[])[0].content;
    expect(storedText).toBe(text + "!");
    const rec = (r.layoutsByPath as Record<string, Record<string, unknown>>)[path];
    expect(Object.keys(rec)).toEqual(["fingerprint", "indentLevels", "version"]);
    expect(rec).toEqual({ fingerprint: layoutFingerprint(storedText), indentLevels: [{ from: 4, level: text.length % 4 }], version: 3 });
    expect(st().layoutsByPath[path].fingerprint).toBe(layoutFingerprint(storedText));
  });
});

describe("notes held by another window", () => {
  it("detaches unsaved tabs and removes clean ones, with the two notices", async () => {
    h = startNotes();
    const dir = folderWith({ "A.md": "a", "B.md": "b" });
    seedDirtyA(dir, "a con cambios");
    const both = [nodepath.join(dir, "A.md"), nodepath.join(dir, "B.md")];
    h.fake.override("editor_ventana_abiertas", () => both);
    const stop = syncOpenSet();
    await vi.waitFor(() => expect(h!.notices).toHaveLength(2));
    stop();
    expect(h.notices).toEqual([
      "«A» ya está abierta en otra ventana de Tarvo Kelmot, que sigue con ese archivo. Lo que tenías sin guardar aquí queda en una nota nueva al lado, «A (versión de esta ventana)».",
      "«B» ya está abierta en otra ventana de Tarvo Kelmot: se sigue editando allá.",
    ]);
    const [detached, fresh] = st().tabs;
    expect(detached).toMatchObject({ path: null, title: "A (versión de esta ventana)", folder: dir, dirty: true, content: "a con cambios" });
    expect(fresh).toMatchObject({ path: null, title: "Sin título", content: "" });
    expect(st().activeTabId).toBe(fresh.id);
    // The detached note is written beside the original, which stays as it was.
    await saveTab(detached.id);
    expect(nodefs.readFileSync(nodepath.join(dir, "A (versión de esta ventana).md"), "utf8")).toBe("a con cambios");
    expect(nodefs.readFileSync(nodepath.join(dir, "A.md"), "utf8")).toBe("a");
  });
});

describe("reading back from disk", () => {
  it("a clean tab takes the new text; a dirty one whose file changed keeps both versions", async () => {
    h = startNotes();
    const dir = folderWith({ "A.md": "a", "B.md": "b" });
    seedDirtyA(dir, "a mía");
    nodefs.writeFileSync(nodepath.join(dir, "A.md"), "a de afuera");
    nodefs.writeFileSync(nodepath.join(dir, "B.md"), "b de afuera");
    await st().refreshFromDisk();
    expect(st().activeTab()).toMatchObject({ content: "b de afuera", dirty: false, disk: layoutFingerprint("b de afuera") });
    expect(nodefs.readFileSync(nodepath.join(dir, "A.md"), "utf8")).toBe("a mía");
    expect(nodefs.readFileSync(nodepath.join(dir, "A (versión de afuera).md"), "utf8")).toBe("a de afuera");
  });

  it("the mirror's write replaces a clean tab's text; the layout of the old text waits for it to come back", async () => {
    h = startNotes();
    const dir = folderWith({ "A.md": "a" });
    const path = nodepath.join(dir, "A.md");
    st().hydrate();
    await st().openPath(path);
    st().updateIndentLevels(st().activeTabId!, [{ from: 0, level: 1 }]);
    st().diskChanged(path, "nuevo\r\ntexto");
    expect(st().activeTab()).toMatchObject({ content: "nuevo\ntexto", indentLevels: [], indentModelVersion: 2 });
    expect(st().layoutsByPath[path].fingerprint).toBe(layoutFingerprint("a"));
    st().diskChanged(path, "a");
    expect(st().activeTab()).toMatchObject({ content: "a", indentLevels: [{ from: 0, level: 1 }], indentModelVersion: 3 });
  });

  it("the mirror controller's view of the store reaches the clean tab", async () => {
    h = startNotes();
    const dir = folderWith({ "A.md": "a" });
    const path = nodepath.join(dir, "A.md");
    st().hydrate();
    await st().openPath(path);
    const seen: string[] = [];
    const stop = notesStoreView.subscribe(() => seen.push(notesStoreView.getState().tabs[0]?.path ?? ""));
    notesStoreView.diskChanged(path, "desde la nube");
    stop();
    expect(st().activeTab()).toMatchObject({ content: "desde la nube", dirty: false });
    expect(seen).toContain(path);
  });

  it("a note rewritten outside and then restored keeps its hand-set levels", async () => {
    h = startNotes();
    const dir = folderWith({ "A.md": "uno\ndos" });
    const path = nodepath.join(dir, "A.md");
    st().hydrate();
    await st().openPath(path);
    st().updateIndentLevels(st().activeTabId!, [{ from: 4, level: 3 }]);
    nodefs.writeFileSync(path, "otro texto");
    await st().refreshFromDisk();
    expect(st().activeTab()).toMatchObject({ content: "otro texto", indentLevels: [], indentModelVersion: 2 });
    nodefs.writeFileSync(path, "uno\ndos");
    await st().refreshFromDisk();
    expect(st().activeTab()).toMatchObject({ content: "uno\ndos", indentLevels: [{ from: 4, level: 3 }], indentModelVersion: 3 });
  });
});
