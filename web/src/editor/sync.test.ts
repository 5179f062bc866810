import { undo, undoDepth } from "@codemirror/commands";
import { describe, expect, it } from "vitest";
import { diffChange, syncFromStore, trimCache, type TabView } from "./sync";
import { levelsOf, makeState } from "./testState";

const tab = (content: string, over: Partial<TabView> = {}): TabView => ({
  id: "t",
  path: "/n/a.md",
  content,
  dirty: false,
  indentLevels: [],
  indentModelVersion: 3,
  ...over,
});

function typed(doc: string, insert: string) {
  const s = makeState(doc + "|");
  return s.update({ changes: { from: s.doc.length, insert }, userEvent: "input.type" }).state;
}

describe("store to editor", () => {
  it("a reload of a clean tab takes the new text and levels and clears undo", () => {
    const s = typed("uno", "!");
    expect(undoDepth(s)).toBe(1);
    const r = syncFromStore(s, tab("uno!"), tab("uno!\ndos", { indentLevels: [{ from: 5, level: 2 }] }), undefined);
    expect(r.kind).toBe("state");
    if (r.kind !== "state") return;
    expect(r.state.doc.toString()).toBe("uno!\ndos");
    expect(levelsOf(r.state)).toEqual([0, 2]);
    expect(undoDepth(r.state)).toBe(0);
  });
  it("an unchanged text does nothing", () => {
    const s = typed("uno", "!");
    expect(syncFromStore(s, tab("uno!"), tab("uno!", { dirty: true }), undefined).kind).toBe("none");
  });
  it("new store text of a dirty tab replaces the editor's, keeping undo, so stale text never goes back", () => {
    const s = typed("uno", "!");
    const r = syncFromStore(s, tab("uno!", { dirty: true }), tab("uno! otro", { dirty: true }), undefined);
    expect(r.kind === "state" && r.state.doc.toString()).toBe("uno! otro");
    expect(r.kind === "state" && undoDepth(r.state)).toBe(1);
  });
  it("an editor out of step with the store takes the store's text", () => {
    const s = typed("uno", "!");
    const r = syncFromStore(s, tab("viejo"), tab("nuevo"), undefined);
    expect(r.kind === "state" && r.state.doc.toString()).toBe("nuevo");
  });
  it("a move rewrites the links of the text and of the history", () => {
    const s = typed("[b](b.md)", " x");
    const r = syncFromStore(s, tab("[b](b.md) x"), tab("[b](../n/b.md) x", { path: "/m/a.md" }), undefined);
    expect(r.kind === "state" && r.reason).toBe("rewrite");
    expect(r.kind === "state" && r.state.doc.toString()).toBe("[b](../n/b.md) x");
    expect(r.kind === "state" && undoDepth(r.state)).toBe(1);
  });
  it("the first save of an untitled note whose links were rewritten keeps undo, and undo still works", () => {
    const s = typed("[b](b.md)", " x");
    const saved = "[b](otra/b.md) x";
    const r = syncFromStore(s, tab("[b](b.md) x", { path: null, dirty: true }), tab(saved, { path: "/n/a.md", indentLevels: [{ from: 0, level: 2 }] }), undefined);
    expect(r.kind === "state" && r.reason).toBe("path");
    if (r.kind !== "state") return;
    expect(r.state.doc.toString()).toBe(saved);
    expect(levelsOf(r.state)).toEqual([2]);
    expect(undoDepth(r.state)).toBe(1);
    let back = r.state;
    undo({ state: r.state, dispatch: (tr) => (back = tr.state) });
    expect(back.doc.toString()).toBe("[b](otra/b.md)");
  });
});

describe("helpers", () => {
  it("diffChange covers only what differs", () => {
    expect(diffChange("abcXdef", "abcYYdef")).toEqual({ from: 3, to: 4, insert: "YY" });
    expect(diffChange("aaa", "aaaa")).toEqual({ from: 3, to: 3, insert: "a" });
  });
  it("the cache drops states of closed tabs, oldest first, above the limit", () => {
    const cache = new Map([["a", 1], ["b", 2], ["c", 3], ["d", 4]]);
    trimCache(cache, new Set(["a", "d"]), 2);
    expect([...cache.keys()]).toEqual(["a", "d"]);
  });
});
