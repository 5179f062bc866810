import { describe, expect, it } from "vitest";
import { avatarLetter, noteTitle, shortcutLabel, startsWindowDrag, titleRowPress } from "./topBar";

describe("top bar rules", () => {
  it.each([
    [{ name: "ana", email: "x@y" }, "A"],
    [{ name: null, email: "zoe@y" }, "Z"],
    [{ name: "", email: null }, "?"],
    [{ name: "😀 Feliz", email: null }, "😀"],
    [{ name: "ñandú", email: null }, "Ñ"],
  ])("avatar of %j is %s", (s, want) => {
    expect(avatarLetter(s)).toBe(want);
  });

  it.each([
    ["MacIntel", "", "⌘\\"],
    ["Linux x86_64", "Mozilla/5.0 (X11; Linux x86_64)", "Ctrl+\\"],
    ["", "Mozilla/5.0 (Macintosh; Intel Mac OS X)", "⌘\\"],
  ])("shortcut label on %s / %s", (p, ua, want) => {
    expect(shortcutLabel(p, ua)).toBe(want);
  });

  it("strips the note extension from the title", () => {
    expect(noteTitle("Plan.MD")).toBe("Plan");
  });

  it.each([
    ["<div class='topbar-title-row'><span id=t>x</span></div>", true],
    ["<div class='topbar-controls'><span id=t>x</span></div>", false],
    ["<button><span id=t>x</span></button>", false],
    ["<div role='button'><span id=t>x</span></div>", false],
    ["<a href='#'><span id=t>x</span></a>", false],
  ])("a press on %s starts the drag: %s", (html, want) => {
    const d = document.createElement("div");
    d.innerHTML = html;
    expect(startsWindowDrag(d.querySelector("#t"))).toBe(want);
  });

  const first = { at: 1000, x: 300, y: 12 };
  it.each([
    ["a lone press", null, first, 1, "drag"],
    ["the browser's second click", null, first, 2, "maximize"],
    ["a second press 400 ms later at the same spot", first, { at: 1400, x: 302, y: 14 }, 1, "maximize"],
    ["a second press 401 ms later", first, { at: 1401, x: 300, y: 12 }, 1, "drag"],
    ["a second press 5 px away", first, { at: 1100, x: 305, y: 12 }, 1, "drag"],
  ] as const)("%s on the title row: %s", (_, previous, now, clicks, want) => {
    expect(titleRowPress(previous, now, clicks)).toBe(want);
  });
});
