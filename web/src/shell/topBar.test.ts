import { describe, expect, it } from "vitest";
import { avatarLetter, noteTitle, shortcutLabel, startsWindowDrag } from "./topBar";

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
});
