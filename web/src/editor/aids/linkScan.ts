// The link scan of the editor's document, kept from one state to the next. An edit of plain
// words inside one line (the usual keystroke) cannot make, break or move a link anywhere else,
// so the last scan's entries are only shifted past it; any other edit reads again only the
// stretches it touched. It is computed when first asked for.
import { StateField, type ChangeSet, type EditorState, type Text } from "@codemirror/state";
import { scanLinksCached, scanLinksIncremental, type LinkTargetEntry, type ScanMemo } from "../../format/scan";

interface Scan {
  entries: LinkTargetEntry[];
  memo: ScanMemo;
}

interface Holder {
  doc: Text;
  /** The scan of an earlier document, while this one is not scanned yet. */
  before: Holder | null;
  result: Scan | null;
}

function resolve(h: Holder): Scan {
  if (!h.result) {
    let prev = h.before;
    while (prev && !prev.result) prev = prev.before;
    h.result = scanLinksIncremental(h.doc.toString(), prev?.result?.memo ?? null);
    h.before = null;
  }
  return h.result;
}

/** Anything that can begin, end or hide a link, an address or a code span, or change a table. */
const LINKISH = /[[\]()<>:@\\`|~!&"']|www|:\/\//i;
const LETTER = /\p{L}/u;

/**
 * Where the first letter of a plain line of words stands (no link syntax at all), else -1. What
 * kind of block a line is (heading, list item, quote, code, rule) is told by what comes before
 * its first letter, so an edit from there on leaves the blocks, and so the links, as they were.
 */
function firstLetter(text: string): number {
  return LINKISH.test(text) ? -1 : text.search(LETTER);
}

/** Whether every change stays inside one plain line, from its first letter on, and leaves it plain. */
function plainEdit(changes: ChangeSet, before: Text, after: Text): boolean {
  let plain = true;
  changes.iterChanges((fromA, toA, fromB, toB) => {
    if (!plain) return;
    const a = before.lineAt(fromA);
    const b = after.lineAt(fromB);
    if (toA > a.to || toB > b.to) return void (plain = false);
    const la = firstLetter(a.text);
    plain = la >= 0 && fromA - a.from >= la && firstLetter(b.text) === la;
  });
  return plain;
}

/** Whether a link or image written over several lines holds an edit (its text, an image's alt, changes). */
function spansEdit(entries: readonly LinkTargetEntry[], changes: ChangeSet): boolean {
  let spans = false;
  changes.iterChangedRanges((fromA, toA) => {
    for (const e of entries) {
      const r = e.image ?? e.link;
      if (r && r.from < fromA && r.to > toA) spans = true;
    }
  });
  return spans;
}

function shift(e: LinkTargetEntry, changes: ChangeSet): LinkTargetEntry {
  const out: LinkTargetEntry = { ...e, from: changes.mapPos(e.from), to: changes.mapPos(e.to) };
  if (e.link) out.link = { from: changes.mapPos(e.link.from), to: changes.mapPos(e.link.to) };
  if (e.image) out.image = { ...e.image, from: changes.mapPos(e.image.from), to: changes.mapPos(e.image.to) };
  return out;
}

export const linkScanField = StateField.define<Holder>({
  create: (state) => ({ doc: state.doc, before: null, result: null }),
  update: (h, tr) => {
    if (!tr.docChanged) return h;
    if (h.result && plainEdit(tr.changes, tr.startState.doc, tr.newDoc) && !spansEdit(h.result.entries, tr.changes)) {
      const { entries, memo } = h.result;
      return { doc: tr.newDoc, before: null, result: { entries: entries.map((e) => shift(e, tr.changes)), memo } };
    }
    // Only the nearest scanned ancestor is worth keeping.
    return { doc: tr.newDoc, before: h.result ? h : h.before, result: null };
  },
});

/** The link entries of the state's document (as `scanLinks` gives them). */
export function linksOf(state: EditorState): LinkTargetEntry[] {
  const h = state.field(linkScanField, false);
  return h ? resolve(h).entries : scanLinksCached(state.doc);
}
