import { describe, expect, it } from "vitest";
import { buttonRoom, effectiveLayout, MAC_LAYOUT, parseDecorationLayout } from "./windowButtons";

describe("parseDecorationLayout", () => {
  it.each([
    // GNOME's default, GTK's own default, a left-handed desktop, KDE-like and odd forms.
    ["appmenu:close", [], ["close"]],
    ["menu:minimize,maximize,close", [], ["minimize", "maximize", "close"]],
    ["close,minimize,maximize:", ["close", "minimize", "maximize"], []],
    ["icon,menu:minimize,maximize,close", [], ["minimize", "maximize", "close"]],
    ["close:maximize", ["close"], ["maximize"]],
    ["close,maximize", ["close", "maximize"], []],
    [":", [], []],
    ["", [], []],
    [" close , spacer ,minimize : maximize ", ["close", "minimize"], ["maximize"]],
    ["close,close:close,minimize", ["close"], ["minimize"]],
    ["close:minimize:maximize", ["close"], []],
  ])("%j puts %j at the left and %j at the right", (layout, left, right) => {
    expect(parseDecorationLayout(layout)).toEqual({ left, right });
  });
});

describe("effectiveLayout", () => {
  it.each([
    ["appmenu:close", false, "appmenu:close"],
    ["appmenu:close", true, MAC_LAYOUT],
    [null, false, MAC_LAYOUT],
  ])("the desktop's %j (Mac: %s) gives %j", (layout, mac, shown) => {
    expect(effectiveLayout(layout, mac)).toBe(shown);
  });
});

it("leaves the Mac's 78 px for three buttons and the row's own 9 px for none", () => {
  expect([0, 1, 2, 3].map(buttonRoom)).toEqual([9, 30, 54, 78]);
});
