import { describe, expect, it } from "vitest";
import { findPills, parsePillLine, pillBodyPrefix } from "./pills";
import { Text } from "@codemirror/state";

describe("pill header lines", () => {
  it.each([
    [":::pill [ ] ", { indent: "", checked: false, title: "", prefixLength: 12, checkOffset: 9 }],
    [":::pill [x] Comprar pan", { indent: "", checked: true, title: "Comprar pan", prefixLength: 12, checkOffset: 9 }],
    [":::pill  [X]Título", { indent: "", checked: true, title: "Título", prefixLength: 12, checkOffset: 10 }],
    ["\t  :::pill\t[ ]\t\tx", { indent: "\t  ", checked: false, title: "x", prefixLength: 16, checkOffset: 12 }],
  ])("%j is a pill", (line, header) => expect(parsePillLine(line)).toEqual(header));

  it.each([[":::pill[ ] x"], [":::pill [y] x"], ["x :::pill [ ] x"], [":::pill [] x"], [":::pill"]])(
    "%j is ordinary text",
    (line) => expect(parsePillLine(line)).toBeNull(),
  );

  it("toggling a checked pill with two blanks before the check changes only that character", () => {
    const line = ":::pill  [x] hecho";
    const h = parsePillLine(line)!;
    expect(h.checked).toBe(true);
    const toggled = line.slice(0, h.checkOffset) + " " + line.slice(h.checkOffset + 1);
    expect(toggled).toBe(":::pill  [ ] hecho");
  });

  it("body prefix is the indent plus two spaces", () => expect(pillBodyPrefix("\t ")).toBe("\t   "));
});

describe("finding pills", () => {
  it("records header offsets and extends the body over prefixed lines", () => {
    const text = "intro\n  :::pill [x] Uno\n    cuerpo\n      \n    más\n  fuera";
    const [pill, ...rest] = findPills(text);
    expect(rest).toEqual([]);
    expect(pill).toEqual({
      headerLine: 2,
      headerFrom: 6,
      headerTo: 23,
      markerFrom: 8,
      prefixTo: 20,
      titleFrom: 20,
      checkFrom: 17,
      indent: "  ",
      bodyPrefix: "    ",
      checked: true,
      title: "Uno",
      lastLine: 5,
    });
    expect(text.slice(pill.checkFrom, pill.checkFrom + 1)).toBe("x");
    expect(text.slice(pill.titleFrom, pill.headerTo)).toBe("Uno");
  });

  it.each([
    ["an empty line ends the body", ":::pill [ ] a\n\n  suelto", [[1, 1]]],
    ["a header in a fence is not a pill", "```\n:::pill [ ] a\n```\n:::pill [ ] b", [[4, 4]]],
    ["a fence in a body does not hide later pills", ":::pill [ ] a\n  ```\n:::pill [ ] b\n  x", [[1, 2], [3, 4]]],
    ["no nesting", ":::pill [ ] a\n  :::pill [ ] b\n    c", [[1, 3]]],
    ["a tilde fence closes only with tildes", "~~~\n```\n:::pill [ ] a\n~~~~\n:::pill [ ] b", [[5, 5]]],
    ["a backtick opener with a backtick after it is no fence", "``` a`b\n:::pill [ ] a", [[2, 2]]],
  ])("%s", (_name, text, spans) => {
    expect(findPills(text as string).map((p) => [p.headerLine, p.lastLine])).toEqual(spans);
  });

  it("reads an editor document the same as its text", () => {
    const text = "a\n:::pill [ ] t\n  b\n:::pill [x] u";
    expect(findPills(Text.of(text.split("\n")))).toEqual(findPills(text));
  });
});
