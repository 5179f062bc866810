import { codeFolding, foldEffect, foldedRanges } from "@codemirror/language";
import { EditorState, Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { safeFoldStart, wrapFoldStart } from "./foldStart";
import { foldInLine, wrapStartsField } from "./wrapFolding";

describe("fold start of a wrapped line", () => {
  it.each([
    ["three clusters back from the row end", "abcdefghij", 8, 0, 5],
    ["blanks at the row end first", "abcdef   ghij", 9, 0, 3],
    ["blanks left after the back-off", "abc defgh", 7, 0, 3],
    ["never at or before the text start", "- abcd", 5, 2, null],
    ["an emoji sequence is one cluster", "ab👩‍👩‍👧cdefg", 12, 0, 2],
    ["a combining mark stays with its letter", "abcde\u0301fgh", 8, 0, 4],
  ])("%s", (_n, text, rowEnd, start, want) => expect(wrapFoldStart(text, rowEnd, start)).toBe(want));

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
