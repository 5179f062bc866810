import { insertBracket } from "@codemirror/autocomplete";
import { describe, expect, it } from "vitest";
import { foldEffect } from "@codemirror/language";
import { isolateHistory } from "@codemirror/commands";
import { Transaction } from "@codemirror/state";
import { joinRecord, layoutOnly, pillPaste, prefixRedirect, structuralBackspace, structuralDelete, structuralEnterCommand, taskShortcut } from "./structural";
import { levelsOf, makeState, runCommand, show } from "./testState";
import type { EditorState, StateCommand } from "@codemirror/state";

type Row = [name: string, doc: string, levels: number[] | undefined, want: string | null, wantLevels?: number[]];

function table(cmd: StateCommand, rows: Row[]) {
  it.each(rows)("%s", (_n, doc, levels, want, wantLevels) => {
    const r = runCommand(makeState(doc, levels), cmd);
    if (want === null) {
      expect(r.handled).toBe(false);
      return;
    }
    expect(r.handled).toBe(true);
    expect(show(r.state)).toBe(want);
    if (wantLevels) expect(levelsOf(r.state)).toEqual(wantLevels);
  });
}

describe("Enter", () => {
  table(structuralEnterCommand, [
    ["continues a bullet", "- a|", undefined, "- a\n- |"],
    ["clears an empty bullet", "- |", undefined, "|"],
    ["continues a task unchecked", "- [x] a|", undefined, "- [x] a\n- [ ] |"],
    ["'-' before a word continues with '- '", "-word|", undefined, "-word\n- |"],
    ["ordered 3 → 4 and renumbers 4 → 5", "3. c|\n4. d", undefined, "3. c\n4. |\n5. d"],
    ["empty ordered item clears and renumbers from its number", "3. c\n4. |\n5. d", undefined, "3. c\n|\n4. d"],
    ["keeps leading whitespace", "  text|", undefined, "  text\n  |"],
    ["heading after a heading deepens", "# A\n# B|", undefined, "# A\n## B\n|", [1, 2, 2]],
    ["heading: new line at the heading's level", "## T|", undefined, "## T\n|", [2, 2]],
    ["plain line is left to the next binding", "text|", undefined, null],
    ["pill title opens the body", ":::pill [ ] T|", undefined, ":::pill [ ] T\n  |"],
    ["pill body continues", ":::pill [ ] T\n  a|", undefined, ":::pill [ ] T\n  a\n  |"],
    ["pill: empty bullet clears its marker", ":::pill [ ] T\n  - |", undefined, ":::pill [ ] T\n  |"],
    ["pill: before the title is not handled", ":::pill [|] T", undefined, null],
  ]);
  it("in a pill, a second Enter on the cleared last line ends the pill", () => {
    const s1 = runCommand(makeState(":::pill [ ] T\n  - |"), structuralEnterCommand).state;
    const s2 = runCommand(s1, structuralEnterCommand).state;
    expect(show(s2)).toBe(":::pill [ ] T\n|");
  });
});

describe("Backspace", () => {
  table(structuralBackspace, [
    ["at the marker of a task indented by two spaces removes them", "  |- [ ] a", undefined, "|- [ ] a"],
    ["at the end of an unindented task's marker removes the marker", "- [ ] |a", undefined, "|a"],
    ["level-2 heading after its run becomes level 1", "## |T", undefined, "# |T", [1]],
    ["level-1 heading becomes text at level 0", "# |T", undefined, "|T", [0]],
    ["indented line start lowers the level", "a\n|b", [0, 2], "a\n|b", [0, 1]],
    ["level-0 line start is left to the default join", "a\n|b", undefined, null],
    ["leading whitespace shrinks by two", "    |x", undefined, "  |x"],
    ["mid-line is not handled", "ab|c", undefined, null],
    ["pill header at the title start unwraps into a task", ":::pill [x] |T\n  b", undefined, "- [x] |T\nb"],
    ["blank pill body line goes to the line above", ":::pill [ ] T\n  a\n  |", undefined, ":::pill [ ] T\n  a|"],
  ]);
  it("before an unindented task at level 0 joins it; Enter right after restores the line and its levels", () => {
    const s0 = makeState("above\n|- [ ] task\nnext", [0, 0, 2]);
    const joined = runCommand(s0, structuralBackspace).state;
    expect(show(joined)).toBe("above |task\nnext");
    const back = runCommand(joined, structuralEnterCommand).state;
    expect(show(back)).toBe("above\n- [ ] |task\nnext");
    expect(levelsOf(back)).toEqual([0, 0, 2]);
  });
  // The join record lives for one transaction: whatever comes next ends it, unless it only lays out.
  it.each<[string, (s: EditorState) => EditorState, boolean]>([
    ["an empty transaction (leaving the tab)", (s) => s.update({ annotations: isolateHistory.of("full") }).state, false],
    ["a store sync that changes nothing", (s) => s.update({ annotations: Transaction.addToHistory.of(false) }).state, false],
    ["a selection set to the same place", (s) => s.update({ selection: s.selection }).state, false],
    ["a measuring transaction", (s) => s.update({ annotations: layoutOnly.of(true) }).state, true],
  ])("after the join, %s", (_n, next, kept) => {
    const joined = runCommand(makeState("above\n|- [ ] task"), structuralBackspace).state;
    const after = next(joined);
    expect(after.field(joinRecord) !== null).toBe(kept);
    const enter = runCommand(after, structuralEnterCommand);
    expect(enter.handled).toBe(kept); // without the record a plain line's Enter goes on to the next binding
    if (kept) expect(show(enter.state)).toBe("above\n- [ ] |task");
  });
});

describe("Delete", () => {
  table(structuralDelete, [
    ["at a line end before a task joins it", "above|\n- [ ] task", undefined, "above |task"],
    ["before a pill unwraps it into a task with its body", "text|\n:::pill [ ] T\n  b", undefined, "text|\n- [ ] T\nb"],
    ["blank line before a pill goes", "|\n:::pill [ ] T", undefined, "|:::pill [ ] T"],
    ["two lines of one pill join", ":::pill [ ] T\n  a|\n  b", undefined, ":::pill [ ] T\n  a|b"],
    ["plain line end is not handled", "a|\nb", undefined, null],
  ]);
  it("at the end of a collapsed pill's header does nothing and is consumed", () => {
    const s = makeState(":::pill [ ] T|\n  b\nafter");
    const folded = s.update({ effects: foldEffect.of({ from: 13, to: 17 }) }).state;
    const r = runCommand(folded, structuralDelete);
    expect(r.handled).toBe(true);
    expect(r.tr).toBeNull();
  });
});

describe("typed text", () => {
  const type = (doc: string, text: string, fn: typeof prefixRedirect): string | null => {
    const s: EditorState = makeState(doc);
    const { from, to } = s.selection.main;
    const txSpec = fn(s, from, to, text);
    return txSpec ? show(s.update(txSpec).state) : null;
  };
  it("typing at the very start of a task line lands after the marker", () => {
    expect(type("|- [ ] a", "x", prefixRedirect)).toBe("- [ ] x|a");
  });
  it("typing before a pill marker lands at the title start", () => {
    expect(type("|:::pill [ ] T", "x", prefixRedirect)).toBe(":::pill [ ] x|T");
  });
  it("typing in plain text is not redirected", () => {
    expect(type("ab|", "x", prefixRedirect)).toBeNull();
  });
  // "[" typed through the bracket closing, then "]": the closing's own "]" goes with the shortcut;
  // a "]" the user wrote stays.
  it.each<[string, string, string | null]>([
    ["the closing's ']' is taken", "  |", "  - [ ] |"],
    ["after other text there is no task", "a |", null],
    ["at a line start", "|\nx", "- [ ] |\nx"],
  ])('"[" then "]": %s', (_n, doc, want) => {
    const s0 = makeState(doc);
    const opened = s0.update(insertBracket(s0, "[")!).state;
    const { from, to } = opened.selection.main;
    const txSpec = taskShortcut(opened, from, to, "]");
    expect(txSpec ? show(opened.update(txSpec).state) : null).toBe(want);
  });
  it.each<[string, string, string | null]>([
    ["a ']' the user wrote stays", "  [|]", "  - [ ] |]"],
    ["a selection is replaced through its end", "  [^ab|", "  - [ ] |"],
    ["in fenced code nothing happens", "```\n[|\n```", null],
  ])('"]" typed by hand: %s', (_n, doc, want) => {
    expect(type(doc, "]", taskShortcut)).toBe(want);
  });
  it("after the closing moved on (the cursor left the line), its ']' counts as written", () => {
    const s0 = makeState("  |\nnext");
    let s = s0.update(insertBracket(s0, "[")!).state;
    s = s.update({ selection: { anchor: s.doc.length } }).state;
    s = s.update({ selection: { anchor: 3 } }).state;
    const txSpec = taskShortcut(s, 3, 3, "]");
    expect(show(s.update(txSpec!).state)).toBe("  - [ ] |]\nnext");
  });
  it("pasting three lines into a pill body keeps them in the pill", () => {
    const s = makeState(":::pill [ ] T\n  a|");
    const next = s.update(pillPaste(s, "x\ny\nz")!).state;
    expect(next.doc.toString()).toBe(":::pill [ ] T\n  ax\n  y\n  z");
  });
});
