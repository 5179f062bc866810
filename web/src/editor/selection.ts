// The drawn selection: each selected line is marked from its text start, so indentation
// and hidden prefixes never show as selected. Only the visible lines are marked.
import type { EditorState, Range } from "@codemirror/state";
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from "@codemirror/view";
import { textStart } from "./outline";

const selectedText = Decoration.mark({ class: "cm-text-selection" });

export function selectionMarks(state: EditorState, visible: readonly { from: number; to: number }[]): DecorationSet {
  const out: Range<Decoration>[] = [];
  const doc = state.doc;
  for (const r of state.selection.ranges) {
    if (r.empty) continue;
    for (const v of visible) {
      const from = Math.max(r.from, v.from);
      const to = Math.min(r.to, v.to);
      if (from > to) continue;
      for (let n = doc.lineAt(from).number, end = doc.lineAt(to).number; n <= end; n++) {
        const line = doc.line(n);
        const a = Math.max(r.from, textStart(state, n));
        const b = Math.min(r.to, line.to);
        if (b > a) out.push(selectedText.range(a, b));
      }
    }
  }
  return Decoration.set(out, true);
}

export const drawnSelectionMarks = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = selectionMarks(view.state, view.visibleRanges);
    }
    update(u: ViewUpdate) {
      if (u.selectionSet || u.docChanged || u.viewportChanged) this.decorations = selectionMarks(u.state, u.view.visibleRanges);
    }
  },
  { decorations: (p) => p.decorations },
);
