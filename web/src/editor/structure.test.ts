import { EditorState, Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { effectiveLevels, normaliseLevels, outlineState, overridesOf } from "./outline";
import { noteMarkdownParser } from "../format";
import { noteMarkdown } from "./extensions";
import { structureOf } from "./structure";
import { makeState } from "./testState";

const base = [
  "# Título",
  "texto",
  ":::pill [ ] Píldora",
  "  cuerpo uno",
  "  - item",
  "después",
  "```",
  "# no es título",
  "```",
  "## Dos",
  "- [ ] tarea",
  "fin",
].join("\n");

describe("structure carried over from one edit to the next", () => {
  it("matches a fresh pass after every edit of a random sequence", () => {
    let seed = 7;
    const random = () => (seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648;
    const chars = ["#", " ", "`", "~", ":", "x", "-", "a", "\n", "  "];
    let state: EditorState = makeState(base, [0, 2, 0, 0, 0, 3, 0, 2, 0, 0, 1, 4]);
    for (let i = 0; i < 200; i++) {
      const pos = Math.floor(random() * (state.doc.length + 1));
      const del = random() < 0.3 && pos < state.doc.length ? 1 : 0;
      const insert = del && random() < 0.5 ? "" : chars[Math.floor(random() * chars.length)];
      state = state.update({ changes: { from: pos, to: pos + del, insert } }).state;
      const fresh = Text.of(state.doc.toString().split("\n"));
      const a = structureOf(state.doc);
      const b = structureOf(fresh);
      expect(Array.from(a.heading)).toEqual(Array.from(b.heading));
      expect(Array.from(a.kind)).toEqual(Array.from(b.kind));
      expect(Array.from(a.pillIndex)).toEqual(Array.from(b.pillIndex));
      expect(a.pills).toEqual(b.pills);
      const list = overridesOf(state);
      expect(list).toEqual(normaliseLevels(state.doc, list));
      const again = EditorState.create({ doc: fresh.toString(), extensions: outlineState(list) });
      expect(Array.from(effectiveLevels(state).levels)).toEqual(Array.from(effectiveLevels(again).levels));
    }
  }, 60_000);
});

describe("levels carried over from one edit to the next", () => {
  // Each row: the note, its levels, then edits in turn; after each edit the levels must be those of a fresh read.
  const rows: [string, string, number[], [number, number, string][]][] = [
    ["a heading typed, then typing after every level", "uno\ndos\ntres\ncuatro", [0, 0, 2, 0], [
      [0, 0, "# "],
      [19, 19, "z"],
    ]],
    ["a heading undone by a deletion, then typing at the end", "# uno\ndos\ntres", [0, 1, 3], [
      [0, 1, ""],
      [12, 12, "!"],
      [13, 13, "?"],
    ]],
    ["typing before the levels, then after them", "uno\ndos\ntres", [0, 2, 3], [
      [0, 0, "xx"],
      [0, 0, "# "],
      [16, 16, "k"],
    ]],
  ];
  it.each(rows)("%s", (_name, doc, levels, edits) => {
    let state: EditorState = makeState(doc, levels);
    effectiveLevels(state);
    for (const [from, to, insert] of edits) {
      state = state.update({ changes: { from, to, insert } }).state;
      const fresh = EditorState.create({
        doc: state.doc.toString(),
        extensions: outlineState(overridesOf(state)),
      });
      expect(Array.from(effectiveLevels(state).levels)).toEqual(Array.from(effectiveLevels(fresh).levels));
    }
  });
});

describe("the editor's Markdown reader", () => {
  it("reads a note as the link scanner's reader does", () => {
    const text = [
      "# Título",
      "Texto ~~tachado~~, H~2~O, x^2^ :smile: y www.ejemplo.com",
      "===",
      "| a | b |",
      "| - | - |",
      "| 1 | 2 |",
      "- [ ] tarea",
      "- [x] hecha",
      "",
      "```js",
      "código",
      "```",
      '<img src="a.png" width="40">',
    ].join("\n");
    const editor = noteMarkdown({ keymap: false, pasteURLAsLink: false }).language.parser.parse(text);
    expect(editor.toString()).toBe(noteMarkdownParser.parse(text).toString());
    expect(editor.toString()).toContain("Table");
    expect(editor.toString()).not.toContain("SetextHeading");
  });
});
