import type { EditorView } from "@codemirror/view";

/**
 * Lays `elements` out off screen as children of a copy of the editor's content, at its width and
 * with its classes, and gives each one's height in the editor's own units.
 */
export function heightsOffScreen(view: EditorView, elements: readonly HTMLElement[]): number[] {
  const box = document.createElement("div");
  box.setAttribute("aria-hidden", "true");
  box.style.cssText = "position:absolute;left:0;top:0;width:0;height:0;overflow:hidden;visibility:hidden;pointer-events:none;contain:strict";
  const content = document.createElement("div");
  content.className = view.contentDOM.className;
  content.style.cssText = view.contentDOM.style.cssText;
  content.style.width = `${view.contentDOM.clientWidth / (view.scaleX || 1)}px`;
  for (const el of elements) content.append(el);
  box.append(content);
  view.scrollDOM.append(box);
  try {
    return elements.map((el) => el.getBoundingClientRect().height / (view.scaleY || 1));
  } finally {
    box.remove();
  }
}
