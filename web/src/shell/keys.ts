// Which shell action a key press asks for. A pure function of the press and the
// page's situation, so the table of cases tests it without a page.

export type KeyAction =
  | "new"
  | "open"
  | "save"
  | "save-as"
  | "nothing"
  | "kelmot-search"
  | "find-open"
  | "find-next"
  | "toggle-sidebar";

export interface KeyPress {
  key: string;
  ctrl: boolean;
  meta: boolean;
  shift: boolean;
  /** The press targets something inside an element with the role "dialog". */
  inDialog: boolean;
}

export interface KeySituation {
  inboxOpen: boolean;
  hasActiveTab: boolean;
  desktop: boolean;
}

/** The action, or null when the shell leaves the press alone (its default stays). */
export function routeKey(p: KeyPress, s: KeySituation): KeyAction | null {
  if (p.inDialog || (!p.ctrl && !p.meta)) return null;
  switch (p.key.toLowerCase()) {
    case "n":
      return "new";
    case "o":
      return "open";
    case "s":
      if (!s.hasActiveTab) return "nothing";
      return p.shift ? "save-as" : "save";
    case "f":
      return s.inboxOpen ? "kelmot-search" : "find-open";
    case "g":
      return s.inboxOpen ? "kelmot-search" : "find-next";
    case "\\":
      return s.desktop ? "toggle-sidebar" : null;
    default:
      return null;
  }
}

export type MenuAction =
  | "native-undo"
  | "native-redo"
  | "history-undo"
  | "history-redo"
  | "kelmot-search"
  | "new"
  | "open"
  | "save-as"
  | "find-open"
  | "find-next";

/** What a menu item id ("editor-menu") asks for; null for ids the page does not know. */
export function routeMenu(id: unknown, s: { inboxOpen: boolean; textFieldFocused: boolean }): MenuAction | null {
  switch (id) {
    case "undo":
    case "redo":
      if (s.textFieldFocused || s.inboxOpen) return id === "undo" ? "native-undo" : "native-redo";
      return id === "undo" ? "history-undo" : "history-redo";
    case "find":
      return s.inboxOpen ? "kelmot-search" : "find-open";
    case "find-next":
      return s.inboxOpen ? "kelmot-search" : "find-next";
    case "new":
    case "open":
    case "save-as":
      return id;
    default:
      return null;
  }
}

/** A text input or a text area: where the browser's own undo applies. */
export function isTextField(el: Element | null): boolean {
  if (!el) return false;
  if (el.tagName === "TEXTAREA") return true;
  if (el.tagName !== "INPUT") return false;
  const t = ((el as HTMLInputElement).type || "text").toLowerCase();
  return ["text", "search", "email", "url", "tel", "password", "number"].includes(t);
}
