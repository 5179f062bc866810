import type { EditorView } from "@codemirror/view";

/** A hidden box holding a copy of the editor's content, for laying copies of its lines out. */
function offScreenBox(): { box: HTMLDivElement; content: HTMLDivElement } {
  const box = document.createElement("div");
  box.setAttribute("aria-hidden", "true");
  box.style.cssText = "position:absolute;left:0;top:0;width:0;height:0;overflow:hidden;visibility:hidden;pointer-events:none;contain:strict";
  const content = document.createElement("div");
  box.append(content);
  return { box, content };
}

/**
 * Lays `elements` out in `content` (made like the editor's content: its classes, its width) inside
 * `box`, off screen, and gives each one's height in the editor's own units.
 */
function measure<T = number>(
  view: EditorView,
  { box, content }: { box: HTMLElement; content: HTMLElement },
  elements: readonly HTMLElement[],
  read: (el: HTMLElement) => T = (el) => (el.getBoundingClientRect().height / (view.scaleY || 1)) as T,
): T[] {
  content.className = view.contentDOM.className;
  content.style.cssText = view.contentDOM.style.cssText;
  content.style.width = `${view.contentDOM.clientWidth / (view.scaleX || 1)}px`;
  content.replaceChildren(...elements);
  view.scrollDOM.append(box);
  try {
    return elements.map(read);
  } finally {
    box.remove();
  }
}

/**
 * Lays `elements` out off screen as children of a copy of the editor's content, at its width and
 * with its classes, and gives each one's height in the editor's own units.
 */
export function heightsOffScreen(view: EditorView, elements: readonly HTMLElement[]): number[] {
  return measure(view, offScreenBox(), elements);
}

/** A piece of a line's copy: text in a span with these classes (none when empty), or an element. */
export type CopyPart = { text: string; cls: string } | HTMLElement;

/**
 * Line copies laid out off screen as `heightsOffScreen` lays its elements out, in line elements
 * and text spans reused from one call to the next: measuring many lines leaves no element
 * behind per line, only the few this keeps.
 */
export class OffScreenLines {
  private readonly host = offScreenBox();
  private readonly lines: { el: HTMLElement; spans: HTMLSpanElement[] }[] = [];

  constructor(private readonly view: EditorView) {}

  /** Each copy's height in the editor's units; the elements are left empty afterwards. */
  heights(copies: readonly { attributes: readonly [string, string][]; parts: readonly CopyPart[] }[]): number[] {
    return this.layOut(copies);
  }

  /** Lays the copies out together and reads each one's line element with `read` (its height by default). */
  layOut<T = number>(copies: readonly { attributes: readonly [string, string][]; parts: readonly CopyPart[] }[], read?: (el: HTMLElement) => T): T[] {
    const used = copies.map((copy, i) => {
      const line = (this.lines[i] ??= { el: document.createElement("div"), spans: [] });
      const { el, spans } = line;
      for (const name of el.getAttributeNames()) el.removeAttribute(name);
      for (const [name, value] of copy.attributes) el.setAttribute(name, value);
      let taken = 0;
      el.replaceChildren(
        ...copy.parts.map((part) => {
          if (part instanceof HTMLElement) return part;
          const span = (spans[taken++] ??= document.createElement("span"));
          if (part.cls) span.className = part.cls;
          else span.removeAttribute("class");
          span.textContent = part.text;
          return span;
        }),
      );
      return el;
    });
    try {
      return measure(this.view, this.host, used, read);
    } finally {
      for (const el of used) el.replaceChildren();
    }
  }
}
