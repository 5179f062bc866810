// Folding the rest of a long wrapped line, so that only its first visual row shows and ends
// in "…". The fold is kept fitted to the row as the window changes width.
import { codeFolding, foldable, foldedRanges, foldEffect, foldService, unfoldEffect } from "@codemirror/language";
import { EditorSelection, Prec, StateEffect, StateField, Transaction, type EditorState, type Extension, type Line, type StateEffect as Effect } from "@codemirror/state";
import { BlockType, EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { layoutOnly } from "../structural";
import { clusterBoundaries, fittedFoldStart, linkRanges, safeFoldStart } from "./foldStart";

export interface WrapFoldingOptions {
  /** The line folds only its own rest (a pill header). */
  alone(state: EditorState, line: Line): boolean;
  /** Where the line's text starts (after markers and prefixes). */
  textStart(state: EditorState, line: Line): number;
  /** Whether to measure every line again after this update. */
  remeasure?(update: ViewUpdate): boolean;
}

type WrapStarts = ReadonlyMap<number, number>;

/** New wrap starts, as measured on screen. */
export const setWrapStarts = StateEffect.define<WrapStarts>();

export const wrapStartsField = StateField.define<WrapStarts>({
  create: () => new Map(),
  update(map, tr) {
    for (const e of tr.effects) if (e.is(setWrapStarts)) map = e.value;
    if (!tr.docChanged || map.size === 0) return map;
    // A line edited within itself keeps its start, moved, until it is measured again (in the same
    // frame): most keys leave the first row as it was. A line joined or split loses it.
    const touched: [number, number][] = [];
    tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
      const a = tr.startState.doc.lineAt(fromA);
      const b = tr.startState.doc.lineAt(toA);
      if (a.number !== b.number || inserted.lines > 1) touched.push([a.from, b.to]);
    });
    const next = new Map<number, number>();
    for (const [line, start] of map) {
      if (touched.some(([a, b]) => line >= a && line <= b)) continue;
      next.set(tr.changes.mapPos(line), tr.changes.mapPos(start));
    }
    return next;
  },
});

/** Wrap starts measured anew (not only moved by an edit). */
export const wrapStartsMeasured = (u: ViewUpdate) => u.transactions.some(measuresWrapStarts);

/** Whether the transaction sets wrap starts measured anew. */
export const measuresWrapStarts = (tr: Transaction) => tr.effects.some((e) => e.is(setWrapStarts));

/** The folded range that starts inside the line (or, with includeEnd, at its end and reaches past it). */
export function foldInLine(state: EditorState, line: Line, includeEnd: boolean): { from: number; to: number } | null {
  let found: { from: number; to: number } | null = null;
  foldedRanges(state).between(line.from, line.to, (from, to) => {
    if ((from > line.from && from < line.to) || (includeEnd && from === line.to && to > line.to)) {
      found = { from, to };
      return false;
    }
  });
  return found;
}

const notInHistory = [layoutOnly.of(true), Transaction.addToHistory.of(false)];

/** Unfolds the line's wrap fold, or folds its rest from the wrap start; false when neither applies. */
export function toggleWrapFold(view: EditorView, line: Line): boolean {
  const start = view.state.field(wrapStartsField, false)?.get(line.from);
  const wraps = start !== undefined && start > line.from && start < line.to;
  // A fold that only begins at the line end (a pill's body) counts when the line cannot wrap-fold.
  const fold = foldInLine(view.state, line, false) ?? (wraps ? null : foldInLine(view.state, line, true));
  if (fold) {
    view.dispatch({ effects: unfoldEffect.of(fold) });
    return true;
  }
  if (!wraps) return false;
  view.dispatch({ effects: foldEffect.of({ from: start, to: line.to }) });
  return true;
}

let asking = false;

function wrapFoldService(options: WrapFoldingOptions) {
  return Prec.highest(
    foldService.of((state, lineStart, lineEnd) => {
      if (asking) return null;
      const start = state.field(wrapStartsField, false)?.get(lineStart);
      if (start === undefined || start <= lineStart || start >= lineEnd) return null;
      const line = state.doc.lineAt(lineStart);
      if (options.alone(state, line)) return { from: start, to: lineEnd };
      asking = true;
      let other: { from: number; to: number } | null;
      try {
        other = foldable(state, lineStart, lineEnd);
      } finally {
        asking = false;
      }
      return { from: start, to: Math.max(lineEnd, other?.to ?? lineEnd) };
    }),
  );
}

const placeholder = codeFolding({
  preparePlaceholder: (state, range) => {
    const line = state.doc.lineAt(range.from);
    return range.from > line.from && range.from < line.to;
  },
  placeholderDOM: (view, onclick, inLine: boolean) => {
    const span = document.createElement("span");
    span.textContent = "…";
    span.setAttribute("aria-label", view.state.phrase("folded code"));
    span.title = view.state.phrase("unfold");
    span.className = "cm-foldPlaceholder" + (inLine ? " cm-foldPlaceholder-line" : "");
    span.onclick = onclick;
    return span;
  },
});

interface Move {
  from: number;
  to: number;
  /** The new start, or null to take the fold away. */
  start: number | null;
}

function atomicRangesOf(view: EditorView, line: Line): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  for (const f of view.state.facet(EditorView.atomicRanges)) {
    f(view).between(line.from, line.to, (from, to) => void out.push({ from, to }));
  }
  return out;
}

const ROOM_BACK = 3;

class WrapMeasure {
  full = true;
  alive = true;
  /** Fold starts (offsets in the line) by row end, text start and line text. */
  readonly starts = new Map<string, number | null>();
  constructor(
    readonly view: EditorView,
    readonly options: WrapFoldingOptions,
  ) {
    this.request();
  }

  /** Stretches edited since the last measure (in the current document): their lines are measured again. */
  edited: { from: number; to: number }[] = [];
  /** Where the first row of each measured line ended, by line start (in the current document). */
  rowEnds = new Map<number, number>();

  /**
   * Set by a full read until the update that follows it in the same measure: that update reports
   * the heights and geometry measured just before the read, which the read has already seen.
   */
  seen = false;

  update(u: ViewUpdate) {
    // (A new viewport is read whole again: the lines kept from before were measured at the old geometry.)
    const seen = this.seen && u.transactions.length === 0 && !u.viewportChanged;
    this.seen = false;
    const folds = u.transactions.some((tr) => tr.effects.some((e: Effect<unknown>) => e.is(foldEffect) || e.is(unfoldEffect)));
    // An edit counts as a change of geometry too: its own lines are measured again below, and a
    // change of the editor's size comes in an update of its own.
    const resized = u.geometryChanged && !u.docChanged && !seen;
    if (folds || resized || (u.heightChanged && !seen) || this.options.remeasure?.(u)) this.full = true;
    if (u.docChanged && !this.full) {
      let edited = this.edited;
      for (const tr of u.transactions) {
        if (!tr.docChanged) continue;
        const doc = tr.startState.doc;
        const next = edited.map((r) => ({ from: tr.changes.mapPos(r.from, -1), to: tr.changes.mapPos(r.to, 1) }));
        tr.changes.iterChanges((fromA, toA, fromB, toB, inserted) => {
          // Past the end of the first row (and the cluster after it) an edit inside the line leaves
          // that row, and so the fold start, as they were: the line is not measured again.
          const line = doc.lineAt(fromA);
          const rowEnd = this.rowEnds.get(line.from);
          if (rowEnd !== undefined && fromA > rowEnd + 2 && toA <= line.to && inserted.lines === 1) return;
          next.push({ from: fromB, to: toB });
        });
        const rowEnds = new Map<number, number>();
        for (const [from, end] of this.rowEnds) rowEnds.set(tr.changes.mapPos(from), tr.changes.mapPos(end));
        this.rowEnds = rowEnds;
        edited = next;
      }
      this.edited = edited.length > 64 ? [] : edited;
      if (edited.length > 64) this.full = true;
    }
    if (this.full || u.docChanged || u.viewportChanged) this.request();
  }

  request() {
    this.view.requestMeasure({ key: this, read: (v) => this.read(v), write: (r, v) => this.write(r, v) });
  }

  read(view: EditorView): { state: EditorState; map: Map<number, number>; moves: Move[] } {
    const { state } = view;
    const full = this.full;
    const edited = this.edited;
    this.full = false;
    this.edited = [];
    // The row ends of lines measured now; those of lines kept as they were carry on.
    const rowEnds = full || this.rowEnds.size > 4096 ? new Map<number, number>() : this.rowEnds;
    this.rowEnds = rowEnds;
    const old = state.field(wrapStartsField);
    const map = new Map<number, number>();
    const moves: Move[] = [];
    const lh = view.defaultLineHeight;
    for (const block of view.viewportLineBlocks) {
      if (block.type !== BlockType.Text) continue;
      const line = state.doc.lineAt(block.from);
      if (line.length === 0) continue;
      const alone = this.options.alone(state, line);
      const fold = foldInLine(state, line, !alone);
      if (fold) {
        const start = this.refit(view, line, fold, alone);
        if (start !== fold.from) moves.push({ ...fold, start });
        if (start !== null && start < line.to) map.set(line.from, start);
        continue;
      }
      if (block.height < 1.5 * lh) continue;
      if (!full && old.has(line.from) && !edited.some((r) => r.from <= line.to && r.to >= line.from)) {
        map.set(line.from, old.get(line.from)!);
        continue;
      }
      const rowEnd = view.moveToLineBoundary(EditorSelection.cursor(line.from), true, true).head;
      rowEnds.delete(line.from);
      if (rowEnd <= line.from || rowEnd >= line.to) continue;
      rowEnds.set(line.from, rowEnd);
      const start = this.foldStartOf(view, line, rowEnd);
      if (start !== null) map.set(line.from, start);
    }
    // Only a full read measured every line at the geometry the next update reports.
    this.seen = full;
    return { state, map, moves };
  }

  /**
   * The fold start for a row end, remembered by the line's text and where its row and text
   * end and start: after a keystroke most lines on screen are measured again unchanged.
   */
  foldStartOf(view: EditorView, line: Line, rowEnd: number): number | null {
    const { state } = view;
    const textStart = this.options.textStart(state, line);
    const key = `${rowEnd - line.from}|${textStart - line.from}|${line.text}`;
    let start = this.starts.get(key);
    if (start === undefined) {
      const got = fittedFoldStart(line, rowEnd, textStart, [...atomicRangesOf(view, line), ...linkRanges(state, line)]);
      start = got === null ? null : got - line.from;
      if (this.starts.size >= 4096) this.starts.clear();
      this.starts.set(key, start);
    }
    return start === null ? null : line.from + start;
  }

  /** Fits a fold to the room its row has: the new start, the same, or null to take it away. */
  refit(view: EditorView, line: Line, fold: { from: number; to: number }, alone: boolean): number | null {
    const el = lineElement(view, line.from);
    if (!el) return fold.from;
    const style = getComputedStyle(el);
    const ranges = () => [...atomicRangesOf(view, line), ...linkRanges(view.state, line)];
    const textStart = this.options.textStart(view.state, line);
    const lineHeight = parseFloat(style.lineHeight) || view.defaultLineHeight;
    if (el.getBoundingClientRect().height > 1.5 * lineHeight) {
      const rowEnd = view.moveToLineBoundary(EditorSelection.cursor(line.from), true, true).head;
      const start = fittedFoldStart(line, Math.min(rowEnd, fold.from), textStart, ranges());
      return start !== null && start < fold.from ? start : fold.from;
    }
    if (fold.from >= line.to) return fold.from;
    const ph = el.querySelector(".cm-foldPlaceholder");
    if (!ph) return fold.from;
    const content = getComputedStyle(view.contentDOM);
    const charWidth = (view.defaultCharacterWidth * (parseFloat(style.fontSize) || 1)) / (parseFloat(content.fontSize) || 1);
    const right = el.getBoundingClientRect().right - (parseFloat(style.paddingRight) || 0);
    const room = Math.floor((right - ph.getBoundingClientRect().right) / charWidth) - ROOM_BACK;
    if (room < ROOM_BACK) return fold.from;
    const offset = fold.from - line.from;
    const bounds = clusterBoundaries(line.text);
    let i = bounds.findIndex((b) => b >= offset);
    i = Math.min(bounds.length - 1, i + room);
    if (bounds[i] >= line.length) return fold.to > line.to && !alone ? line.to : null;
    let p = bounds[i];
    while (p > offset && /\s/.test(line.text[p - 1])) p--;
    const safe = safeFoldStart(line.from + p, ranges());
    return safe > fold.from ? safe : fold.from;
  }

  write(r: { state: EditorState; map: Map<number, number>; moves: Move[] }, view: EditorView) {
    this.seen = false;
    const old = r.state.field(wrapStartsField);
    if (r.moves.length === 0 && sameMap(old, r.map)) return;
    queueMicrotask(() => {
      if (!this.alive) return;
      if (view.composing) {
        this.full = true;
        return;
      }
      if (view.state !== r.state) {
        this.full = true;
        this.request();
        return;
      }
      const effects: Effect<unknown>[] = [setWrapStarts.of(r.map)];
      for (const m of r.moves) {
        effects.push(unfoldEffect.of({ from: m.from, to: m.to }));
        if (m.start !== null) effects.push(foldEffect.of({ from: m.start, to: m.to }));
      }
      view.dispatch({ effects, annotations: notInHistory });
    });
  }

  destroy() {
    this.alive = false;
  }
}

function sameMap(a: WrapStarts, b: WrapStarts): boolean {
  if (a.size !== b.size) return false;
  for (const [k, v] of a) if (b.get(k) !== v) return false;
  return true;
}

export function lineElement(view: EditorView, pos: number): HTMLElement | null {
  const { node } = view.domAtPos(pos);
  const el = node.nodeType === 1 ? (node as HTMLElement) : node.parentElement;
  return el?.closest(".cm-line") ?? null;
}

/** The wrap starts field, the fold service, the placeholder and the measuring plugin. */
export function wrapFolding(options: WrapFoldingOptions): Extension {
  return [wrapStartsField, wrapFoldService(options), placeholder, ViewPlugin.define((view) => new WrapMeasure(view, options))];
}
