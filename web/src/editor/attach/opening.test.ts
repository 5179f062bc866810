import { EditorState, Transaction } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import type { DecorationSet } from "@codemirror/view";
import { describe, expect, it } from "vitest";
import { completeLinks, isPartial, linkScanField, linksAfterOpening, OPENING_STRETCH, OPENING_WHOLE_SCAN } from "../aids/linkScan";
import { fileLinkWidgets, linkWidgetsOf } from "./fileLinks";

// A long note with links of every kind, a code span and a fence around the first stretch's end.
function longNote(): string {
  const blocks = [
    "Un párrafo con [enlace](nota.md) y [archivo](Larga_files/a%20b.pdf \"tarvo-kelmot:archivo\") al final",
    "- item con [otra](../otra.md)\n- y `[no](es.md)` un enlace",
    "```\n[tampoco](x.md)\n```",
    "texto largo sin nada más que palabras y palabras",
    "[externo](https://tarvo.cr) y [sección](#arriba)",
  ];
  const out: string[] = [];
  for (let i = 0, length = 0; length < OPENING_WHOLE_SCAN + 50_000; i++) {
    out.push(blocks[i % blocks.length].replace("nota.md", `nota${i}.md`));
    length += out[i].length + 2;
  }
  return out.join("\n\n");
}

const ranges = (set: DecorationSet) => {
  const out: [number, number][] = [];
  for (let it = set.iter(); it.value; it.next()) out.push([it.from, it.to]);
  return out;
};
const whole = (state: EditorState) => linkWidgetsOf(state).map((w) => [w.state.from, w.state.to]);

describe("opening a long note", () => {
  const create = () => EditorState.create({ doc: longNote(), extensions: [linkScanField, fileLinkWidgets] });

  it("starts with the widgets of the first stretch, the same as reading the whole note gives there", () => {
    const state = create();
    const set = state.field(fileLinkWidgets);
    expect(isPartial(set)).toBe(true);
    const first = ranges(set);
    const all = whole(state);
    expect(first.length).toBeGreaterThan(100);
    expect(first.length).toBeLessThan(all.length);
    expect(first).toEqual(all.slice(0, first.length));
    // The stretch ends at a blank line after its length: every widget before that is there.
    expect(all[first.length][0]).toBeGreaterThan(OPENING_STRETCH);
  });

  it("gets every widget once the rest is read, or after an edit", () => {
    const state = create();
    const done = state.update({ effects: completeLinks.of(null), annotations: Transaction.addToHistory.of(false) }).state;
    expect(isPartial(done.field(fileLinkWidgets))).toBe(false);
    expect(ranges(done.field(fileLinkWidgets))).toEqual(whole(done));
    const edited = state.update({ changes: { from: 10, insert: "[nuevo](n.md) " } }).state;
    expect(isPartial(edited.field(fileLinkWidgets))).toBe(false);
    expect(ranges(edited.field(fileLinkWidgets))).toEqual(whole(edited));
    // Read once, a further plain edit only moves them.
    const words = done.update({ changes: { from: done.doc.length - 3, insert: "x" } }).state;
    expect(ranges(words.field(fileLinkWidgets))).toEqual(whole(words));
  });

  it("typing words before the rest is read reads it all", () => {
    const state = create();
    const line = [...Array(state.doc.lines).keys()].map((i) => state.doc.line(i + 1)).find((l) => l.text.startsWith("texto largo"))!;
    const typed = state.update({ changes: { from: line.from + 8, insert: "más " } }).state;
    expect(isPartial(typed.field(fileLinkWidgets))).toBe(false);
    expect(ranges(typed.field(fileLinkWidgets))).toEqual(whole(typed));
  });

  it("a short note is read whole at once", () => {
    const state = EditorState.create({ doc: "a [b](c.md)\n\n".repeat(100), extensions: [linkScanField, fileLinkWidgets] });
    expect(isPartial(state.field(fileLinkWidgets))).toBe(false);
    expect(ranges(state.field(fileLinkWidgets))).toEqual(whole(state));
  });

  it("an editor showing the note reads the rest once it has drawn it", async () => {
    const view = new EditorView({ doc: longNote(), extensions: [linkScanField, fileLinkWidgets, linksAfterOpening], parent: document.body });
    try {
      expect(isPartial(view.state.field(fileLinkWidgets))).toBe(true);
      await expect.poll(() => isPartial(view.state.field(fileLinkWidgets)), { timeout: 3000 }).toBe(false);
      expect(ranges(view.state.field(fileLinkWidgets))).toEqual(whole(view.state));
      expect(view.state.doc.length).toBeGreaterThan(OPENING_WHOLE_SCAN);
    } finally {
      view.destroy();
    }
  });
});
