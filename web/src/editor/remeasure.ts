// Appearance changes that move line geometry (font, size, line height, heading scales):
// a counter of re-measure effects, drawn on the first line as `data-medida`, changes the
// rendered lines so the view measures every line again.
import { StateEffect, StateField } from "@codemirror/state";
import { Decoration, EditorView } from "@codemirror/view";
import { layoutOnly } from "./structural";

/** The eight variables that change line geometry, in this order. */
export const LAYOUT_VARIABLES = [
  "--editor-font",
  "--editor-font-size",
  "--editor-line-height",
  "--heading-1-scale",
  "--heading-2-scale",
  "--heading-3-scale",
  "--heading-4-scale",
  "--heading-5-scale",
] as const;

export const remeasureEffect = StateEffect.define<null>();

export const remeasureCount = StateField.define<number>({
  create: () => 0,
  update: (n, tr) => n + tr.effects.filter((e) => e.is(remeasureEffect)).length,
});

const marks = [0, 1].map((m) => Decoration.line({ attributes: { "data-medida": String(m) } }));

/** The re-measure counter with its mark on the first line. */
export const remeasureCounter = [
  remeasureCount,
  EditorView.decorations.compute([remeasureCount], (state) => Decoration.set([marks[state.field(remeasureCount) % 2].range(0)])),
];

/**
 * The layout variables as the appearance put them on the root element, joined with "|". Read
 * from the root's own declarations: a computed style here would force the whole window's restyle
 * in the middle of an appearance change instead of once in the next frame.
 */
export function layoutKey(): string {
  const style = document.documentElement.style;
  return LAYOUT_VARIABLES.map((v) => style.getPropertyValue(v).trim()).join("|");
}

/**
 * "editor-appearance-changed": a new layout key re-measures every line (a layout-only
 * transaction); the same key only asks for a measurement. Returns the key now seen.
 */
export function appearanceChanged(view: EditorView, lastKey: string | null): string {
  const key = layoutKey();
  if (key === lastKey) view.requestMeasure();
  else view.dispatch({ effects: remeasureEffect.of(null), annotations: layoutOnly.of(true) });
  return key;
}
