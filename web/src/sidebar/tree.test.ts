import { beforeEach, describe, expect, it } from "vitest";
import { notesStore } from "../notes/store";
import { nameRefused, placeOf, typedFileName } from "./actions";
import { EXPANDED_KEY, readExpanded, readSidebarWidth, setExpanded, visibleRows, WIDTH_KEY } from "./tree";

const V = "/home/u/Notas";
const dir = (path: string) => ({ name: path.split("/").pop()!, path, isDir: true });
const note = (path: string) => ({ name: path.split("/").pop()!, path, isDir: false });

beforeEach(() => localStorage.clear());

describe("stored width", () => {
  it.each([
    [null, 248],
    ["", 248],
    ["300", 300],
    ["170", 170],
    ["480", 480],
    ["169.5", 248],
    ["100", 248],
    ["481", 248],
    ["ancho", 248],
    ["Infinity", 248],
    ["250.5", 250.5],
  ])("%j gives %d", (stored, width) => {
    if (stored !== null) localStorage.setItem(WIDTH_KEY, stored);
    expect(readSidebarWidth()).toBe(width);
  });
});

describe("expanded folders", () => {
  it("keeps the first 500 in storage and all of them in the view", () => {
    const many = Array.from({ length: 520 }, (_, i) => `${V}/c${i}`);
    setExpanded(new Set(many));
    const stored = JSON.parse(localStorage.getItem(EXPANDED_KEY)!) as string[];
    expect(stored).toEqual(many.slice(0, 500));
    expect(readExpanded().size).toBe(500);
  });

  it("reads leniently: not JSON or not a list gives nothing, non-strings drop out", () => {
    for (const [raw, want] of [
      ["{", []],
      ['{"a":1}', []],
      [JSON.stringify([`${V}/A`, 3, null, `${V}/B`]), [`${V}/A`, `${V}/B`]],
    ] as const) {
      localStorage.setItem(EXPANDED_KEY, raw);
      expect([...readExpanded()]).toEqual(want);
    }
  });
});

describe("visible rows", () => {
  it("walk the loaded listings depth first, into expanded folders only", () => {
    const listings = new Map([
      [V, [dir(`${V}/A`), dir(`${V}/B`), note(`${V}/n.md`)]],
      [`${V}/A`, [dir(`${V}/A/C`), note(`${V}/A/x.md`)]],
      [`${V}/A/C`, [note(`${V}/A/C/y.md`)]],
      [`${V}/B`, [note(`${V}/B/z.md`)]],
    ]);
    const expanded = new Set([`${V}/A`, `${V}/A/C`]);
    const rows = visibleRows({ listings, expanded }, V).map(({ path, parent, isDir, open, depth }) => [
      path.slice(V.length + 1),
      parent.slice(V.length),
      isDir,
      open,
      depth,
    ]);
    expect(rows).toEqual([
      ["A", "", true, true, 0],
      ["A/C", "/A", true, true, 1],
      ["A/C/y.md", "/A/C", false, false, 2],
      ["A/x.md", "/A", false, false, 1],
      ["B", "", true, false, 0],
      ["n.md", "", false, false, 0],
    ]);
  });

  it("an expanded folder not loaded yet shows no children", () => {
    const listings = new Map([[V, [dir(`${V}/A`)]]]);
    expect(visibleRows({ listings, expanded: new Set([`${V}/A`]) }, V).map((r) => r.path)).toEqual([`${V}/A`]);
  });
});

describe("names typed in the tree", () => {
  it.each([
    [".oculto", true],
    ["a/b", true],
    ["a\\b", true],
    ["x:y", true],
    ["¿qué?", true],
    ["*", true],
    ['di"jo', true],
    ["<a>", true],
    ["a|b", true],
    ["tab\tuno", true],
    ["nul\u0000", true],
    ["\u001f", true],
    ["Idea", false],
    ["Idea.txt", false],
    ["mitad.punto", false],
    ["Año 2024 — plan", false],
  ])("%j refused: %s", (name, refused) => {
    expect(nameRefused(name)).toBe(refused);
  });

  it.each([
    ["Idea", "Sin título.md", false, "Idea.md"],
    ["Idea", "Sin título.txt", false, "Idea.txt"],
    ["Idea", "Viejo.MARKDOWN", false, "Idea.MARKDOWN"],
    ["Idea.txt", "Sin título.md", false, "Idea.txt"],
    ["Idea.Md", "Sin título.md", false, "Idea.Md"],
    ["Idea.pdf", "Sin título.md", false, "Idea.pdf.md"],
    ["Idea", "sin-extension", false, "Idea.md"],
    ["Ideas.md", "Sin título", true, "Ideas.md"],
    ["Proyectos", "Sin título", true, "Proyectos"],
  ])("%j for %j (folder %s) is %j", (typed, current, isFolder, want) => {
    expect(typedFileName(typed, current, isFolder)).toBe(want);
  });

  it("the place of a new entry: a folder itself, a note's folder, the notes folder without an entry", () => {
    expect(placeOf({ path: `${V}/A`, isDir: true })).toBe(`${V}/A`);
    expect(placeOf({ path: `${V}/A/x.md`, isDir: false })).toBe(`${V}/A`);
    notesStore.setState({ vaultPath: V });
    expect(placeOf(null)).toBe(V);
  });
});
