import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { scanLinks } from "../../format/scan";
import { linkScanField, linksOf } from "./linkScan";

// A small seeded generator, so a failure can be replayed.
function rng(seed: number) {
  return () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
}

const PIECES = [
  "texto [enlace](otra.md) y más",
  "![img](foto.png =120x)",
  "<https://tarvo.cr> o www.ejemplo.com",
  ":::pill [ ] Título",
  "  - [ ] dentro de la píldora [x](y.md)",
  "```",
  "`[no](link.md)` en código",
  "# Título",
  "- item <img src=\"a.png\" width=\"40\">",
  "[ref]: destino.md",
  "",
  "> cita [c](c.md)",
  "    código indentado [d](d.md)",
  "correo@ejemplo.com",
  "<!-- tarvo-attachments:start -->",
  "párrafo largo sin nada",
  "# Encabezado con palabras",
  "1. uno dos tres",
  "![alt partido",
  "en dos](foto.png)",
  "Texto",
  "===",
  "[def]",
  "[def]: otra.md",
]

function randomNote(r: () => number, lines: number): string {
  return Array.from({ length: lines }, () => PIECES[Math.floor(r() * PIECES.length)]).join("\n");
}

describe("incremental link scan", () => {
  it("equals a full scan after random edits", () => {
    const r = rng(7);
    for (let round = 0; round < 12; round++) {
      let state = EditorState.create({ doc: randomNote(r, 60), extensions: [linkScanField] });
      expect(linksOf(state)).toEqual(scanLinks(state.doc.toString()));
      for (let step = 0; step < 25; step++) {
        const len = state.doc.length;
        const from = Math.floor(r() * (len + 1));
        const to = Math.min(len, from + Math.floor(r() * 40));
        const insert = r() < 0.5 ? PIECES[Math.floor(r() * PIECES.length)] + (r() < 0.5 ? "\n" : "") : "abc[](".slice(0, Math.floor(r() * 6));
        state = state.update({ changes: { from, to, insert } }).state;
        // Scanned at some states only, as a view that asks now and then would.
        if (r() < 0.6) expect(linksOf(state), `round ${round}, step ${step}`).toEqual(scanLinks(state.doc.toString()));
      }
      expect(linksOf(state)).toEqual(scanLinks(state.doc.toString()));
    }
  }, 60_000);

  it("equals a full scan while words are typed and deleted inside lines", () => {
    const r = rng(11);
    const WORDS = ["a", "b", " ", "x", "1", ".", "-", "#", "=", "ñ", "[", "w", "@", ":", "`"];
    for (let round = 0; round < 12; round++) {
      let state = EditorState.create({ doc: randomNote(r, 50), extensions: [linkScanField] });
      linksOf(state);
      for (let step = 0; step < 60; step++) {
        const line = state.doc.line(1 + Math.floor(r() * state.doc.lines));
        const at = line.from + Math.floor(r() * (line.length + 1));
        const del = r() < 0.3 && at < line.to ? 1 : 0;
        const insert = del ? "" : WORDS[Math.floor(r() * WORDS.length)];
        state = state.update({ changes: { from: at, to: at + del, insert } }).state;
        // Asked after some keys only: the plain edits in between are carried over unread.
        if (r() < 0.4) expect(linksOf(state), `round ${round}, step ${step}`).toEqual(scanLinks(state.doc.toString()));
      }
      expect(linksOf(state)).toEqual(scanLinks(state.doc.toString()));
    }
  }, 60_000);

  it("an edit of plain words shifts the last scan instead of reading again", () => {
    const note = Array.from({ length: 300 }, (_, i) => (i % 2 ? `línea ${i} con palabras` : `[e${i}](n${i}.md)`)).join("\n");
    let state = EditorState.create({ doc: note, extensions: [linkScanField] });
    const first = linksOf(state);
    const memo = state.field(linkScanField).result!.memo;
    state = state.update({ changes: { from: state.doc.line(152).to, insert: " más" } }).state;
    state = state.update({ changes: { from: state.doc.line(40).from + 3, insert: "y" } }).state;
    // Carried over, before anyone asks: the same memo, nothing read, nothing shifted yet.
    expect(state.field(linkScanField).carried?.scan.memo).toBe(memo);
    expect(state.field(linkScanField).result).toBeNull();
    expect(linksOf(state)).toEqual(scanLinks(state.doc.toString()));
    expect(linksOf(state)[100].from).toBe(first[100].from + 5);
    expect(linksOf(state)[5].from).toBe(first[5].from);
  });

  it("reads only the stretch an edit touched", () => {
    const note = Array.from({ length: 400 }, (_, i) => (i % 3 === 0 ? "" : `línea ${i} con [enlace](n${i}.md) y <https://x.cr/${i}>`)).join("\n");
    let state = EditorState.create({ doc: note, extensions: [linkScanField] });
    const first = linksOf(state);
    state = state.update({ changes: { from: state.doc.line(200).from, insert: "[nuevo](nuevo.md) " } }).state;
    const holder = state.field(linkScanField);
    const before = holder.before!.result!.memo.next;
    const after = linksOf(state);
    expect(after).toEqual(scanLinks(state.doc.toString()));
    expect(after.length).toBe(first.length + 1);
    // Each stretch is remembered on its own; only the edited one was read again.
    const now = holder.result!.memo.next;
    expect(now.size).toBeGreaterThan(100);
    const fresh = [...now.keys()].filter((k) => !before.has(k));
    expect(fresh.length).toBeGreaterThan(0);
    for (const k of fresh) expect(k).toContain("[nuevo](nuevo.md)");
  });
});
