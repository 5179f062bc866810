import { describe, expect, it } from "vitest";
import { isolateHistory, redo, redoDepth, undo, undoDepth } from "@codemirror/commands";
import { EditorSelection, EditorState } from "@codemirror/state";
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
