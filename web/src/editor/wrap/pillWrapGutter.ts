// The gutter rows of pill headers whose title wraps: "cm-pill-wrap-closed" while the title's
// rest is folded, "cm-pill-wrap-open" while it can be. The look shows a pill header's fold
// marker only with one of them, and a click on that marker folds the title, never the body.
import { foldedRanges, foldEffect, unfoldEffect } from "@codemirror/language";
import { RangeSetBuilder, StateField, type EditorState, type Line, type RangeSet, type Transaction } from "@codemirror/state";
import { GutterMarker, gutterLineClass, type BlockInfo, type EditorView } from "@codemirror/view";
import { LINE_PILL_HEADER, linesKeptBy, pillAtLine, pillsOf, structureOf } from "../structure";
import { foldInLine, measuresWrapStarts, toggleWrapFold, wrapStartsField } from "./wrapFolding";

class WrapClass extends GutterMarker {
  constructor(readonly elementClass: string) {
    super();
  }
  eq(o: WrapClass) {
    return o.elementClass === this.elementClass;
  }
}
const closed = new WrapClass("cm-pill-wrap-closed");
const open = new WrapClass("cm-pill-wrap-open");

/** The class of a pill header line, or null. */
function classOf(state: EditorState, line: Line): WrapClass | null {
  if (foldInLine(state, line, false)) return closed;
  return state.field(wrapStartsField, false)?.has(line.from) ? open : null;
}

/** The classes of every pill header, read whole. */
export function wrapClasses(state: EditorState): RangeSet<GutterMarker> {
  const b = new RangeSetBuilder<GutterMarker>();
  for (const pill of pillsOf(state)) {
    const line = state.doc.lineAt(pill.headerFrom);
    const cls = classOf(state, line);
    if (cls) b.add(line.from, line.from, cls);
  }
  return b.finish();
}

/**
 * The lines an edit touched, when it leaves every other pill header's class as it was: it kept
 * every line's kind, measured no wrap starts and neither added nor took away a fold (the wrap
 * starts and folds of other lines only move with it). Else null.
 */
function typedLines(tr: Transaction): number[] | null {
  if (measuresWrapStarts(tr) || tr.effects.some((e) => e.is(foldEffect) || e.is(unfoldEffect))) return null;
  if (foldedRanges(tr.startState).size !== foldedRanges(tr.state).size) return null;
  return linesKeptBy(tr) ?? null;
}

export const pillWrapGutter = StateField.define<RangeSet<GutterMarker>>({
  create: wrapClasses,
  update(value, tr) {
    const changed =
      tr.docChanged ||
      tr.startState.field(wrapStartsField, false) !== tr.state.field(wrapStartsField, false) ||
      foldedRanges(tr.startState) !== foldedRanges(tr.state);
    if (!changed) return value;
    const lines = tr.docChanged ? typedLines(tr) : null;
    if (!lines) return wrapClasses(tr.state);
    // Typing inside lines: the classes move, and only the typed pill headers are asked again.
    let out = value.map(tr.changes);
    const kind = structureOf(tr.newDoc).kind;
    for (const n of lines) {
      if (kind[n] !== LINE_PILL_HEADER) continue;
      const line = tr.newDoc.line(n);
      const cls = classOf(tr.state, line);
      out = out.update({ filter: () => false, filterFrom: line.from, filterTo: line.from, add: cls ? [cls.range(line.from)] : [] });
    }
    return out;
  },
  provide: (f) => gutterLineClass.from(f),
});

/** The fold gutter's click on a pill header: its wrapped title folds or unfolds, never its body. */
export function pillHeaderMarkerClick(view: EditorView, block: BlockInfo): boolean {
  const line = view.state.doc.lineAt(block.from);
  if (pillAtLine(view.state, line.number)?.headerLine !== line.number) return false;
  toggleWrapFold(view, line);
  return true;
}
