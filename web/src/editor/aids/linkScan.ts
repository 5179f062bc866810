// The link scan of the editor's document, kept from one state to the next so that only the
// stretches an edit touched are read again. It is computed when first asked for.
import { StateField, type EditorState, type Text } from "@codemirror/state";
import { scanLinksIncremental, type LinkTargetEntry, type ScanMemo } from "../../format/scan";

interface Holder {
  doc: Text;
  /** The scan of an earlier document, while this one is not scanned yet. */
  before: Holder | null;
  result: { entries: LinkTargetEntry[]; memo: ScanMemo } | null;
}

function resolve(h: Holder): { entries: LinkTargetEntry[]; memo: ScanMemo } {
  if (!h.result) {
    let prev = h.before;
    while (prev && !prev.result) prev = prev.before;
    h.result = scanLinksIncremental(h.doc.toString(), prev?.result?.memo ?? null);
    h.before = null;
  }
  return h.result;
}

export const linkScanField = StateField.define<Holder>({
  create: (state) => ({ doc: state.doc, before: null, result: null }),
  update: (h, tr) => {
    if (!tr.docChanged) return h;
    // Only the nearest scanned ancestor is worth keeping.
    return { doc: tr.newDoc, before: h.result ? h : h.before, result: null };
  },
});

/** The link entries of the state's document (as `scanLinks` gives them). */
export function linksOf(state: EditorState): LinkTargetEntry[] {
  const h = state.field(linkScanField, false);
  return h ? resolve(h).entries : scanLinksIncremental(state.doc.toString(), null).entries;
}
