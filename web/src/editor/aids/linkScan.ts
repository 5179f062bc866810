// The link scan of the editor's document, kept from one state to the next. An edit of plain
// words inside one line (the usual keystroke) cannot make, break or move a link anywhere else,
// so the last scan's entries are only shifted past it; any other edit reads again only the
// stretches it touched. It is computed when first asked for.
import { StateEffect, StateField, Transaction, type ChangeSet, type EditorState, type Text } from "@codemirror/state";
import { ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { scanLinks, scanLinksCached, scanLinksIncremental, type LinkTargetEntry, type ScanMemo } from "../../format/scan";

interface Scan {
  entries: LinkTargetEntry[];
  memo: ScanMemo;
  /** The entries written over several lines: the only ones a plain edit can fall inside. */
  spanning: LinkTargetEntry[];
}

interface Holder {
  doc: Text;
  /** The scan of an earlier document, while this one is not scanned yet. */
  before: Holder | null;
  result: Scan | null;
  /**
   * A scan of an earlier document and the plain edits since, shifted when first asked for; the
   * entries over several lines are kept shifted (they are few: the only ones a plain edit can
   * fall inside).
   */
  carried: { scan: Scan; changes: ChangeSet; spanning: LinkTargetEntry[] } | null;
  /** Made by a plain edit: every link of the document before is here, only moved. */
  moved: boolean;
}

function spanningOf(doc: Text, entries: readonly LinkTargetEntry[]): LinkTargetEntry[] {
  return entries.filter((e) => {
    const r = e.image ?? e.link;
    return !!r && r.to <= doc.length && doc.lineAt(r.from).to < r.to;
  });
}

function resolve(h: Holder): Scan {
  if (!h.result && h.carried) {
    const { scan, changes, spanning } = h.carried;
    h.result = { entries: shiftAll(scan.entries, changes), memo: scan.memo, spanning };
    h.carried = null;
  }
  if (!h.result) {
    let prev = h.before;
    while (prev && !prev.result && !prev.carried) prev = prev.before;
    const memo = prev?.result?.memo ?? prev?.carried?.scan.memo ?? null;
    const { entries, memo: next } = scanLinksIncremental(h.doc.toString(), memo);
    h.result = { entries, memo: next, spanning: spanningOf(h.doc, entries) };
    h.before = null;
  }
  return h.result;
}

const shiftAll = (entries: readonly LinkTargetEntry[], changes: ChangeSet) => entries.map((e) => shift(e, changes));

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
  create: (state) => ({ doc: state.doc, before: null, result: null, carried: null, moved: false }),
  update: (h, tr) => {
    if (!tr.docChanged) return h;
    const base = h.result ? { scan: h.result, changes: null, spanning: h.result.spanning } : h.carried;
    if (base && plainEdit(tr.changes, tr.startState.doc, tr.newDoc) && !spansEdit(base.spanning, tr.changes)) {
      const changes = base.changes ? base.changes.compose(tr.changes) : tr.changes;
      return { doc: tr.newDoc, before: null, result: null, carried: { scan: base.scan, changes, spanning: shiftAll(base.spanning, tr.changes) }, moved: true };
    }
    // Only the nearest scanned ancestor is worth keeping.
    return { doc: tr.newDoc, before: h.result || h.carried ? h : h.before, result: null, carried: null, moved: false };
  },
});

/** Whether the transaction left every link as it was, only moved by the edit. */
export function linksCarried(tr: Transaction): boolean {
  if (!tr.docChanged) return true;
  const h = tr.state.field(linkScanField, false);
  return !!h && h.moved;
}

/** The link entries of the state's document (as `scanLinks` gives them). */
export function linksOf(state: EditorState): LinkTargetEntry[] {
  const h = state.field(linkScanField, false);
  return h ? resolve(h).entries : scanLinksCached(state.doc);
}

// ---- opening a long note -----------------------------------------------------------

/** Notes longer than this open with the links of their first stretch only. */
export const OPENING_WHOLE_SCAN = 200_000;
/**
 * Where the first stretch may end: the first blank line from here on. Well past what a first
 * screen draws (with its margin, a few thousand characters); drawing past it reads the rest at once.
 */
export const OPENING_STRETCH = 10_000;

/** Sets made from the first stretch only, until the rest of the note is read. */
const partialSets = new WeakSet<object>();

export function markPartial<T extends object>(set: T, partial: boolean): T {
  if (partial) partialSets.add(set);
  return set;
}

export const isPartial = (set: object | undefined): boolean => !!set && partialSets.has(set);

/** A widget set moved by an edit that leaves the links as they were; it stays partial if it was. */
export const carryPartial = (set: DecorationSet, changes: ChangeSet): DecorationSet => markPartial(set.map(changes), isPartial(set));

/** Whether a long note's links are still to be read whole (nothing has asked for them yet). */
function restUnread(state: EditorState): boolean {
  const h = state.field(linkScanField, false);
  return !!h && !h.result && !h.carried && state.doc.length > OPENING_WHOLE_SCAN;
}

/** Asks the fields made from a first stretch to read the whole note. */
export const completeLinks = StateEffect.define<null>();

export const completesLinks = (tr: Transaction): boolean => tr.effects.some((e) => e.is(completeLinks));

/**
 * The links a widget field starts with. A long note is read whole only once it is on screen:
 * until then, the links of its first stretch, up to a blank line, where the Markdown reader starts
 * afresh (a link or image is read the same whatever follows that line; only a reference defined
 * further down is missing until the rest is read). `partial` when the rest is still to come.
 */
export function openingLinks(state: EditorState): { entries: LinkTargetEntry[]; partial: boolean } {
  const doc = state.doc;
  if (!restUnread(state)) return { entries: linksOf(state), partial: false };
  for (let n = doc.lineAt(OPENING_STRETCH).number; n < doc.lines; n++) {
    const line = doc.line(n);
    if (line.from > 2 * OPENING_STRETCH) break;
    if (line.length === 0) return { entries: scanLinks(doc.sliceString(0, line.from)), partial: true };
  }
  return { entries: linksOf(state), partial: false };
}

/**
 * Once the note is on screen (after the first frame) and the page is idle, the fields made from a
 * first stretch read the rest; at once when the lines drawn reach past that stretch (a note opened
 * further down).
 */
export const linksAfterOpening = ViewPlugin.define((view) => {
  let frame: number | null = null;
  let idle: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let alive = true;
  const pending = () => alive && restUnread(view.state);
  const complete = () => {
    idle = null;
    timer = null;
    if (pending()) view.dispatch({ effects: completeLinks.of(null), annotations: Transaction.addToHistory.of(false) });
  };
  if (view.state.doc.length > OPENING_WHOLE_SCAN) {
    frame = requestAnimationFrame(() => {
      frame = null;
      timer = setTimeout(() => {
        timer = null;
        if (typeof requestIdleCallback === "function") idle = requestIdleCallback(complete, { timeout: 300 });
        else complete();
      });
    });
  }
  return {
    update(u: ViewUpdate) {
      // An update may not dispatch: the rest is read right after it.
      if (u.viewportChanged && u.view.viewport.to > OPENING_STRETCH && pending()) queueMicrotask(complete);
    },
    destroy() {
      alive = false;
      if (frame !== null) cancelAnimationFrame(frame);
      if (timer !== null) clearTimeout(timer);
      if (idle !== null) cancelIdleCallback(idle);
    },
  };
});
