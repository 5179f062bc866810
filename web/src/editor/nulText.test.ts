import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { noNulCharacters } from "./nulText";

describe("NUL characters in a note's text", () => {
  it.each([
    ["a paste with two", { from: 1, insert: "x\0y\n\0z" }, "ax\uFFFDy\n\uFFFDzb"],
    ["a replacement", { from: 0, to: 2, insert: "\0" }, "\uFFFD"],
    ["none", { from: 2, insert: "\ttab" }, "ab\ttab"],
  ])("become the replacement character: %s", (_n, changes, doc) => {
    const state = EditorState.create({ doc: "ab", extensions: noNulCharacters });
    expect(state.update({ changes }).state.doc.toString()).toBe(doc);
  });
});
