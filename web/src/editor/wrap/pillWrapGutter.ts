// The gutter rows of pill headers whose title wraps: "cm-pill-wrap-closed" while the title's
// rest is folded, "cm-pill-wrap-open" while it can be. The look shows a pill header's fold
// marker only with one of them, and a click on that marker folds the title, never the body.
import { foldedRanges } from "@codemirror/language";
import { RangeSetBuilder, StateField, type EditorState, type RangeSet } from "@codemirror/state";
import { GutterMarker, gutterLineClass, type BlockInfo, type EditorView } from "@codemirror/view";
import { pillAtLine, pillsOf } from "../structure";
import { foldInLine, toggleWrapFold, wrapStartsField } from "./wrapFolding";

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

function wrapClasses(state: EditorState): RangeSet<GutterMarker> {
  const b = new RangeSetBuilder<GutterMarker>();
  const starts = state.field(wrapStartsField, false);
  for (const pill of pillsOf(state)) {
    const line = state.doc.lineAt(pill.headerFrom);
    if (foldInLine(state, line, false)) b.add(line.from, line.from, closed);
    else if (starts?.has(line.from)) b.add(line.from, line.from, open);
  }
  return b.finish();
}

const pillWrapField = StateField.define<RangeSet<GutterMarker>>({
  create: wrapClasses,
  update(value, tr) {
    const changed =
      tr.docChanged ||
      tr.startState.field(wrapStartsField, false) !== tr.state.field(wrapStartsField, false) ||
      foldedRanges(tr.startState) !== foldedRanges(tr.state);
    return changed ? wrapClasses(tr.state) : value;
  },
  provide: (f) => gutterLineClass.from(f),
});

export const pillWrapGutter = pillWrapField;

/** The fold gutter's click on a pill header: its wrapped title folds or unfolds, never its body. */
export function pillHeaderMarkerClick(view: EditorView, block: BlockInfo): boolean {
  const line = view.state.doc.lineAt(block.from);
  if (pillAtLine(view.state, line.number)?.headerLine !== line.number) return false;
  toggleWrapFold(view, line);
  return true;
}
