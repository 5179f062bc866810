// The launch note's first screen apart from React: drawn by the page's first script before the
// rest of the page's code has arrived, and put back by the shell when it draws the same place.
import { drawFirstScreen, type FirstScreenNote } from "./draw";
import { holdInput } from "./held";

/** Whether the editor, were it here, would hold the focus (and so show its caret). */
function editorWouldFocus(): boolean {
  const active = document.activeElement;
  return document.hasFocus() && (!active || active === document.body) && !document.documentElement.classList.contains("tree-renaming");
}

// The last first screen drawn and what it was drawn from. The same lines in the same place are
// put back rather than drawn and measured again, which held back the editor's code for as long.
let last: { key: string; screen: Element } | null = null;

export function drawOrReuse(host: HTMLElement, note: FirstScreenNote): void {
  const focused = editorWouldFocus();
  const lines = note.lines ?? note.text.split("\n").length;
  const key = JSON.stringify([note.text, lines, note.levels ?? [], focused, host.clientWidth, host.clientHeight]);
  if (last?.key === key) {
    host.replaceChildren(last.screen);
    return;
  }
  const screen = drawFirstScreen(host, note, focused).element;
  last = { key, screen };
}

/** Lets go of the last screen drawn once no view took it back by the next frame. */
export function forgetUnlessShown(): void {
  const kept = last;
  requestAnimationFrame(() => {
    if (last === kept && !kept?.screen.isConnected) last = null;
  });
}

/** The note the desktop app handed this page at launch, read before the page loaded. */
export function launchNote(): (FirstScreenNote & { path: string }) | null {
  const n = (window as { __TARVO_PRIMERA__?: unknown }).__TARVO_PRIMERA__;
  if (!n || typeof n !== "object") return null;
  const { ruta, texto, lineas } = n as { ruta?: unknown; texto?: unknown; lineas?: unknown };
  if (typeof ruta !== "string" || typeof texto !== "string") return null;
  return { path: ruta, text: texto, lines: typeof lineas === "number" && Number.isInteger(lineas) && lineas > 0 ? lineas : undefined };
}

let stopEarlyHold: (() => void) | null = null;

/**
 * Draws the launch note's first screen in `root` where the shell puts the editor's place, and
 * holds what is typed or pressed on it; false when the app handed no note over.
 */
export function drawEarlyScreen(root: HTMLElement, levels: FirstScreenNote["levels"]): boolean {
  const note = launchNote();
  if (!note) return false;
  const place = document.createElement("div");
  place.className = "editor-host";
  const host = document.createElement("div");
  host.className = "first-screen-host";
  host.dataset.source = "launch";
  place.appendChild(host);
  root.replaceChildren(place);
  drawOrReuse(host, { ...note, levels });
  stopEarlyHold = holdInput(host);
  return true;
}

/** The shell took over the editor's place: the page's first script no longer holds input. */
export function endEarlyHold(): void {
  stopEarlyHold?.();
  stopEarlyHold = null;
}
