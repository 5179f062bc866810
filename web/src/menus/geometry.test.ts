import { describe, expect, it } from "vitest";
import { clamp, helpPlacement, quickPlacement, radialPlacement, sectorAngles, sectorPath } from "./geometry";

describe("radial geometry", () => {
  it.each([
    ["in the open", 600, 400, { left: 460, top: 260 }],
    ["at the top-left corner", 0, 0, { left: 8, top: 8 }],
    ["at the bottom-right corner", 1200, 800, { left: 1200 - 288, top: 800 - 288 }],
  ])("placement %s", (_n, x, y, want) => expect(radialPlacement(x, y, 1200, 800)).toEqual(want));

  it("four items: the first sector runs from 1.5° to 88.5°", () => {
    expect(sectorAngles(0, 4)).toEqual({ start: 1.5, end: 88.5, middle: 45 });
    expect(sectorAngles(3, 4)).toEqual({ start: 271.5, end: 358.5, middle: 315 });
  });

  it("sector paths: outer arc clockwise, inner back, the large-arc flag past 180°", () => {
    const p = sectorPath(0, 4);
    expect(p).toMatch(/^M 143\.403 10\.045 A 130 130 0 0 1 269\.955 136\.597 L 191\.982 138\.639 A 52 52 0 0 0 141\.361 88\.018 Z$/);
    expect(sectorPath(0, 1)).toContain("A 130 130 0 1 1");
    expect(sectorPath(0, 2)).toContain("A 130 130 0 0 1");
  });
});

describe("quick geometry", () => {
  it.each([
    ["v inside", 5, 0, 10, 5],
    ["below", -3, 0, 10, 0],
    ["above", 12, 0, 10, 10],
    ["hi below lo gives the middle", 7, 260, 240, 250],
  ])("clamp %s", (_n, v, lo, hi, want) => expect(clamp(v, lo, hi)).toBe(want));

  it.each([
    ["in the open", 600, 300, 1200, 800, { left: 410, top: 300, shift: 0, closeTop: -14 }],
    ["near the top", 600, 20, 1200, 800, { left: 410, top: 76, shift: 0, closeTop: -70 }],
    ["near the bottom", 600, 790, 1200, 800, { left: 410, top: 672, shift: 0, closeTop: 104 }],
    ["near the left edge", 100, 300, 1200, 800, { left: -90, top: 300, shift: 160, closeTop: -14 }],
    ["a window narrower than 520px: rows centred", 100, 300, 500, 800, { left: -90, top: 300, shift: 150, closeTop: -14 }],
  ])("placement %s", (_n, x, y, w, h, want) => expect(quickPlacement(x, y, w, h)).toEqual(want));

  const button = (top: number) => ({ top, bottom: top + 42, left: 500, width: 42 });
  it.each([
    ["top row with room above: above the button", button(200), "top", { left: 521, top: 192, above: true }],
    ["top row near the window top: below the menu's rows", button(50), "top", { left: 521, top: 100 + 68 + 8, above: false }],
    ["bottom row with room below: under the button", button(300), "bottom", { left: 521, top: 350, above: false }],
    ["bottom row near the window bottom: above the menu", button(730), "bottom", { left: 521, top: 100 - 68 - 8, above: true }],
    ["held inside the window", { top: 200, bottom: 242, left: 0, width: 42 }, "top", { left: 153, top: 192, above: true }],
  ] as const)("help %s", (_n, b, row, want) => expect(helpPlacement(b, row, 100, 1200, 800)).toEqual(want));
});
