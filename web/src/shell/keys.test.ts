import { describe, expect, it } from "vitest";
import { isTextField, routeKey, routeMenu, type KeyPress, type KeySituation } from "./keys";

const press = (key: string, o: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrl: true,
  meta: false,
  shift: false,
  inDialog: false,
  ...o,
});
const sit = (o: Partial<KeySituation> = {}): KeySituation => ({
  inboxOpen: false,
  hasActiveTab: true,
  desktop: true,
  ...o,
});

describe("key routing", () => {
  it.each<[string, KeyPress, KeySituation, string | null]>([
    ["Ctrl+N", press("n"), sit(), "new"],
    ["Cmd+N", press("N", { ctrl: false, meta: true }), sit(), "new"],
    ["N alone", press("n", { ctrl: false }), sit(), null],
    ["Ctrl+O", press("o"), sit(), "open"],
    ["Ctrl+S", press("s"), sit(), "save"],
    ["Ctrl+Shift+S", press("S", { shift: true }), sit(), "save-as"],
    ["Ctrl+S without a tab", press("s"), sit({ hasActiveTab: false }), "nothing"],
    ["Ctrl+Shift+S without a tab", press("s", { shift: true }), sit({ hasActiveTab: false }), "nothing"],
    ["Ctrl+F", press("f"), sit(), "find-open"],
    ["Ctrl+F with the inbox open", press("f"), sit({ inboxOpen: true }), "kelmot-search"],
    ["Ctrl+G", press("g"), sit(), "find-next"],
    ["Ctrl+Shift+G", press("G", { shift: true }), sit(), "find-next"],
    ["Ctrl+G with the inbox open", press("g"), sit({ inboxOpen: true }), "kelmot-search"],
    ["Ctrl+\\", press("\\"), sit(), "toggle-sidebar"],
    ["Ctrl+\\ in a browser", press("\\"), sit({ desktop: false }), null],
    ["Ctrl+F inside a dialog", press("f", { inDialog: true }), sit(), null],
    ["Ctrl+Z", press("z"), sit(), null],
  ])("%s", (_n, p, s, want) => {
    expect(routeKey(p, s)).toBe(want);
  });
});

describe("menu routing", () => {
  it.each<[unknown, boolean, boolean, string | null]>([
    ["undo", false, false, "history-undo"],
    ["redo", false, false, "history-redo"],
    ["undo", false, true, "native-undo"],
    ["redo", true, false, "native-redo"],
    ["find", false, false, "find-open"],
    ["find", true, false, "kelmot-search"],
    ["find-next", false, false, "find-next"],
    ["find-next", true, false, "kelmot-search"],
    ["new", true, true, "new"],
    ["open", false, false, "open"],
    ["save-as", false, false, "save-as"],
    ["quit", false, false, null],
    [7, false, false, null],
  ])("%j (inbox %s, text field %s) → %s", (id, inboxOpen, textFieldFocused, want) => {
    expect(routeMenu(id, { inboxOpen, textFieldFocused })).toBe(want);
  });

  it.each([
    ["<textarea></textarea>", true],
    ['<input type="text">', true],
    ['<input type="search">', true],
    ['<input type="checkbox">', false],
    ["<button></button>", false],
    ['<div contenteditable="true"></div>', false],
  ])("%s is a text field: %s", (html, want) => {
    const d = document.createElement("div");
    d.innerHTML = html;
    expect(isTextField(d.firstElementChild)).toBe(want);
  });
});
