import { describe, expect, it } from "vitest";
import { invertedEffects, isolateHistory, redo, redoDepth, undo, undoDepth } from "@codemirror/commands";
import { EditorSelection, EditorState, StateEffect, StateField } from "@codemirror/state";
import { editorHistory, editorHistorySlot, rewriteEditorHistory } from "./history";

function typeStep(state: EditorState, text: string): EditorState {
  const end = state.doc.length;
  return state.update({
    changes: { from: end, insert: text },
    selection: EditorSelection.cursor(end + text.length),
    annotations: isolateHistory.of("full"),
    userEvent: "input",
  }).state;
}

function apply(state: EditorState, command: typeof undo): EditorState {
  let next = state;
  command({ state, dispatch: (tr) => (next = tr.state) });
  return next;
}

describe("rewriting an open note's history", () => {
  const moves = [{ from: "/n/b", to: "/n/B2" }];
  let state = EditorState.create({ doc: "# Nota\n", extensions: [editorHistorySlot.of(editorHistory())] });
  state = typeStep(state, "[y](../b/y.md)\n");
  state = typeStep(state, "[z](<../b/z z.md>) [q](../c/q.md)\n");
  state = typeStep(state, "[w](../b/w.md)\n");
  state = apply(state, undo);

  it("rewrites the text, keeps the undo and redo steps, and maps the selection", () => {
    const out = rewriteEditorHistory(state, "/n/a/x.md", "/n/a/x.md", moves);
    expect(out.doc.toString()).toBe("# Nota\n[y](../B2/y.md)\n[z](<../B2/z%20z.md>) [q](../c/q.md)\n");
    expect(out.selection.main.head).toBe(out.doc.length);
    expect([undoDepth(out), redoDepth(out)]).toEqual([2, 1]);
  });

  it("undo walks back through versions whose links point to the new places, and redo still works", () => {
    let s = rewriteEditorHistory(state, "/n/a/x.md", "/n/a/x.md", moves);
    s = apply(s, undo);
    expect(s.doc.toString()).toBe("# Nota\n[y](../B2/y.md)\n");
    s = apply(s, undo);
    expect(s.doc.toString()).toBe("# Nota\n");
    s = apply(apply(apply(s, redo), redo), redo);
    expect(s.doc.toString()).toBe(
      "# Nota\n[y](../B2/y.md)\n[z](<../B2/z%20z.md>) [q](../c/q.md)\n[w](../B2/w.md)\n",
    );
  });

  it("the history goes back to its usual grouping afterwards", () => {
    let s = rewriteEditorHistory(state, "/n/a/x.md", "/n/a/x.md", moves);
    const depth = undoDepth(s);
    for (const ch of "abc") {
      s = s.update({ changes: { from: s.doc.length, insert: ch }, userEvent: "input.type" }).state;
    }
    expect(undoDepth(s)).toBe(depth + 1);
  });

  it("a note saved elsewhere gets its whole history rewritten from the new place", () => {
    const out = rewriteEditorHistory(state, "/n/a/x.md", "/n/a/c/x.md");
    expect(out.doc.toString()).toBe("# Nota\n[y](../../b/y.md)\n[z](<../../b/z%20z.md>) [q](../../c/q.md)\n");
    expect(apply(out, undo).doc.toString()).toBe("# Nota\n[y](../../b/y.md)\n");
  });

  it("leaves the state alone without an old path, or with nothing to do", () => {
    expect(rewriteEditorHistory(state, null, "/n/a/x.md", moves)).toBe(state);
    expect(rewriteEditorHistory(state, "/n/a/x.md", "/n/a/x.md")).toBe(state);
  });

  it("rewrites a state that has no history at all", () => {
    const plain = EditorState.create({ doc: "[y](../b/y.md)", extensions: [editorHistorySlot.of([])] });
    const out = rewriteEditorHistory(plain, "/n/a/x.md", "/n/a/x.md", moves);
    expect(out.doc.toString()).toBe("[y](../B2/y.md)");
    expect(undoDepth(out)).toBe(0);
  });
});

describe("effects recorded with the steps", () => {
  // A position kept by an effect, as the outline levels are kept: it must land where the text went.
  const setMark = StateEffect.define<number>({ map: (value, mapping) => mapping.mapPos(value) });
  const mark = StateField.define<number>({
    create: () => 0,
    update(value, tr) {
      for (const e of tr.effects) if (e.is(setMark)) return e.value;
      return tr.changes.mapPos(value);
    },
  });
  const restoreMark = invertedEffects.of((tr) =>
    tr.effects.filter((e) => e.is(setMark)).map(() => setMark.of(tr.startState.field(mark))),
  );

  it("are mapped through the rewrite of their version", () => {
    let state = EditorState.create({ doc: "x", extensions: [editorHistorySlot.of(editorHistory()), mark, restoreMark] });
    const link = "[y](../b/y.md)";
    state = state.update({
      changes: { from: 1, insert: link },
      effects: setMark.of(1 + link.length),
      annotations: isolateHistory.of("full"),
    }).state;
    state = typeStep(state, " fin");
    const out = rewriteEditorHistory(state, "/n/a/x.md", "/n/a/x.md", [{ from: "/n/b", to: "/n/B2" }]);
    const end = "x[y](../B2/y.md)".length;
    expect(out.doc.toString()).toBe("x[y](../B2/y.md) fin");
    expect(out.field(mark)).toBe(end);
    const back = apply(apply(out, undo), undo);
    expect([back.doc.toString(), back.field(mark)]).toEqual(["x", 0]);
    const again = apply(back, redo);
    expect([again.doc.toString(), again.field(mark)]).toEqual(["x[y](../B2/y.md)", end]);
  });
});
