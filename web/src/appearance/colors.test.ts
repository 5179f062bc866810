// Golden vectors of the colour model: the numbers are the ones the look was designed with.
import { describe, expect, it } from "vitest";
import { contrastRatio, mixOklab, openNoteColor, pickReadable } from "./colors";
import { darkDefaults, lightDefaults, toneColors } from "./palette";
import { appearanceVariables, defaultAppearance } from "./settings";
import { BUILT_IN_SKINS, skinColors } from "./skins";

describe("mixOklab", () => {
  it.each([
    ["#000000", "#ffffff", 0.5, "#636363"],
    ["#000000", "#ffffff", -1, "#000000"],
    ["#000000", "#ffffff", 2, "#ffffff"],
    ["#10a37f", "#10a37f", 0.3, "#10a37f"],
  ])("%s → %s at %s is %s", (a, b, t, want) => {
    expect(mixOklab(a, b, t)).toBe(want);
  });
});

describe("derived colours", () => {
  it.each([
    ["#161618", "#10a37f", "#3f6e5f"],
    ["#e4e4e8", "#08745d", "#edf3f1"],
    ["#161616", "#10a37f", "#406e5e"],
  ])("open note over %s with accent %s is %s", (bg2, accent, want) => {
    expect(openNoteColor(bg2, accent)).toBe(want);
  });

  it("the default sets carry their derived open-note colour", () => {
    expect(darkDefaults().openNote).toBe("#3f6e5f");
    expect(lightDefaults().openNote).toBe("#edf3f1");
  });

  it("contrast runs from 1 to 21 and a readable colour is kept", () => {
    expect(contrastRatio("#000000", "#ffffff")).toBeCloseTo(21, 5);
    expect(contrastRatio("#777777", "#777777")).toBe(1);
    expect(pickReadable("#ffffff", ["#000000"])).toBe("#ffffff");
    expect(pickReadable("#777777", ["#808080"])).toBe("#000000");
  });
});

describe("tone blend", () => {
  it.each([
    [25, { background: "#3d3d3d", text: "#f5f5f5", accent: "#43c39e" }],
    [50, { background: "#747475", text: "#ffffff" }],
    [51, { background: "#767677", text: "#000000" }],
  ])("tone %s", (tone, want) => {
    expect(toneColors(tone)).toMatchObject(want);
  });

  it("ends at the two default sets and rounds the tone", () => {
    expect(toneColors(0)).toEqual(darkDefaults());
    expect(toneColors(100)).toEqual(lightDefaults());
    expect(toneColors(-3)).toEqual(darkDefaults());
    expect(toneColors(24.6)).toEqual(toneColors(25));
  });

  it("keeps the key order of a colour set", () => {
    expect(Object.keys(toneColors(37))).toEqual(Object.keys(darkDefaults()));
  });
});

describe("variables", () => {
  const vars = (colors = darkDefaults()) => new Map(appearanceVariables({ ...defaultAppearance(), colors }));

  it("of the dark defaults", () => {
    const v = vars();
    expect([v.get("--open-note-fg"), v.get("--open-note-icon"), v.get("--avatar-fg")]).toEqual(["#ffffff", "#ffffff", "#04130d"]);
    expect([v.get("--context-menu-fg"), v.get("--context-menu-alpha"), v.get("--context-menu-alpha-hover")]).toEqual(["#faf8ed", "58%", "76%"]);
    expect(v.get("--glass-strong")).toBe("rgba(22, 22, 24, 0.93)");
    expect(v.get("--editor-font")).toBe('"Menlo", ui-monospace, Menlo, Consolas, monospace');
    expect(v.get("--editor-font-size")).toBe("15px");
    expect(v.get("--heading-1-scale")).toBe("1");
    expect(v.get("--bg")).toBe("#0d0d0d");
    expect(v.get("--pill-collapsed-mark")).toBe("#6ca9ba");
  });

  it("of the light defaults", () => {
    const v = vars(lightDefaults());
    expect([v.get("--open-note-fg"), v.get("--open-note-icon"), v.get("--avatar-fg"), v.get("--context-menu-alpha")]).toEqual([
      "#202024",
      "#000000",
      "#ffffff",
      "84%",
    ]);
  });

  it("come in their order: editor, materials, headings, then the 33 colours", () => {
    const names = appearanceVariables({ ...defaultAppearance(), headingScales: [125, 100, 100, 100, 100] }).map(([n]) => n);
    expect(names.slice(0, 10)).toEqual([
      "--editor-font", "--editor-font-size", "--editor-line-height", "--context-menu-fg", "--context-menu-alpha",
      "--context-menu-alpha-hover", "--glass-strong", "--open-note-fg", "--open-note-icon", "--avatar-fg",
    ]);
    expect(names.slice(10, 15)).toEqual([1, 2, 3, 4, 5].map((i) => `--heading-${i}-scale`));
    expect(names).toHaveLength(48);
    expect(new Map(appearanceVariables({ ...defaultAppearance(), headingScales: [125, 100, 100, 100, 100] })).get("--heading-1-scale")).toBe("1.25");
  });

  it("a font name with a quote stays one valid declaration", () => {
    const font = 'Mi "rara" fuente';
    const v = new Map(appearanceVariables({ ...defaultAppearance(), font }));
    const el = document.createElement("div");
    el.style.setProperty("--editor-font", v.get("--editor-font")!);
    expect(el.style.getPropertyValue("--editor-font")).toBe('"Mi \\"rara\\" fuente", ui-monospace, Menlo, Consolas, monospace');
  });
});

describe("skins", () => {
  it("Dracula and Solarized claro", () => {
    const dracula = BUILT_IN_SKINS.find((s) => s.name === "Dracula")!.colors;
    expect(dracula).toMatchObject({ border: "#3f414c", onAccent: "#282a36", pillCollapsedMark: "#bd93f9", openNote: "#7f6e9f" });
    const sol = BUILT_IN_SKINS.find((s) => s.name === "Solarized claro")!.colors;
    expect(sol).toMatchObject({ onAccent: "#ffffff", checkboxBackground: "#ffffff", openNote: "#eff6fc" });
  });

  it("thirteen built in, the first two the default sets", () => {
    expect(BUILT_IN_SKINS.map((s) => s.name)).toEqual([
      "Tarvo", "Tarvo claro", "Dracula", "Nord", "One Dark", "Monokai", "Solarized oscuro", "Solarized claro", "Gruvbox",
      "Tokyo Night", "Catppuccin", "GitHub claro", "Pura vida",
    ]);
    expect(BUILT_IN_SKINS[0].colors).toEqual(darkDefaults());
    expect(BUILT_IN_SKINS[1].colors).toEqual(lightDefaults());
    expect(BUILT_IN_SKINS.every((s) => s.colors.contextMenu === "#1f9d63")).toBe(true);
  });

  it("base keys win over the computed ones, the open note last", () => {
    const c = skinColors("dark", { background: "#101010", text: "#eeeeee", accent: "#3366ff", border: "#123456", openNote: "#abcdef" });
    expect(c.border).toBe("#123456");
    expect(c.openNote).toBe("#abcdef");
    expect(c.heading5).toBe("#3366ff");
    expect(c.danger).toBe("#ff6b6b");
  });
});
