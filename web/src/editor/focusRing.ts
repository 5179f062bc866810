// The ring that shows where the cursor is when the window is focused again.
import type { EditorView } from "@codemirror/view";
import { cursorNoticeOn } from "../appearance/cursorNotice";

const RING_CLASS = "focus-return-ring";
const RING_MAX_MS = 1600;

/** The ring's box: centred on the cursor's left edge and middle, five cursor heights wide within 84..150 px. */
export function ringBox(cursor: { left: number; top: number; bottom: number }): { left: number; top: number; size: number } {
  const height = Math.max(12, cursor.bottom - cursor.top);
  const size = Math.round(Math.min(150, Math.max(84, height * 5)));
  const middle = (cursor.top + cursor.bottom) / 2;
  return { left: Math.round(cursor.left - size / 2), top: Math.round(middle - size / 2), size };
}

/**
 * Shows the ring at the cursor, unless the cursor notice is off, the inbox is open, no note is
 * on show or the editor sits in an inert part of the page. Returns the ring, or null.
 */
export function showFocusRing(view: EditorView, inboxOpen: boolean): HTMLElement | null {
  if (!cursorNoticeOn() || inboxOpen || view.dom.closest("[inert]")) return null;
  const cursor = view.coordsAtPos(view.state.selection.main.head);
  if (!cursor) return null;
  const { left, top, size } = ringBox(cursor);
  for (const old of document.querySelectorAll("." + RING_CLASS)) old.remove();
  const ring = document.createElement("div");
  ring.className = RING_CLASS;
  ring.setAttribute("aria-hidden", "true");
  Object.assign(ring.style, { left: `${left}px`, top: `${top}px`, width: `${size}px`, height: `${size}px` });
  document.body.appendChild(ring);
  const remove = () => ring.remove();
  ring.addEventListener("animationend", remove, { once: true });
  setTimeout(remove, RING_MAX_MS);
  return ring;
}
