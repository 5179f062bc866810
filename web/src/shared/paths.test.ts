import { describe, expect, it } from "vitest";
import { baseName, joinPath, parentFolder, stripNoteExtension } from "./paths";

describe("path operations", () => {
  it.each([
    ["/n", "a.md", "/n/a.md"],
    ["/n/", "a.md", "/n/a.md"],
    ["C:\\Notas", "a.md", "C:\\Notas\\a.md"],
  ])("join(%s, %s) = %s", (f, n, want) => expect(joinPath(f, n)).toBe(want));

  it.each([
    ["/n/a.md", "a.md"],
    ["C:\\n\\b.md", "b.md"],
    ["/n/", "/n/"],
    ["plano", "plano"],
  ])("baseName(%s) = %s", (p, want) => expect(baseName(p)).toBe(want));

  it.each([
    ["/n/a.md", "/n"],
    ["/a.md", "/"],
    ["C:\\a.md", "C:\\"],
    ["C:\\n\\a.md", "C:\\n"],
    ["a.md", ""],
  ])("parentFolder(%s) = %s", (p, want) => expect(parentFolder(p)).toBe(want));

  it.each([
    ["Plan.md", "Plan"],
    ["Plan.MARKDOWN", "Plan"],
    ["Plan.Txt", "Plan"],
    ["Plan.md.bak", "Plan.md.bak"],
  ])("stripNoteExtension(%s) = %s", (n, want) => expect(stripNoteExtension(n)).toBe(want));
});
