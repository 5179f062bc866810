import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { highlightTree } from "@lezer/highlight";
import type { Tree } from "@lezer/common";
import { describe, expect, it } from "vitest";
import { noteMarkdown } from "../extensions";
import { highlightAround, markdownHighlight, treeAround } from "./highlight";

function rng(seed: number) {
  return () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
}

const BLOCKS = [
  "# Título con **negrita**",
  "### Otro ~~tachado~~ y `código`",
  "Un párrafo con *énfasis*, [enlace](nota.md) y <https://tarvo.cr>",
  "un párrafo\nde dos líneas con **negrita\npartida** al medio",
  "- item con `código`\n- [ ] tarea\n  - [x] hecha ~~sí~~",
  "> cita con *énfasis*\n> y más",
  "```js\nconst x = 1; // nada\n```",
  "<div>\n<b>html</b> en bloque\n</div>",
  "texto con <b>html</b> en línea y ![img](a.png)",
  "| a | b |\n| - | - |\n| *c* | d |",
  ":::pill [ ] Píldora\n  - cuerpo con [x](y.md)",
  "    código indentado",
  "---",
  "Texto^sup^ y ~sub~ :smile:",
];

function note(r: () => number, blocks: number): string {
  return Array.from({ length: blocks }, () => BLOCKS[Math.floor(r() * BLOCKS.length)]).join(r() < 0.5 ? "\n\n" : "\n");
}

type Span = [number, number, string];
function full(tree: Tree, from: number, to: number): Span[] {
  const out: Span[] = [];
  highlightTree(tree, markdownHighlight, (a, b, c) => out.push([a, b, c]), from, to);
  return out;
}
function around(tree: Tree, from: number, to: number): Span[] {
  const out: Span[] = [];
  highlightAround(tree, markdownHighlight, from, to, (a, b, c) => out.push([a, b, c]));
  return out;
}

const language = noteMarkdown({ keymap: false, pasteURLAsLink: false });

describe("highlighting a range of a long note", () => {
  it("draws what the whole tree draws, on fresh and incrementally parsed trees", () => {
    const r = rng(5);
    for (let round = 0; round < 6; round++) {
      let state = EditorState.create({ doc: note(r, 400), extensions: [language] });
      for (let step = 0; step < 12; step++) {
        const tree = ensureSyntaxTree(state, state.doc.length, 5000)!;
        expect(tree.length).toBe(state.doc.length);
        for (let k = 0; k < 8; k++) {
          const from = Math.floor(r() * state.doc.length);
          const to = Math.min(state.doc.length, from + Math.floor(r() * 3000));
          expect(around(tree, from, to), `round ${round}, step ${step}, ${from}-${to}`).toEqual(full(tree, from, to));
          const line = state.doc.lineAt(from);
          expect(around(tree, line.from, line.to)).toEqual(full(tree, line.from, line.to));
        }
        const at = Math.floor(r() * state.doc.length);
        const insert = r() < 0.3 ? BLOCKS[Math.floor(r() * BLOCKS.length)] + "\n" : "ab *`#".slice(0, 1 + Math.floor(r() * 5));
        state = state.update({ changes: { from: at, to: Math.min(state.doc.length, at + Math.floor(r() * 4)), insert } }).state;
      }
    }
  });

  it("walks only the blocks near the range, also on a tree parsed part of the way", () => {
    const state = EditorState.create({ doc: note(rng(9), 3000), extensions: [language] });
    const partial = syntaxTree(state);
    expect(partial.length).toBeLessThan(state.doc.length);
    expect(around(partial, 100, partial.length)).toEqual(full(partial, 100, partial.length));
    const tree = language.language.parser.parse(state.doc.toString());
    const mid = Math.floor(state.doc.length / 2);
    expect(around(tree, mid, mid + 2000)).toEqual(full(tree, mid, mid + 2000));
    const blocks = (t: Tree) => {
      let n = 0;
      for (let c = t.topNode.firstChild; c; c = c.nextSibling) n++;
      return n;
    };
    expect(blocks(treeAround(tree, mid, mid + 10))).toBeLessThan(blocks(tree) / 50);
    expect(around(tree, 0, 0)).toEqual(full(tree, 0, 0));
    expect(around(tree, state.doc.length, state.doc.length)).toEqual(full(tree, state.doc.length, state.doc.length));
  });
});
