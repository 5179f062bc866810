// Input the user gave the note's first screen before the editor was ready, applied in order once
// the editor has taken its place: a press places the caret where it landed (the first screen drew
// the lines where the editor draws them), keys run as the editor's own keys would.
import { EditorSelection } from "@codemirror/state";
import { EditorView, runScopeHandlers } from "@codemirror/view";
import type { Held } from "../firstScreen";

function typeText(view: EditorView, text: string): void {
  const { from, to } = view.state.selection.main;
  const insert = () => view.state.update(view.state.replaceSelection(text), { userEvent: "input.type", scrollIntoView: true });
  // The editor's input handlers first (closing brackets, typing out of hidden prefixes), as for a typed key.
  if (view.state.facet(EditorView.inputHandler).some((h) => h(view, from, to, text, insert))) return;
  view.dispatch(insert());
}

/** Applies `held` to `view`; gives whether there was any. */
export function applyHeld(view: EditorView, held: readonly Held[]): boolean {
  for (const h of held) {
    if (h.kind === "press") {
      const pos = view.posAtCoords({ x: h.x, y: h.y });
      if (pos !== null) view.dispatch({ selection: EditorSelection.cursor(pos), userEvent: "select.pointer" });
      continue;
    }
    const event = new KeyboardEvent("keydown", { key: h.key, code: h.code, shiftKey: h.shiftKey, altKey: h.altKey, cancelable: true });
    if (runScopeHandlers(view, event, "editor")) continue;
    if ([...h.key].length === 1) typeText(view, h.key);
  }
  return held.length > 0;
}
