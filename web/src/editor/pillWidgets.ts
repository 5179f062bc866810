// The widgets a pill header shows: its checkbox (with the collapsed mark and the title
// placeholder), the statistics of a collapsed body and the fold toggle at the line end;
// and the fold of a pill's body with its motion.
import { isolateHistory } from "@codemirror/commands";
import { foldEffect, unfoldEffect } from "@codemirror/language";
import { EditorView, WidgetType } from "@codemirror/view";

export const TITLE_PLACEHOLDER = "Título de la píldora…";
const MOTION_MS = 180;

/** A press that must not move the cursor. */
const keepCursor = (el: HTMLElement) => el.addEventListener("mousedown", (e) => e.preventDefault());

/** Writes "x" over a check character, or " " over an "x": its own undo step. */
export function toggleCheckAt(view: EditorView, at: number): void {
  const now = view.state.sliceDoc(at, at + 1);
  if (now !== " " && now.toLowerCase() !== "x") return;
  view.dispatch({ changes: { from: at, to: at + 1, insert: now === " " ? "x" : " " }, userEvent: "input", annotations: isolateHistory.of("full") });
}

/**
 * `togglePillFold`: folds (or, when collapsed, unfolds) a pill's body, from the header's end
 * `from` to the last line's end `to`, outside the history; the header line plays its motion.
 */
export function togglePillFold(view: EditorView, headerFrom: number, from: number, to: number, collapsed: boolean): void {
  if (!(to > from)) return;
  view.dispatch({ effects: (collapsed ? unfoldEffect : foldEffect).of({ from, to }) });
  requestAnimationFrame(() => {
    const line = lineElementAt(view, headerFrom);
    if (line) {
      line.classList.remove("cm-pill-motion-collapse", "cm-pill-motion-expand");
      void line.offsetWidth; // a reflow, so the motion starts again
      const motion = collapsed ? "cm-pill-motion-expand" : "cm-pill-motion-collapse";
      line.classList.add(motion);
      setTimeout(() => line.classList.remove(motion), MOTION_MS);
    }
    view.focus();
  });
}

function lineElementAt(view: EditorView, pos: number): HTMLElement | null {
  if (pos > view.state.doc.length) return null;
  let node: Node | null;
  try {
    node = view.domAtPos(pos).node;
  } catch {
    return null;
  }
  const el = node instanceof HTMLElement ? node : node?.parentElement;
  const line = el?.closest(".cm-line");
  return line instanceof HTMLElement && line.classList.contains("cm-pill-header") ? line : null;
}

/** `PillHeader`: stands for ":::pill [ ] " on the header line. */
export class PillHeader extends WidgetType {
  constructor(
    readonly checked: boolean,
    readonly checkFrom: number,
    readonly titleFrom: number,
    /** The title is empty and the cursor does not stand at its start: show the placeholder. */
    readonly empty: boolean,
    readonly collapsed: boolean,
  ) {
    super();
  }
  eq(o: PillHeader) {
    return o.checked === this.checked && o.checkFrom === this.checkFrom && o.titleFrom === this.titleFrom && o.empty === this.empty && o.collapsed === this.collapsed;
  }
  toDOM(view: EditorView) {
    const w = document.createElement("span");
    w.className = "cm-pill-header-widget";
    const slot = document.createElement("span");
    slot.className = "cm-pill-checkbox-slot";
    keepCursor(slot);
    const box = document.createElement("span");
    box.className = "cm-task-checkbox cm-pill-checkbox" + (this.checked ? " cm-task-checkbox--checked" : "");
    box.setAttribute("role", "checkbox");
    box.setAttribute("aria-checked", String(this.checked));
    box.setAttribute("aria-label", this.checked ? "Marcar píldora como pendiente" : "Marcar píldora como completada");
    slot.addEventListener("click", () => {
      toggleCheckAt(view, this.checkFrom);
      view.focus();
    });
    slot.appendChild(box);
    w.appendChild(slot);
    if (this.collapsed) {
      const mark = document.createElement("span");
      mark.className = "cm-pill-collapsed-indicator";
      mark.setAttribute("aria-hidden", "true");
      mark.textContent = ">>>";
      w.appendChild(mark);
    }
    if (this.empty) {
      const ph = document.createElement("span");
      ph.className = "cm-pill-title-placeholder";
      ph.textContent = TITLE_PLACEHOLDER;
      keepCursor(ph);
      ph.addEventListener("click", () => {
        view.dispatch({ selection: { anchor: Math.min(this.titleFrom, view.state.doc.length) }, scrollIntoView: true });
        view.focus();
      });
      w.appendChild(ph);
    }
    return w;
  }
  /** Clicks reach the editor (a click on the header folds); everything else stays here. */
  ignoreEvent(e: Event) {
    return e.type !== "click";
  }
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** `PillStats`: body lines and task counts of a collapsed pill. */
export class PillStats extends WidgetType {
  constructor(
    readonly lines: number,
    readonly emptyChecks: number,
    readonly filledChecks: number,
  ) {
    super();
  }
  eq(o: PillStats) {
    return o.lines === this.lines && o.emptyChecks === this.emptyChecks && o.filledChecks === this.filledChecks;
  }
  toDOM() {
    const w = document.createElement("span");
    w.className = "cm-pill-stats";
    const lineText = plural(this.lines, "línea", "líneas");
    w.setAttribute(
      "aria-label",
      `${lineText}, ${plural(this.emptyChecks, "check vacío", "checks vacíos")}, ${plural(this.filledChecks, "check lleno", "checks llenos")}`,
    );
    const lines = document.createElement("span");
    lines.className = "cm-pill-stat cm-pill-stat--lines";
    lines.dataset.pillStat = "lines";
    lines.textContent = lineText;
    w.appendChild(lines);
    for (const [kind, count, look] of [
      ["empty", this.emptyChecks, "empty"],
      ["checked", this.filledChecks, "filled"],
    ] as const) {
      const stat = document.createElement("span");
      stat.className = "cm-pill-stat";
      stat.dataset.pillStat = kind;
      const box = document.createElement("span");
      box.className = `cm-pill-stat-checkbox cm-pill-stat-checkbox--${look}`;
      stat.append(box, String(count));
      w.appendChild(stat);
    }
    return w;
  }
  ignoreEvent() {
    return true;
  }
}

/** `PillFoldToggle`: the button at the end of a header with a body. */
export class PillFoldToggle extends WidgetType {
  constructor(
    readonly headerFrom: number,
    readonly from: number,
    readonly to: number,
    readonly collapsed: boolean,
  ) {
    super();
  }
  eq(o: PillFoldToggle) {
    return o.headerFrom === this.headerFrom && o.from === this.from && o.to === this.to && o.collapsed === this.collapsed;
  }
  private write(b: HTMLElement) {
    b.className = `cm-pill-fold-toggle cm-pill-fold-toggle--${this.collapsed ? "closed" : "open"}`;
    const label = this.collapsed ? "Desplegar píldora" : "Plegar píldora";
    b.title = label;
    b.setAttribute("aria-label", label);
    b.setAttribute("aria-expanded", String(!this.collapsed));
    b.dataset.foldCollapsed = String(this.collapsed);
    b.dataset.foldHeader = String(this.headerFrom);
    b.dataset.foldFrom = String(this.from);
    b.dataset.foldTo = String(this.to);
  }
  toDOM(view: EditorView) {
    const b = document.createElement("button");
    b.type = "button";
    b.tabIndex = -1;
    this.write(b);
    keepCursor(b);
    b.addEventListener("click", (e) => {
      e.preventDefault();
      e.stopPropagation();
      // The values as they stand on the button now: an update rewrites them in place.
      const header = Number(b.dataset.foldHeader);
      const from = Number(b.dataset.foldFrom);
      const to = Number(b.dataset.foldTo);
      if (![header, from, to].every(Number.isFinite)) return;
      togglePillFold(view, header, from, to, b.dataset.foldCollapsed === "true");
    });
    return b;
  }
  updateDOM(dom: HTMLElement) {
    this.write(dom);
    return true;
  }
  ignoreEvent() {
    return true;
  }
}
