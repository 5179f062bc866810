import { undo } from "@codemirror/commands";
import { foldable } from "@codemirror/language";
import { EditorState, Text, type Transaction } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { changeLevel, copyPayload, effectiveLevels, hashInput, indentLevelsField, levelsChangedBeyondEdits, migrateIndentLevels, moveLines, overridesOf, pasteWithLevels, headingFoldRange } from "./outline";
import { coreExtensions } from "./extensions";
import { sameLineChanges, structureOf } from "./structure";
import { levelsOf, makeState, runCommand, show } from "./testState";

describe("levels follow edits", () => {
  it("Enter at the end of a level-2 heading opens a line at level 2", () => {
    const s = makeState("## Plan|");
    const next = s.update({ changes: { from: 7, insert: "\n" } }).state;
    expect(levelsOf(next)).toEqual([2, 2]);
  });
  it("deleting a whole line with its break drops its override; deleting only its text keeps it", () => {
    const s = makeState("a\nbb\nc", [0, 3, 0]);
    expect(levelsOf(s.update({ changes: { from: 1, to: 4 } }).state)).toEqual([0, 0]);
    expect(levelsOf(s.update({ changes: { from: 2, to: 4 } }).state)).toEqual([0, 3, 0]);
  });
  it("a multi-line paste takes the level of the line it was split from; a heading inside sets its own", () => {
    const s = makeState("x", [2]);
    const next = s.update({ changes: { from: 1, insert: "\ny\n# h\nz" } }).state;
    expect(levelsOf(next)).toEqual([2, 2, 1, 1]);
  });
  it("typing at a line start keeps the override at the line start", () => {
    const s = makeState("a\nb", [0, 4]);
    expect(levelsOf(s.update({ changes: { from: 2, insert: "zz" } }).state)).toEqual([0, 4]);
  });
  it("the list keeps its identity when nothing changes it", () => {
    const s = makeState("a\nb", [0, 2]);
    const next = s.update({ selection: { anchor: 1 } }).state;
    expect(next.field(indentLevelsField)).toBe(s.field(indentLevelsField));
    const typed = s.update({ changes: { from: 3, insert: "c" } }).state;
    expect(typed.field(indentLevelsField)).toBe(s.field(indentLevelsField));
  });
});

describe("levels carried by typing inside lines", () => {
  it("equal the list mapped entry by entry, and a fresh reading of it, after random keys", () => {
    let seed = 9;
    const r = () => (seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648;
    const KEYS = ["a", " ", "#", "ñ", "-", "1", "`", ""];
    let carried = 0;
    for (let round = 0; round < 8; round++) {
      const lines = Array.from({ length: 80 }, (_, i) => (i % 7 === 0 ? "# Título" : i % 5 === 0 ? "" : `línea ${i} de texto`));
      let s = makeState(lines.join("\n"), lines.map((l) => (l.startsWith("#") ? 0 : Math.floor(r() * 6))));
      effectiveLevels(s);
      for (let step = 0; step < 60; step++) {
        const line = s.doc.line(1 + Math.floor(r() * s.doc.lines));
        const at = line.from + Math.floor(r() * (line.length + 1));
        const key = KEYS[Math.floor(r() * KEYS.length)];
        const tr = s.update({ changes: key ? { from: at, insert: key } : { from: at, to: Math.min(line.to, at + 1) } });
        const before = overridesOf(s);
        // The list as a whole mapping gives it: each entry moved, those now on a heading gone.
        const { heading } = structureOf(Text.of(tr.newDoc.toString().split("\n")));
        const heads = new Set(Array.from({ length: tr.newDoc.lines }, (_, i) => tr.newDoc.line(i + 1)).filter((l) => heading[l.number]).map((l) => l.from));
        const want = before.map((o) => ({ from: tr.changes.mapPos(o.from, -1), level: o.level })).filter((o) => !heads.has(o.from));
        s = tr.state;
        expect(overridesOf(s), `round ${round}, step ${step}`).toEqual(want);
        if (step % 3 === 0) {
          const fresh = EditorState.create({ doc: s.doc, extensions: coreExtensions(want) });
          expect(effectiveLevels(s)).toEqual(effectiveLevels(fresh));
        }
        // Only moved, no entry lost: nothing to draw again but the edited lines (or, carefully, more).
        const beyond = levelsChangedBeyondEdits({ startState: tr.startState, state: tr.state, transactions: [tr] });
        if (want.length !== before.length) expect(beyond).toBe(true);
        else if (!beyond) carried++;
      }
    }
    expect(carried).toBeGreaterThan(240);
  });

  it("a new line or a level change counts as a change beyond the edits", () => {
    const s = makeState("a\nb|\nc", [1, 2, 3]);
    const split = s.update({ changes: { from: 1, insert: "\nx" } });
    let tab: Transaction | null = null;
    changeLevel(1)({ state: s, dispatch: (tr) => (tab = tr) });
    for (const tr of [split, tab!]) expect(levelsChangedBeyondEdits({ startState: tr.startState, state: tr.state, transactions: [tr] })).toBe(true);
  });

  it("a list moved by runs of keys on one line and then another equals the list rebuilt in full, entry by entry and line by line", () => {
    for (let seed = 1; seed <= 15; seed++) {
      let x = seed;
      const r = () => (x = (x * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648;
      const lines = Array.from({ length: 60 }, (_, i) => (i % 9 === 0 ? "## Parte" : i % 6 === 0 ? "" : `renglón ${i} con palabras`));
      let s = makeState(lines.join("\n"), lines.map((l) => (l.startsWith("#") ? 0 : Math.floor(r() * 6))));
      let line = 1;
      for (let step = 0; step < 120; step++) {
        const at = `seed ${seed}, step ${step}`;
        // Mostly keys on the line already typed on; now and then another line, a line break,
        // two cursors on two lines, a level change, or a read of the whole list between keys.
        const pick = r();
        if (pick < 0.15) line = 1 + Math.floor(r() * s.doc.lines);
        const l = s.doc.line(Math.min(line, s.doc.lines));
        const pos = l.from + Math.floor(r() * (l.length + 1));
        let tr: Transaction;
        if (pick < 0.04) tr = s.update({ changes: { from: pos, insert: "\n" } });
        else if (pick < 0.07 && l.number > 1) tr = s.update({ changes: { from: l.from - 1, to: l.from } });
        else if (pick < 0.1) tr = s.update({ changes: [{ from: pos, insert: "zz" }, { from: s.doc.line(1 + Math.floor(r() * s.doc.lines)).to, insert: "y" }] });
        else if (pick < 0.12) {
          let level: Transaction | null = null;
          changeLevel(r() < 0.5 ? 1 : -1)({ state: s.update({ selection: { anchor: pos } }).state, dispatch: (t) => (level = t) });
          if (!level) continue;
          tr = level;
        } else {
          const key = ["a", " ", "ñ", "#", "", ""][Math.floor(r() * 6)];
          tr = s.update({ changes: key ? { from: pos, insert: key } : { from: Math.max(l.from, pos - 1), to: pos } });
        }
        if (r() < 0.05) overridesOf(s);
        const before = s;
        s = tr.state;
        // The full rebuild: keys inside lines map every entry of the list before, written out, and
        // drop those now on a heading; anything else goes through the whole list's mapping.
        const fresh = Text.of(s.doc.toString().split("\n"));
        const { heading } = structureOf(fresh);
        const want =
          tr.effects.length === 0 && sameLineChanges(before.doc, tr.changes)
            ? overridesOf(before).map((o) => ({ from: tr.changes.mapPos(o.from, -1), level: o.level })).filter((o) => !heading[fresh.lineAt(o.from).number])
            : overridesOf(EditorState.create({ doc: before.doc.toString(), extensions: coreExtensions(overridesOf(before)) }).update({ changes: tr.changes, effects: tr.effects }).state);
        const list = s.field(indentLevelsField);
        expect(list.length, at).toBe(want.length);
        for (let i = 0; i < want.length; i++) expect([list.from(i), list.level(i), list.at(want[i].from)], at).toEqual([want[i].from, want[i].level, want[i].level]);
        const rebuilt = EditorState.create({ doc: fresh, extensions: coreExtensions(want) });
        expect(Array.from(effectiveLevels(s).levels), at).toEqual(Array.from(effectiveLevels(rebuilt).levels));
        if (step % 10 === 0) expect(overridesOf(s), at).toEqual(want);
      }
    }
  }, 60_000);
});

describe("Tab and Shift-Tab", () => {
  const cases: [string, string, number[] | undefined, 1 | -1, string, number[], boolean?][] = [
    ["plain line raises its level", "te|xt", undefined, 1, "te|xt", [1]],
    ["plain line at level 5 is consumed", "te|xt", [5], 1, "te|xt", [5]],
    ["level-1 heading Shift-Tab changes nothing", "# T|", undefined, -1, "# T|", [1]],
    ["heading Tab adds a #", "## T|", undefined, 1, "### T|", [3]],
    ["list item Tab indents two spaces", "- a|", undefined, 1, "  - a|", [0]],
    ["indented item Shift-Tab outdents", "  - a|", undefined, -1, "- a|", [0]],
    ["unindented item Shift-Tab lowers the level", "- a|", [2], -1, "- a|", [1]],
    ["blockquote Tab nests", "> q|", undefined, 1, "> > q|", [0]],
    ["blockquote Shift-Tab unnests", "> q|", undefined, -1, "q|", [0]],
  ];
  it.each(cases)("%s", (_n, doc, levels, delta, want, wantLevels) => {
    const r = runCommand(makeState(doc, levels), changeLevel(delta));
    expect(r.handled).toBe(true);
    expect(show(r.state)).toBe(want);
    expect(levelsOf(r.state)).toEqual(wantLevels);
  });
  it("a single line starting with spaces, or a single code line, is left to the indent unit", () => {
    expect(runCommand(makeState("  te|xt"), changeLevel(1)).handled).toBe(false);
    expect(runCommand(makeState("```\nco|de\n```"), changeLevel(1)).handled).toBe(false);
  });
  it('a heading after leading spaces is indented like any indented line, never given a "#"', () => {
    expect(runCommand(makeState("  # H|"), changeLevel(1)).handled).toBe(false);
    expect(runCommand(makeState("  # H|"), changeLevel(-1)).handled).toBe(false);
    const r = runCommand(makeState("^  # H\n   # I|"), changeLevel(-1));
    expect(r.state.doc.toString()).toBe("# H\n # I");
    const t = runCommand(makeState("^ # H\n## J|"), changeLevel(1));
    expect(t.state.doc.toString()).toBe("   # H\n### J");
  });
  it("a range over a heading and two list items raises the heading and the items' levels, no spaces", () => {
    const r = runCommand(makeState("^## H\n- a\n- b|"), changeLevel(1));
    expect(r.state.doc.toString()).toBe("### H\n- a\n- b");
    expect(levelsOf(r.state)).toEqual([3, 1, 1]);
  });
  it("undo after Tab restores text and levels", () => {
    const s0 = makeState("# H\ntext|\n- i", [0, 1, 1]);
    const s1 = runCommand(s0, changeLevel(1)).state;
    expect(levelsOf(s1)).toEqual([1, 2, 1]);
    let s2 = s1;
    undo({ state: s1, dispatch: (tr) => (s2 = tr.state) });
    expect(levelsOf(s2)).toEqual([1, 1, 1]);
    const s3 = runCommand(makeState("- a|"), changeLevel(1)).state;
    let s4 = s3;
    undo({ state: s3, dispatch: (tr) => (s4 = tr.state) });
    expect(s4.doc.toString()).toBe("- a");
  });
  it("a pill header moves the whole pill", () => {
    const r = runCommand(makeState(":::pill [ ] T|\n  body"), changeLevel(1));
    expect(levelsOf(r.state)).toEqual([1, 1]);
  });
});

describe("typing #", () => {
  const apply = (doc: string, levels?: number[]) => {
    const s = makeState(doc, levels);
    const txSpec = hashInput(s, s.selection.main.head, s.selection.main.head, "#");
    return txSpec ? { state: txSpec.changes ? s.update(txSpec).state : s, handled: true } : { state: s, handled: false };
  };
  it("after leading spaces of a level-0 line gives a level-1 heading without space", () => {
    const r = apply("  |word");
    expect(show(r.state)).toBe("#|word");
  });
  it("at the start of a level-2 line makes a level-3 heading", () => {
    expect(show(apply("|text", [2]).state)).toBe("###|text");
  });
  it("on a level-5 heading changes nothing", () => {
    const r = apply("#####| T");
    expect(r.handled).toBe(true);
    expect(show(r.state)).toBe("#####| T");
  });
  it("in the middle of text types normally", () => {
    expect(apply("ab|c").handled).toBe(false);
  });
});

describe("migration", () => {
  it("version 2 without entries takes the nearest heading above", () => {
    const text = "## A\nx\ny\n# B\nz";
    const st = EditorState.create({ doc: text });
    const lines = migrateIndentLevels(text, [], 2).map((o) => st.doc.lineAt(o.from).number + ":" + o.level);
    expect(lines).toEqual(["2:2", "3:2", "5:1"]);
  });
  it("no version: an entry runs on until the next heading", () => {
    const text = "# A\nx\ny\nz\n## B\nw";
    const res = migrateIndentLevels(text, [{ from: 4, level: 3 }], undefined);
    const st = EditorState.create({ doc: text });
    expect(res.map((o) => st.doc.lineAt(o.from).number + ":" + o.level)).toEqual(["2:3", "3:3", "4:3", "6:2"]);
  });
  it("drops invalid entries, truncates and clamps", () => {
    const text = "# H\nab\ncd";
    expect(
      migrateIndentLevels(text, [{ from: 0, level: 2 }, { from: 5, level: 2 }, { from: 4, level: 9.7 }, { from: 7, level: 1.9 }, { from: "x", level: 1 }, null], 3),
    ).toEqual([
      { from: 4, level: 5 },
      { from: 7, level: 1 },
    ]);
  });
});

describe("moving lines", () => {
  it("moveDown on the last line before the attachments section does nothing", () => {
    const doc = "a|\n\n<!-- tarvo-kelmot:adjuntos -->\n**Adjuntos**\n\n- [f](f) · 1 bytes";
    const r = runCommand(makeState(doc), moveLines("moveDown"));
    expect(r.handled).toBe(true);
    expect(r.tr).toBeNull();
  });
  it("moveUp carries the levels with the lines", () => {
    const r = runCommand(makeState("a\nb|", [1, 3]), moveLines("moveUp"));
    expect(show(r.state)).toBe("b|\na");
    expect(levelsOf(r.state)).toEqual([3, 1]);
  });
  it("copyDown puts the copy below with the selection on it", () => {
    const r = runCommand(makeState("a|\nb", [2, 0]), moveLines("copyDown"));
    expect(show(r.state)).toBe("a\na|\nb");
    expect(levelsOf(r.state)).toEqual([2, 2, 0]);
  });
});

describe("clipboard with levels", () => {
  it("whole lines carry their levels; a mid-line copy carries none", () => {
    expect(copyPayload(makeState("^a\nb|\nc", [1, 2, 0]))).toEqual({ text: "a\nb", levels: [1, 2] });
    expect(copyPayload(makeState("^a\nb\n|c", [1, 2, 0]))).toEqual({ text: "a\nb\n", levels: [1, 2] });
    expect(copyPayload(makeState("a^b|"))).toBeNull();
  });
  it("pasting the payload at a line start sets the levels; mid-line pastes plain", () => {
    const payload = JSON.stringify({ text: "x\ny", levels: [3, 1] });
    const s = makeState("|z");
    const txSpec = pasteWithLevels(s, "x\ny", payload)!;
    const next = s.update(txSpec).state;
    expect(next.doc.toString()).toBe("x\nyz");
    expect(levelsOf(next)).toEqual([3, 1]);
    expect(pasteWithLevels(makeState("a|z"), "x\ny", payload)).toBeNull();
  });
  it.each([
    ["not JSON", "{"],
    ["text differs", JSON.stringify({ text: "other", levels: [1] })],
    ["level out of range", JSON.stringify({ text: "x\ny", levels: [1, 6] })],
    ["level not an integer", JSON.stringify({ text: "x\ny", levels: [1.5, 1] })],
  ])("a payload that is %s is ignored", (_n, payload) => {
    expect(pasteWithLevels(makeState("|"), "x\ny", payload)).toBeNull();
  });
});

describe("heading folds", () => {
  it("a heading folds the lines at its level or deeper, up to the next equal heading", () => {
    const s = makeState("# A\nx\ny\n# B\nz", [0, 1, 1, 0, 1]);
    expect(headingFoldRange(s, 0)).toEqual({ from: 3, to: 7 });
    expect(headingFoldRange(s, 4)).toBeNull();
  });

  // What the editor's fold machinery answers for a line (the outline's range, the language's folds after it).
  const foldAt = (doc: string, levels: number[] | undefined, line: number) => {
    const s = makeState(doc, levels);
    const l = s.doc.line(line);
    const r = foldable(s, l.from, l.to);
    return r ? s.sliceDoc(r.from, r.to) : null;
  };
  it.each<[string, string, number[] | undefined, number, string | null]>([
    ["a heading takes the deeper lines", "# A\nx\ny\n# B", [0, 1, 1, 0], 1, "\nx\ny"],
    ["a heading with only lower-level lines after it folds nothing", "## A\nx\n### B\ny", [0, 1, 0, 3], 1, null],
    ["a heading whose next line is a heading of its level folds nothing", "## A\n## B\nz", [0, 0, 2], 1, null],
    ["a deeper heading goes in, an equal one ends", "# A\n## a\nx\n# B", [0, 0, 2, 0], 1, "\n## a\nx"],
    ["a level drop ends the range", "## A\nx\ny", [0, 2, 1], 1, "\nx"],
    ["a heading after an unclosed fence in a pill body is code to the parser", ":::pill [ ] T\n  ```\n# H\nx", [0, 0, 0, 1], 3, null],
    ["a heading after a closed fence folds", "```\n# no\n```\n# H\nx", [0, 0, 0, 0, 1], 4, "\nx"],
    ["a fence line inside code is no heading", "```\n# no\nx\n```", [0, 0, 1, 0], 2, null],
  ])("%s", (_n, doc, levels, line, want) => {
    expect(foldAt(doc, levels, line)).toBe(want);
  });
  it("a long section ends at its level drop, read line by line or from the whole note's levels", () => {
    for (const length of [10, 255, 256, 257, 600]) {
      const body = Array.from({ length }, (_, i) => `x${i}`);
      const doc = ["# A", ...body, "y", "# B"].join("\n");
      expect(foldAt(doc, [0, ...body.map((_, i) => 1 + (i % 3)), 0, 0], 1), `${length} lines`).toBe("\n" + body.join("\n"));
    }
  });
});
