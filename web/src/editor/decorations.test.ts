import { foldEffect } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { headingGutterField, lineDecorations } from "./decorations";
import { coreExtensions } from "./extensions";
import { touchedSince } from "./structure";
import { PillFoldToggle, PillHeader, PillStats } from "./pillWidgets";
import { makeState } from "./testState";

/** What the line pass draws over the whole document: line classes per line and the widgets. */
function drawn(state: EditorState) {
  const { decorations } = lineDecorations(state, [{ from: 0, to: state.doc.length }]);
  const classes: Record<number, string> = {};
  const widgets: unknown[] = [];
  decorations.between(0, state.doc.length, (from, to, d) => {
    const spec = d.spec as { class?: string; widget?: unknown };
    if (spec.widget) widgets.push(spec.widget);
    else if (from === to && spec.class && from === state.doc.lineAt(from).from) classes[state.doc.lineAt(from).number] = spec.class;
  });
  return { classes, widgets };
}

const fold = (s: EditorState, header: number, last: number) =>
  s.update({ effects: foldEffect.of({ from: s.doc.line(header).to, to: s.doc.line(last).to }) }).state;

describe("pill header widgets", () => {
  const doc = ":::pill [ ] Compras\n  - [ ] pan\n  - [x] leche\n  nota\nfuera";
  it("an open pill with a body gets the header widget and the fold toggle, no statistics", () => {
    const { widgets } = drawn(makeState(doc));
    expect(widgets.filter((w) => w instanceof PillStats)).toEqual([]);
    expect(widgets.find((w) => w instanceof PillFoldToggle)).toMatchObject({ headerFrom: 0, from: 19, to: 52, collapsed: false });
    expect(widgets.find((w) => w instanceof PillHeader)).toMatchObject({ collapsed: false, empty: false, titleFrom: 12 });
  });
  it("a collapsed pill counts its body lines and its unchecked and checked tasks", () => {
    const { widgets } = drawn(fold(makeState(doc), 1, 4));
    expect(widgets.find((w) => w instanceof PillStats)).toMatchObject({ lines: 3, emptyChecks: 1, filledChecks: 1 });
    expect(widgets.find((w) => w instanceof PillHeader)).toMatchObject({ collapsed: true });
    expect(widgets.find((w) => w instanceof PillFoldToggle)).toMatchObject({ collapsed: true });
  });
  it.each<[string, string, boolean]>([
    ["an empty title shows the placeholder", ":::pill [ ] \nx|", true],
    ["not while the cursor stands at the title start", ":::pill [ ] |", false],
    ["a title hides it", ":::pill [ ] T|", false],
  ])("%s", (_n, doc, empty) => {
    expect(drawn(makeState(doc)).widgets.find((w) => w instanceof PillHeader)).toMatchObject({ empty });
  });
  it("a header without a body has no toggle", () => {
    expect(drawn(makeState(":::pill [ ] T")).widgets.some((w) => w instanceof PillFoldToggle)).toBe(false);
  });
});

describe("hanging prefixes", () => {
  it("pill body lines hang their prefix like other indented lines; list items in a body hang their marker", () => {
    const { classes } = drawn(makeState(":::pill [ ] T\n  texto largo\n  - item\n    seguido"));
    expect(classes[2]).toContain("cm-leading-indent-line");
    expect(classes[3]).toContain("cm-list-line");
    expect(classes[4]).toContain("cm-leading-indent-line");
  });
});

describe("heading gutter rows", () => {
  it("equal a rebuild after random keys, most of them only moving the rows", () => {
    let seed = 3;
    const r = () => (seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648;
    const KEYS = ["a", " ", "#", "`", "=", "-", "\n", ""];
    const rows = (s: EditorState) => {
      const out: [number, string][] = [];
      for (let it = s.field(headingGutterField).iter(); it.value; it.next()) out.push([s.doc.lineAt(it.from).number, it.value.elementClass]);
      return out;
    };
    let moved = 0;
    for (let round = 0; round < 6; round++) {
      const lines = Array.from({ length: 60 }, (_, i) => (i % 6 === 0 ? "## Título" : i % 11 === 0 ? "```" : `línea ${i}`));
      let s = EditorState.create({ doc: lines.join("\n"), extensions: [coreExtensions([]), headingGutterField] });
      for (let step = 0; step < 60; step++) {
        const line = s.doc.line(1 + Math.floor(r() * s.doc.lines));
        const at = line.from + Math.floor(r() * (line.length + 1));
        const key = KEYS[Math.floor(r() * KEYS.length)];
        const before = s.field(headingGutterField);
        s = s.update({ changes: key ? { from: at, insert: key } : { from: Math.max(0, at - 1), to: at } }).state;
        if (touchedSince(s.doc) && s.field(headingGutterField) !== before) moved++;
        const fresh = EditorState.create({ doc: s.doc.toString(), extensions: [headingGutterField] });
        expect(rows(s), `round ${round}, step ${step}`).toEqual(rows(fresh));
        // Each row on a line start.
        for (let it = s.field(headingGutterField).iter(); it.value; it.next()) expect(s.doc.lineAt(it.from).from).toBe(it.from);
      }
    }
    // Carried over (only moved) on many keys.
    expect(moved).toBeGreaterThan(100);
  });
});
