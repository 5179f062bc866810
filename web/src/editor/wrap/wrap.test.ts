import { codeFolding, foldEffect, foldedRanges } from "@codemirror/language";
import { EditorState, Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { clusterBoundaries, safeFoldStart, wrapFoldStart } from "./foldStart";
import { foldInLine, setWrapStarts, wrapStartsField } from "./wrapFolding";
import { pillWrapGutter, wrapClasses } from "./pillWrapGutter";
import { touchedSince } from "../structure";

describe("fold start of a wrapped line", () => {
  it.each([
    ["three clusters back from the row end", "abcdefghij", 8, 0, 5],
    ["blanks at the row end first", "abcdef   ghij", 9, 0, 3],
    ["blanks left after the back-off", "abc defgh", 7, 0, 3],
    ["never at or before the text start", "- abcd", 5, 2, null],
    ["an emoji sequence is one cluster", "ab👩‍👩‍👧cdefg", 12, 0, 2],
    ["a combining mark stays with its letter", "abcde\u0301fgh", 8, 0, 4],
  ])("%s", (_n, text, rowEnd, start, want) => expect(wrapFoldStart(text, rowEnd, start)).toBe(want));

  // Lines split without the segmenter must split as it does; the others go to it.
  it.each([
    ["plain ASCII with a tab", "abc\tdef ghi"],
    ["Spanish, accents precomposed, and signs of Latin-1", "Año, señal: ¿qué? ©®°±«»"],
    ["spacing modifier letters", "ʰʲˈˌ˜"],
    ["a decomposed accent", "cafe\u0301 y ma\u0301s"],
    ["an emoji with a skin tone and a flag", "hola 👋🏽 🇪🇸 fin"],
    ["a joined emoji sequence", "ab👩‍👩‍👧cd"],
    ["a copyright sign made an emoji", "©\ufe0f texto"],
    ["Hangul jamo", "\u1100\u1161\u11a8 y más"],
  ])("cluster boundaries: %s", (_n, text) => {
    const segmenter = new Intl.Segmenter(undefined, { granularity: "grapheme" });
    const want = [...[...segmenter.segment(text)].map((s) => s.index), text.length];
    expect(clusterBoundaries(text)).toEqual(want);
  });

  it.each([
    ["outside every range", 10, [{ from: 2, to: 5 }], 10],
    ["inside a link: to its start", 4, [{ from: 2, to: 8 }], 2],
    ["at a range's end: before it", 8, [{ from: 2, to: 8 }], 2],
    ["at a range's start: stays", 2, [{ from: 2, to: 8 }], 2],
    ["out of nested ranges, repeatedly", 9, [{ from: 6, to: 12 }, { from: 3, to: 6 }], 3],
  ])("safe start %s", (_n, pos, ranges, want) => expect(safeFoldStart(pos, ranges)).toBe(want));
});

describe("wrap starts and folds in a line", () => {
  const doc = Text.of(["primera línea larga", "segunda línea larga", "tercera"]);
  const make = () => EditorState.create({ doc, extensions: [wrapStartsField, codeFolding()] });

  it("finds the fold that starts inside a line, or at its end with includeEnd", () => {
    let s = make();
    s = s.update({ effects: foldEffect.of({ from: 8, to: 19 }) }).state;
    expect(foldInLine(s, s.doc.line(1), false)).toEqual({ from: 8, to: 19 });
    expect(foldInLine(s, s.doc.line(2), false)).toBeNull();
    s = make().update({ effects: foldEffect.of({ from: 19, to: 40 }) }).state;
    expect(foldInLine(s, s.doc.line(1), false)).toBeNull();
    expect(foldInLine(s, s.doc.line(1), true)).toEqual({ from: 19, to: 40 });
    expect(foldedRanges(s).size).toBe(1);
  });
});

describe("pill header wrap classes", () => {
  it("equal a rebuild as keys are typed, folds made and undone and starts measured, mostly only moving", () => {
    let seed = 7;
    const r = () => (seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648;
    const KEYS = ["a", " ", ":", "[", "x", "\n", ""];
    const rows = (set: ReturnType<typeof wrapClasses>, doc: Text) => {
      const out: string[] = [];
      for (let it = set.iter(); it.value; it.next()) out.push(`${doc.lineAt(it.from).number}${it.from === doc.lineAt(it.from).from ? "" : "!"} ${it.value.elementClass}`);
      return out;
    };
    let moved = 0;
    let classes = 0;
    for (let round = 0; round < 6; round++) {
      const lines = Array.from({ length: 40 }, (_, i) => (i % 5 === 0 ? ":::pill [ ] Un título bastante largo que se pliega" : i % 5 === 1 ? "  cuerpo" : `línea ${i}`));
      let s = EditorState.create({ doc: lines.join("\n"), extensions: [wrapStartsField, codeFolding(), pillWrapGutter] });
      for (let step = 0; step < 80; step++) {
        const what = r();
        const line = s.doc.line(1 + Math.floor(r() * s.doc.lines));
        // Starts measured anew on a few long lines.
        const measured = () => {
          const starts = new Map<number, number>();
          for (let n = 1; n <= s.doc.lines; n++) if (s.doc.line(n).length > 20 && r() < 0.5) starts.set(s.doc.line(n).from, s.doc.line(n).from + 12);
          return setWrapStarts.of(starts);
        };
        if (what < 0.15) {
          s = s.update({ effects: measured() }).state;
        } else if (what < 0.25 && line.length > 14) {
          // A title's rest, or (from the line's end) the lines after it.
          const next = s.doc.lines > line.number ? s.doc.line(line.number + 1) : null;
          const range = r() < 0.5 || !next ? { from: line.from + 12, to: line.to } : { from: line.to, to: next.to };
          s = s.update({ effects: foldEffect.of(range) }).state;
        } else if (what < 0.3) {
          // The cursor into a fold opens it.
          s = s.update({ selection: { anchor: line.from + Math.floor(r() * (line.length + 1)) } }).state;
        } else {
          const at = line.from + Math.floor(r() * (line.length + 1));
          const key = KEYS[Math.floor(r() * KEYS.length)];
          // As typed: the cursor after the key (inside a fold it opens it); now and then with starts measured.
          s = s.update({
            changes: key ? { from: at, insert: key } : { from: Math.max(0, at - 1), to: at },
            selection: { anchor: r() < 0.3 ? Math.floor(r() * s.doc.length) : key ? at + key.length : Math.max(0, at - 1) },
            userEvent: key ? "input.type" : "delete.backward",
            effects: what > 0.9 ? [measured()] : [],
          }).state;
          if (touchedSince(s.doc)) moved++;
        }
        const got = rows(s.field(pillWrapGutter), s.doc);
        classes += got.length;
        expect(got, `round ${round}, step ${step}`).toEqual(rows(wrapClasses(s), s.doc));
      }
    }
    expect(moved).toBeGreaterThan(150);
    expect(classes).toBeGreaterThan(500);
  });
});
