import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  beginStructureChange,
  dropAllowed,
  dropTarget,
  orderedEntries,
  orderGeneration,
  ORDER_KEY,
  parseOrder,
  quietListing,
  removeFromOrders,
  renameInOrders,
  reorderOnDrop,
  resetOrders,
  sameDropTarget,
  storedOrder,
  type DropTarget,
  type VisibleRow,
} from "./order";

const V = "/home/u/Notas";
const rows: VisibleRow[] = [
  { path: `${V}/A`, parent: V, isDir: true, open: true, depth: 0 },
  { path: `${V}/A/x.md`, parent: `${V}/A`, isDir: false, open: false, depth: 1 },
  { path: `${V}/B`, parent: V, isDir: true, open: false, depth: 0 },
  { path: `${V}/n.md`, parent: V, isDir: false, open: false, depth: 0 },
];
const line = (dir: string, depth: number, anchor: string, edge: "before" | "after"): DropTarget => ({ kind: "line", dir, depth, anchor, edge });

beforeEach(() => {
  window.localStorage.clear();
  resetOrders();
});
afterEach(() => resetOrders());

describe("dropTarget", () => {
  it.each<[string, number, number, DropTarget]>([
    ["above the first row", -1, 0.5, line(V, 0, `${V}/A`, "before")],
    ["below the last row", 4, 0.5, line(V, 0, `${V}/n.md`, "after")],
    ["upper quarter of a folder", 0, 0.24, line(V, 0, `${V}/A`, "before")],
    ["band edge goes into the folder", 0, 0.25, { kind: "folder", dir: `${V}/A` }],
    ["middle of a folder", 2, 0.5, { kind: "folder", dir: `${V}/B` }],
    ["0.75 is still into", 2, 0.75, { kind: "folder", dir: `${V}/B` }],
    ["lower quarter of an expanded folder: first inside", 0, 0.76, line(`${V}/A`, 1, `${V}/A`, "after")],
    ["lower quarter of a collapsed folder: after it", 2, 0.9, line(V, 0, `${V}/B`, "after")],
    ["upper half of a note", 1, 0.49, line(`${V}/A`, 1, `${V}/A/x.md`, "before")],
    ["lower half of a note", 3, 0.5, line(V, 0, `${V}/n.md`, "after")],
  ])("%s", (_n, index, fraction, want) => {
    expect(dropTarget(rows, index, fraction, V)).toEqual(want);
  });

  it("with no rows drops into the notes folder", () => {
    expect(dropTarget([], 0, 0.5, V)).toEqual({ kind: "folder", dir: V });
  });
});

describe("dropAllowed", () => {
  it.each<[string, DropTarget, { path: string; isDir: boolean } | null, boolean]>([
    ["a folder into itself", { kind: "folder", dir: `${V}/A` }, { path: `${V}/A`, isDir: true }, false],
    ["a folder into its subfolder", line(`${V}/A/sub`, 2, `${V}/A/sub`, "after"), { path: `${V}/A`, isDir: true }, false],
    ["a folder into a sibling with a longer name", { kind: "folder", dir: `${V}/AB` }, { path: `${V}/A`, isDir: true }, true],
    ["a note onto its own folder", { kind: "folder", dir: `${V}/A` }, { path: `${V}/A/x.md`, isDir: false }, true],
    ["files from outside", { kind: "folder", dir: V }, null, true],
  ])("%s", (_n, t, dragged, want) => expect(dropAllowed(t, dragged)).toBe(want));
});

it("sameDropTarget compares folder targets by folder and lines by every field", () => {
  expect(sameDropTarget(null, undefined)).toBe(true);
  expect(sameDropTarget({ kind: "folder", dir: V }, null)).toBe(false);
  expect(sameDropTarget({ kind: "folder", dir: V }, line(V, 0, `${V}/A`, "before"))).toBe(false);
  expect(sameDropTarget(line(V, 0, `${V}/A`, "before"), line(V, 0, `${V}/A`, "after"))).toBe(false);
  expect(sameDropTarget(line(V, 0, `${V}/A`, "after"), line(V, 0, `${V}/A`, "after"))).toBe(true);
});

const e = (name: string, isDir = false) => ({ path: `${V}/${name}`, isDir, name });
const names = (list: { path: string }[]) => list.map((x) => x.path.slice(V.length + 1));

describe("reorderOnDrop", () => {
  const entries = [e("A", true), e("B", true), e("a.md"), e("b.md"), e("c.md")];
  it.each<[string, string[], DropTarget, string[]]>([
    ["before a note", ["c.md"], line(V, 0, `${V}/a.md`, "before"), ["A", "B", "c.md", "a.md", "b.md"]],
    ["after a folder", ["c.md"], line(V, 0, `${V}/A`, "after"), ["A", "c.md", "B", "a.md", "b.md"]],
    ["anchor deep in an expanded subfolder stands for it", ["a.md"], line(V, 1, `${V}/B/deep/x.md`, "after"), ["A", "B", "a.md", "b.md", "c.md"]],
    ["on its own line nothing changes", ["b.md"], line(V, 0, `${V}/b.md`, "after"), ["A", "B", "a.md", "b.md", "c.md"]],
    ["a line of another folder does nothing", ["c.md"], line(`${V}/A`, 1, `${V}/A`, "after"), ["A", "B", "a.md", "b.md", "c.md"]],
  ])("%s", (_n, dropped, target, want) => {
    reorderOnDrop(V, entries, dropped.map((n) => `${V}/${n}`), target);
    expect(names(orderedEntries(V, entries))).toEqual(want);
  });

  it("anchor on the folder itself puts the entry first inside it", () => {
    const inA = [{ path: `${V}/A/1.md`, isDir: false }, { path: `${V}/A/2.md`, isDir: false }];
    reorderOnDrop(`${V}/A`, inA, [`${V}/A/2.md`], line(`${V}/A`, 1, `${V}/A`, "after"));
    expect(storedOrder(`${V}/A`)).toEqual([`${V}/A/2.md`, `${V}/A/1.md`]);
  });

  it("prunes vanished entries and lists new ones after the arranged ones", () => {
    reorderOnDrop(V, entries, ["c.md"].map((n) => `${V}/${n}`), line(V, 0, `${V}/A`, "before"));
    const now = [e("A", true), e("a.md"), e("c.md"), e("new.md")];
    expect(names(orderedEntries(V, now))).toEqual(["c.md", "A", "a.md", "new.md"]);
    expect(JSON.parse(window.localStorage.getItem(ORDER_KEY)!)[V]).toEqual(["c.md", "A", "a.md", "new.md"].map((n) => `${V}/${n}`));
  });

  it("keeps arranging in memory when the storage is full", () => {
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new Error("QuotaExceededError");
    };
    try {
      reorderOnDrop(V, entries, [`${V}/c.md`], line(V, 0, `${V}/A`, "before"));
      reorderOnDrop(V, entries, [`${V}/b.md`], line(V, 0, `${V}/A`, "before"));
      expect(names(orderedEntries(V, entries))).toEqual(["c.md", "b.md", "A", "B", "a.md"]);
    } finally {
      Storage.prototype.setItem = setItem;
    }
  });
});

describe("orders on rename, move and removal", () => {
  const seed = (rec: Record<string, string[]>, key = ORDER_KEY) => window.localStorage.setItem(key, JSON.stringify(rec));

  it.each<[string, Record<string, string[]>, [string, string, boolean], Record<string, string[]>]>([
    [
      "a rename within its folder keeps its place",
      { [V]: [`${V}/b.md`, `${V}/a.md`] },
      [`${V}/b.md`, `${V}/z.md`, false],
      { [V]: [`${V}/z.md`, `${V}/a.md`] },
    ],
    [
      "a move to an arranged folder goes to its end",
      { [V]: [`${V}/b.md`, `${V}/a.md`], [`${V}/A`]: [`${V}/A/2.md`, `${V}/A/1.md`] },
      [`${V}/b.md`, `${V}/A/b.md`, false],
      { [V]: [`${V}/a.md`], [`${V}/A`]: [`${V}/A/2.md`, `${V}/A/1.md`, `${V}/A/b.md`] },
    ],
    [
      "a folder rename maps its list key and its children, dropping stale lists",
      { [V]: [`${V}/A`, `${V}/C`], [`${V}/A`]: [`${V}/A/2.md`, `${V}/A/1.md`], [`${V}/C`]: [`${V}/C/old.md`] },
      [`${V}/A`, `${V}/C`, true],
      { [V]: [`${V}/C`], [`${V}/C`]: [`${V}/C/2.md`, `${V}/C/1.md`] },
    ],
    [
      "case-only rename is a rename (paths compare exactly)",
      { [V]: [`${V}/b.md`, `${V}/a.md`] },
      [`${V}/b.md`, `${V}/B.md`, false],
      { [V]: [`${V}/B.md`, `${V}/a.md`] },
    ],
  ])("%s", (_n, before, [from, to, isDir], after) => {
    seed(before);
    const g = orderGeneration();
    renameInOrders(from, to, isDir);
    expect(orderGeneration()).toBeGreaterThan(g);
    expect(JSON.parse(window.localStorage.getItem(ORDER_KEY)!)).toEqual(after);
  });

  it("updates the orders of other windows too", () => {
    const other = `${ORDER_KEY}:/home/u/Otra`;
    seed({ "/home/u/Otra": ["/home/u/Otra/b.md", "/home/u/Otra/a.md"] }, other);
    renameInOrders("/home/u/Otra/b.md", "/home/u/Otra/c.md", false);
    expect(JSON.parse(window.localStorage.getItem(other)!)).toEqual({ "/home/u/Otra": ["/home/u/Otra/c.md", "/home/u/Otra/a.md"] });
  });

  it("removal drops the path, and for a folder its lists and children", () => {
    seed({ [V]: [`${V}/A`, `${V}/a.md`], [`${V}/A`]: [`${V}/A/1.md`], [`${V}/A/s`]: [`${V}/A/s/x.md`] });
    removeFromOrders(`${V}/A`, true);
    expect(JSON.parse(window.localStorage.getItem(ORDER_KEY)!)).toEqual({ [V]: [`${V}/a.md`] });
  });

  it("reading keeps only lists of the key's own children, without repeats", () => {
    expect(parseOrder(JSON.stringify({ [V]: [`${V}/a.md`, `${V}/a.md`, `${V}/A/x.md`, 3], bad: "x" }))).toEqual({ [V]: [`${V}/a.md`] });
    expect(parseOrder("{nope")).toEqual({});
  });
});

describe("structure changes", () => {
  it("a listing taken while a change ran is taken again after it", async () => {
    const end1 = beginStructureChange();
    const end2 = beginStructureChange();
    let listings = 0;
    const p = quietListing(async () => ++listings);
    await Promise.resolve();
    expect(listings).toBe(0);
    end1();
    end1();
    await Promise.resolve();
    expect(listings).toBe(0);
    end2();
    expect(await p).toBe(1);
  });

  it("a change during the listing makes it list again", async () => {
    let listings = 0;
    const out = await quietListing(async () => {
      listings++;
      if (listings === 1) beginStructureChange()();
      return listings;
    });
    expect(out).toBe(2);
  });
});
