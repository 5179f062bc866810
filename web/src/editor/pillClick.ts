// A click on a pill header, away from its checkbox, toggle and title, folds or unfolds the
// pill's body; the click then places the cursor as usual.
import { EditorView } from "@codemirror/view";
import { togglePillFold } from "./pillWidgets";
import { pillAtLine } from "./structure";
import { isPillCollapsed } from "./structural";

const NOT_FOR_FOLDING = ".cm-pill-checkbox-slot, .cm-pill-fold-toggle, .cm-pill-title, .cm-pill-title-placeholder, .cm-foldPlaceholder, input, button";

export const pillHeaderClick = EditorView.domEventHandlers({
  click(event, view) {
    if (event.button !== 0 || event.detail !== 1 || event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return false;
    const sel = view.state.selection;
    if (sel.ranges.length !== 1 || !sel.main.empty) return false;
    const target = event.target instanceof Element ? event.target : (event.target as Node | null)?.parentElement;
    const line = target?.closest(".cm-line");
    if (!target || !line || !line.classList.contains("cm-pill-header") || !view.contentDOM.contains(line)) return false;
    if (target.closest(NOT_FOR_FOLDING)) return false;
    const n = view.state.doc.lineAt(view.posAtDOM(line)).number;
    const pill = pillAtLine(view.state, n);
    if (!pill || pill.headerLine !== n || pill.lastLine === n) return false;
    const doc = view.state.doc;
    togglePillFold(view, doc.line(n).from, doc.line(n).to, doc.line(pill.lastLine).to, isPillCollapsed(view.state, pill));
    return false;
  },
});
