import { describe, expect, it } from "vitest";
import { isNotePath, joinNotePath, noteStem, parseNotePath } from "./paths";

describe("note names", () => {
  it.each([
    ["a.md", true],
    ["a.MD", true],
    ["a.Markdown", true],
    ["a.txt", true],
    ["a.mdx", false],
    ["a.md.bak", false],
    ["md", false],
  ])("isNotePath(%s) = %s", (path, out) => expect(isNotePath(path)).toBe(out));

  it.each([
    ["Plan.md", "Plan"],
    ["Plan.MD", "Plan"],
    ["Plan.markdown", "Plan"],
    ["Plan.txt.md", "Plan.txt"],
    ["Plan.pdf", "Plan.pdf"],
  ])("noteStem(%s) = %s", (name, out) => expect(noteStem(name)).toBe(out));
});

describe("parsed paths", () => {
  it.each([
    ["/n//a/b.md", { root: "/", parts: ["n", "a", "b.md"], separator: "/", windows: false }],
    ["/", { root: "/", parts: [], separator: "/", windows: false }],
    ["c:\\Docs\\x.md", { root: "c:", parts: ["Docs", "x.md"], separator: "\\", windows: true }],
    ["D:/x.md", { root: "D:", parts: ["x.md"], separator: "/", windows: true }],
    ["\\\\srv\\share\\a", { root: "//srv/share", parts: ["a"], separator: "\\", windows: true }],
    ["//srv/share", { root: "//srv/share", parts: [], separator: "/", windows: true }],
  ])("parseNotePath(%s)", (path, out) => expect(parseNotePath(path)).toEqual(out));

  it.each([["relative/a.md"], [""], ["C:"], ["C:x.md"], ["//srv"], ["//srv/"]])("%s has no parse", (path) =>
    expect(parseNotePath(path)).toBeNull(),
  );

  it.each([
    ["/n/a.md", ["x", "y.md"], "/x/y.md"],
    ["C:\\a", ["x", "y.md"], "C:\\x\\y.md"],
    ["C:\\a", [], "C:\\"],
    ["\\\\srv\\share\\a", ["b"], "\\\\srv\\share\\b"],
    ["//srv/share/a", [], "//srv/share"],
  ])("joinNotePath(%s, %j) = %s", (path, parts, out) => expect(joinNotePath(parseNotePath(path)!, parts)).toBe(out));
});
