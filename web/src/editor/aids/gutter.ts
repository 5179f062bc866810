// Gutter rows of pill headers get their own class, so the look can line them up with the header.
import { RangeSetBuilder, StateField, type RangeSet, type Text } from "@codemirror/state";
import { GutterMarker, gutterLineClass } from "@codemirror/view";
import { linesKeptBy, structureOf } from "../structure";

class PillHeaderGutter extends GutterMarker {
  elementClass = "cm-pill-header-gutter";
  eq() {
    return true;
  }
}
const marker = new PillHeaderGutter();

/** A marker at the start of every pill header line. */
export function pillHeaderMarkers(doc: Text): RangeSet<GutterMarker> {
  const b = new RangeSetBuilder<GutterMarker>();
  for (const pill of structureOf(doc).pills) b.add(pill.headerFrom, pill.headerFrom, marker);
  return b.finish();
}

/**
 * An edit that leaves every line's kind as it was (typing inside lines) keeps the pill headers
 * on the same lines: the markers only move with it, instead of being made again for every pill.
 */
export const pillHeaderGutter = StateField.define<RangeSet<GutterMarker>>({
  create: (state) => pillHeaderMarkers(state.doc),
  update(set, tr) {
    if (!tr.docChanged) return set;
    return linesKeptBy(tr) ? set.map(tr.changes) : pillHeaderMarkers(tr.newDoc);
  },
  provide: (f) => gutterLineClass.from(f),
});
