import { describe, expect, it } from "vitest";
import { LINUX_MONO_FONTS, OFFERED_FONTS } from "./families";
import { fontChoices, offeredFonts, type FontProbe } from "./fonts";

/** A machine that has `fonts`, whose generic monospace draws with `monospace`. */
function machine(fonts: string[], monospace: string | null = null): FontProbe {
  return {
    installed: (f) => fonts.includes(f),
    drawsGeneric: (f, generic) => generic === "monospace" && f === monospace,
  };
}

describe("offeredFonts", () => {
  it("offers the Mac's fonts alone on a Mac, and the common Linux ones after them elsewhere", () => {
    expect(offeredFonts(true)).toEqual(OFFERED_FONTS);
    expect(offeredFonts(false)).toEqual([...OFFERED_FONTS, ...LINUX_MONO_FONTS]);
  });
});

describe("fontChoices", () => {
  const debian = ["Courier New", "Courier", "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono"];
  it.each([
    // Off a Mac, the stored "Menlo" is missing: the entry shown is the font drawn in its place.
    ["Menlo", debian, "DejaVu Sans Mono", false, debian, "DejaVu Sans Mono"],
    ["Menlo", debian, "Liberation Mono", false, debian, "Liberation Mono"],
    // A later family of the editor's stack that the machine has comes before the generic one.
    ["Menlo", [...debian, "Consolas"], "DejaVu Sans Mono", false, ["Courier New", "Courier", "Consolas", ...debian.slice(2)], "Consolas"],
    // The generic family draws with a font the list does not offer: it cannot be named.
    ["Menlo", debian, null, false, ["Menlo", ...debian], "Menlo"],
    // An installed stored font is itself, offered or not.
    ["Liberation Mono", debian, "DejaVu Sans Mono", false, debian, "Liberation Mono"],
    ["Iosevka", [...debian, "Iosevka"], "DejaVu Sans Mono", false, ["Iosevka", ...debian], "Iosevka"],
    // On a Mac the list keeps its rule: the applied font first when it is not among them.
    ["Menlo", ["Monaco", "Courier"], null, true, ["Menlo", "Monaco", "Courier"], "Menlo"],
    ["Monaco", ["Monaco", "Courier"], null, true, ["Monaco", "Courier"], "Monaco"],
  ])("%j on a machine with %j (monospace: %j, Mac: %s)", (applied, fonts, mono, mac, list, shown) => {
    expect(fontChoices(applied, machine(fonts, mono), mac)).toEqual({ list, shown });
  });

  it("offers the whole list when the probe finds none of it", () => {
    expect(fontChoices("Menlo", machine([]), false)).toEqual({ list: offeredFonts(false), shown: "Menlo" });
  });
});
