// What the user does on the first screen before the editor is ready: keys meant for the note and
// a press that places the caret are held here, in order, and the editor applies them when it
// takes the first screen's place, so none is lost.

export interface HeldKey {
  kind: "key";
  key: string;
  code: string;
  shiftKey: boolean;
  altKey: boolean;
}
export interface HeldPress {
  kind: "press";
  x: number;
  y: number;
}
export type Held = HeldKey | HeldPress;

let held: Held[] = [];
/** At most this many: a key held down while the editor is still on its way repeats for a while. */
const HELD_MAX = 2000;

/** Keys an editor would take for the note: text and the editing and moving keys, no shortcuts. */
const EDITING_KEYS = new Set(["Enter", "Backspace", "Delete", "Tab", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown"]);

/** Whether a key pressed while the first screen shows is the note's (not a field's, not a shortcut). */
export function isNoteKey(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "isComposing">, target: EventTarget | null): boolean {
  if (e.ctrlKey || e.metaKey || e.isComposing) return false;
  if (!([...e.key].length === 1 || EDITING_KEYS.has(e.key))) return false;
  const t = target as Element | null;
  if (t && t !== document.body && t !== document.documentElement && !t.closest?.(".fs-editor")) return false;
  return true;
}

/**
 * Holds the note's keys and the presses on `screen` until the returned stop is called (the
 * first screen left the page). Held input stays for the editor (`takeHeld`).
 */
export function holdInput(screen: HTMLElement): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.defaultPrevented || !isNoteKey(e, e.target) || held.length >= HELD_MAX) return;
    e.preventDefault();
    held.push({ kind: "key", key: e.key, code: e.code, shiftKey: e.shiftKey, altKey: e.altKey });
  };
  const onPress = (e: MouseEvent) => {
    if (e.button !== 0) return;
    // The focus stays where the editor will take it from (a focused first screen would count as
    // the user having gone elsewhere).
    e.preventDefault();
    if (document.activeElement instanceof HTMLElement && document.activeElement !== document.body) document.activeElement.blur();
    held.push({ kind: "press", x: e.clientX, y: e.clientY });
  };
  window.addEventListener("keydown", onKey);
  screen.addEventListener("mousedown", onPress);
  return () => {
    window.removeEventListener("keydown", onKey);
    screen.removeEventListener("mousedown", onPress);
  };
}

/** The input held so far, in order; the hold is emptied. */
export function takeHeld(): Held[] {
  const out = held;
  held = [];
  return out;
}
