// Gutter rows of pill headers get their own class, so the look can line them up with the header.
import { RangeSetBuilder } from "@codemirror/state";
import { GutterMarker, gutterLineClass } from "@codemirror/view";
import { pillsOf } from "../structure";

class PillHeaderGutter extends GutterMarker {
  elementClass = "cm-pill-header-gutter";
  eq() {
    return true;
  }
}
const marker = new PillHeaderGutter();

export const pillHeaderGutter = gutterLineClass.compute(["doc"], (state) => {
  const b = new RangeSetBuilder<GutterMarker>();
  for (const pill of pillsOf(state)) b.add(pill.headerFrom, pill.headerFrom, marker);
  return b.finish();
});
