// The drawn cursor's blink, from a timer instead of CodeMirror's CSS animation. The animation
// is restarted on every keystroke, and a restarted animation makes the page recalculate its
// style and draw over several frames; the timer only touches the page when the cursor shows or
// hides. Same look: shown for half of BLINK_MS after each move or edit, then hidden for half.
import { drawSelection, EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import type { Extension } from "@codemirror/state";

const BLINK_MS = 1200;

class CursorBlink {
  timer: ReturnType<typeof setTimeout> | null = null;
  hidden = false;

  constructor(readonly view: EditorView) {
    this.restart();
  }

  update(u: ViewUpdate) {
    if (u.focusChanged || u.transactions.some((tr) => tr.selection)) this.restart();
  }

  layer(): HTMLElement | null {
    return this.view.scrollDOM.querySelector(":scope > .cm-cursorLayer");
  }

  hide(hidden: boolean) {
    if (this.hidden === hidden) return;
    this.hidden = hidden;
    const layer = this.layer();
    if (layer) layer.style.visibility = hidden ? "hidden" : "";
  }

  /** Shows the cursor and starts the blink again from its shown half. */
  restart() {
    this.hide(false);
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = this.view.hasFocus ? setTimeout(() => this.tick(), BLINK_MS / 2) : null;
  }

  tick() {
    this.timer = null;
    if (!this.view.hasFocus) return this.hide(false);
    // Motion off when the system asks for less: the cursor stays shown.
    const still = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
    this.hide(!this.hidden && !still);
    this.timer = setTimeout(() => this.tick(), BLINK_MS / 2);
  }

  destroy() {
    if (this.timer !== null) clearTimeout(this.timer);
  }
}

/** `drawSelection` with the cursor blinking from a timer (CodeMirror's own blink set to none). */
export function drawnSelection(): Extension {
  return [drawSelection({ cursorBlinkRate: 0 }), ViewPlugin.fromClass(CursorBlink), noAnimation];
}

/** No animation at all on the layer (CodeMirror still names one on every move). */
const noAnimation = EditorView.baseTheme({ "&.cm-focused > .cm-scroller > .cm-cursorLayer": { animation: "none !important" } });
