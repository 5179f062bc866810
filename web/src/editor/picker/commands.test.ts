import { describe, expect, it } from "vitest";
import { ringBox } from "../focusRing";
import { slashCommandAtCursor } from "../slash";
import { makeState, show } from "../testState";
import { attachChosenFiles, insertLinksSpec, linkChosenNote, PICKER_MESSAGES } from "./commands";

describe("links inserted by the picker", () => {
  it.each<[string, string, string[], string]>([
    ["one link between blanks", "a | b", ["[x](x.md)"], "a [x](x.md)| b"],
    ["spaces added against words on both sides", "ab|cd", ["[x](x.md)"], "ab [x](x.md) |cd"],
    ["at the document start, nothing before", "|", ["[x](x.md)"], "[x](x.md)|"],
    ["several links, one per line", "|", ["[a](a)", "[b](b)"], "[a](a)\n[b](b)|"],
    ["inside a pill, each line stays in the body", ":::pill [ ] T\n  ver |", ["[a](a)", "[b](b)"], ":::pill [ ] T\n  ver [a](a)\n  [b](b)|"],
  ])("%s", (_n, doc, links, want) => {
    const s = makeState(doc);
    expect(show(s.update(insertLinksSpec(s, s.selection.main.head, links)!).state)).toBe(want);
  });
  it("a position past the end is clamped; no link inserts nothing", () => {
    const s = makeState("ab|");
    expect(show(s.update(insertLinksSpec(s, 99, ["[x](x)"])!).state)).toBe("ab [x](x)|");
    expect(insertLinksSpec(s, 0, [])).toBeNull();
  });
});

describe("slash command at the cursor", () => {
  it.each<[string, { command: string; from: number } | null]>([
    ["/file|", { command: "file", from: 0 }],
    ["texto /NOTE|", { command: "note", from: 6 }],
    ["a/file|", null],
    ["/files|", null],
    ["`x /file|`", null],
    ["```\n/note|\n```", null],
    ["    /note|", null],
    ["/file| más", { command: "file", from: 0 }],
  ])("%s", (doc, want) => {
    expect(slashCommandAtCursor(makeState(doc))).toEqual(want);
  });
});

describe("picker commands without a context", () => {
  const host = { context: () => null, view: () => null };
  it("fail with the sentence for a missing note", async () => {
    await expect(linkChosenNote(host, "/n/x.md")).rejects.toBe(PICKER_MESSAGES.noContext);
    await expect(attachChosenFiles(host, [])).rejects.toBe(PICKER_MESSAGES.noContext);
  });
  it("fail with the sentence to reopen when the view is gone", async () => {
    await expect(linkChosenNote({ context: () => ({ tabId: "t", position: 0 }), view: () => null }, "/n/x.md")).rejects.toBe(PICKER_MESSAGES.reopen);
  });
});

describe("focus ring box", () => {
  it.each<[number, number]>([
    [10, 84], // a short cursor counts as 12 px, 60 → at least 84
    [20, 100],
    [40, 150],
  ])("a cursor %i px high gives a ring of %i px centred on its left edge and middle", (h, size) => {
    const box = ringBox({ left: 200, top: 100, bottom: 100 + h });
    expect(box.size).toBe(size);
    expect(box.left + box.size / 2).toBeCloseTo(200, 0);
    expect(box.top + box.size / 2).toBeCloseTo(100 + h / 2, 0);
  });
});
