import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { undo } from "@codemirror/commands";
import { afterEach, describe, expect, it } from "vitest";
import { notesStore } from "../../notes";
import { notesFolderIn, startNotes, type NotesHarness } from "../../notes/testing";
import { coreExtensions } from "../extensions";
import { attachmentsSection } from "../attach/section";
import { applyDrop, DROP_MESSAGES, spaceBefore, type DropFile, type DropMode, type DropRecord } from "./applyDrop";
import type { ReadResult } from "./readers";

let h: NotesHarness;
let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
  h.done();
});

const dropped = (name: string, text: string): DropFile => {
  const data = new TextEncoder().encode(text);
  return { name, type: "text/plain", size: data.length, arrayBuffer: async () => data.slice().buffer };
};

/** A note on disk shown in a live editor, with a drop at `position`. */
function setUp(content: string, position: number, files: DropFile[]): { drop: DropRecord; note: string; folder: string } {
  h = startNotes();
  const dir = notesFolderIn(h, { "Nota.md": content });
  const note = nodepath.join(dir, "Nota.md");
  notesStore.setState({
    tabs: [{ id: "t1", path: note, title: "Nota", content, dirty: false, indentLevels: [], indentModelVersion: 3 } as never],
    activeTabId: "t1",
    vaultPath: dir,
  });
  const parent = document.createElement("div");
  document.body.append(parent);
  view = new EditorView({ state: EditorState.create({ doc: content, extensions: [coreExtensions([]), attachmentsSection] }), parent });
  return { drop: { view, doc: view.state.doc, tabId: "t1", path: note, position, files }, note, folder: nodepath.join(dir, "Nota_files") };
}

const texts = (...t: string[]): ReadResult[] => t.map((text) => ({ kind: "text", text }));

describe("applyDrop", () => {
  it.each([
    ["content", "a!b", 2, "a!uno\ndosb"],
    ["inline", "mirá!", 5, 'mirá! [a&#95;b.txt](Nota_files/a_b.txt "tarvo-kelmot:archivo") [c.txt](Nota_files/c.txt "tarvo-kelmot:archivo")'],
  ] as [DropMode, string, number, string][])("%s at a point after an exclamation mark", async (mode, content, at, after) => {
    const { drop } = setUp(content, at, [dropped("a_b.txt", "uno"), dropped("c.txt", "dos")]);
    await applyDrop(drop, mode, texts("uno", "dos"));
    expect(view!.state.doc.toString()).toBe(after);
  });

  it("section mode keeps the rows there and adds the new ones in drop order, announcing the copies", async () => {
    const content = "Hola\n\n<!-- tarvo-kelmot:adjuntos -->\n**Adjuntos**\n\n- [x.pdf](Nota_files/x.pdf) · 1 bytes";
    const { drop, folder } = setUp(content, 4, [dropped("b.txt", "bb"), dropped("a.txt", "a")]);
    await applyDrop(drop, "section", texts("bb", "a"));
    expect(view!.state.doc.toString()).toBe(content + "\n- [b.txt](Nota_files/b.txt) · 2 bytes\n- [a.txt](Nota_files/a.txt) · 1 bytes");
    expect(nodefs.readdirSync(folder).sort()).toEqual(["a.txt", "b.txt"]);
    expect(h.changes).toEqual([
      { kind: "changed", path: nodepath.join(folder, "b.txt") },
      { kind: "changed", path: nodepath.join(folder, "a.txt") },
    ]);
  });

  it.each(["inline", "section"] as DropMode[])("%s: when the second copy fails, the first is removed and the note is unchanged", async (mode) => {
    const { drop, folder } = setUp("texto", 5, [dropped("uno.txt", "1"), dropped("dos.txt", "2")]);
    const original = h.fake.invoke.bind(h.fake);
    const failing = async (args: Record<string, unknown>, label: string): Promise<unknown> => {
      if (String(args.path).endsWith("dos.txt")) throw "No space left on device (os error 28)";
      h.fake.override("plugin:fs|write_file", undefined as never);
      try {
        return await original(label, "plugin:fs|write_file", args);
      } finally {
        h.fake.override("plugin:fs|write_file", failing);
      }
    };
    h.fake.override("plugin:fs|write_file", failing);
    await expect(applyDrop(drop, mode, texts("1", "2"))).rejects.toBeTruthy();
    expect(view!.state.doc.toString()).toBe("texto");
    expect(nodefs.existsSync(folder) ? nodefs.readdirSync(folder) : []).toEqual([]);
    expect(h.changes).toEqual([]);
  });

  it("a note that changed while the files were copied is not edited, and the copies go", async () => {
    const { drop, folder } = setUp("texto", 5, [dropped("uno.txt", "1")]);
    const original = h.fake.invoke.bind(h.fake);
    h.fake.override("plugin:fs|write_file", async (args, label) => {
      view!.dispatch({ changes: { from: 0, insert: "x" } });
      h.fake.override("plugin:fs|write_file", undefined as never);
      return original(label, "plugin:fs|write_file", args);
    });
    await expect(applyDrop(drop, "inline", texts("1"))).rejects.toThrow(DROP_MESSAGES.invalid);
    expect(view!.state.doc.toString()).toBe("xtexto");
    expect(nodefs.readdirSync(folder)).toEqual([]);
  });

  it("a drop on a note that is no longer on show fails before anything happens", async () => {
    const { drop } = setUp("texto", 0, [dropped("uno.txt", "1")]);
    notesStore.setState({ kelmotOpen: true });
    await expect(applyDrop(drop, "content", texts("1"))).rejects.toThrow(DROP_MESSAGES.invalid);
    expect(view!.state.doc.toString()).toBe("texto");
  });

  it("is an undo step of its own", async () => {
    const { drop } = setUp("ab", 1, []);
    view!.dispatch({ changes: { from: 2, insert: "c" }, userEvent: "input.type" });
    await applyDrop({ ...drop, doc: view!.state.doc }, "content", texts("X"));
    view!.dispatch({ changes: { from: 4, insert: "d" }, userEvent: "input.type" });
    expect(view!.state.doc.toString()).toBe("aXbcd");
    undo(view!);
    expect(view!.state.doc.toString()).toBe("aXbc");
    undo(view!);
    expect(view!.state.doc.toString()).toBe("abc");
  });
});

describe("spaceBefore", () => {
  it.each([
    ["hola!", ""],
    ["hola!|", " "],
    ["a\\|", " "],
    ["a\\\\|", ""],
    ["x\n|", ""],
  ])("%j", (notation, space) => {
    const at = notation.indexOf("|");
    const doc = EditorState.create({ doc: notation.replace("|", "") }).doc;
    expect(spaceBefore(doc, at < 0 ? doc.length - 1 : at)).toBe(space);
  });
});
