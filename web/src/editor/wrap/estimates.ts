// Height estimates for lines off screen: every line is copied off screen with its shape,
// measured, and its height given to the editor as the height it assumes for that line, so the
// scroll height stays steady in long notes whose lines wrap.
//
// The editor keeps a node per line that carries a height of its own, and walks all its nodes on
// every transaction and every measure: a height on each of a long note's lines made each key
// cost several milliseconds. So the editor's estimate of a stretch of lines it has not drawn (a
// gap) is taken from the measured heights instead, and only a line that the editor draws as a
// node anyway (one with widgets or hidden text) carries its height in its widget.
//
// A run over a long note makes little per line: whatever a page's script makes stays in the
// page's memory as heap the engine keeps for later, long after it is garbage. A line is read as
// a key (its shape and text), and only a line not measured before is copied, into elements
// reused from chunk to chunk.
import { foldedRanges, syntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import type { Highlighter } from "@lezer/highlight";
import { highlightAround } from "../aids/highlight";
import { StateEffect, StateField, Transaction, type EditorState, type Extension, type Line, type Text } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { layoutOnly } from "../structural";
import { OffScreenLines, type CopyPart } from "../offScreen";
import { isPlainText, OneRow, type PlainLine } from "./oneRow";

export interface EstimateOptions {
  decorations(view: EditorView, from: number, to: number): readonly DecorationSet[];
  highlighter: Highlighter;
  skipLine?(state: EditorState, line: Line): boolean;
  relayout?(update: ViewUpdate): boolean;
  layoutKey?(view: EditorView): string;
}

export const DELAY = 300;
export const FIRST_DELAY = 30;
export const SLICE_MS = 8;
export const MEASURE_CHUNK = 128;
/** Lines laid out together off screen: few enough that one layout stays a short task. */
export const MEASURE_BATCH = 32;

class HeightEstimate extends WidgetType {
  /** `counts`: the editor takes the height from the widget (else from the gap estimate). */
  constructor(
    readonly height: number,
    readonly counts: boolean,
  ) {
    super();
  }
  eq(o: HeightEstimate) {
    return o.height === this.height && o.counts === this.counts;
  }
  get estimatedHeight() {
    return this.counts ? this.height : -1;
  }
  toDOM() {
    const span = document.createElement("span");
    span.className = "cm-line-height-estimate";
    span.dataset.alto = String(this.height);
    span.setAttribute("aria-hidden", "true");
    return span;
  }
}

/**
 * Makes the editor take a line's estimate again for one measure cycle. It carries the line's
 * height (5 px at least, so the editor counts it), which the line keeps while it is a node.
 */
class Spacer extends WidgetType {
  constructor(readonly height: number) {
    super();
  }
  eq(o: Spacer) {
    return o.height === this.height;
  }
  get estimatedHeight() {
    return Math.max(5, this.height);
  }
  toDOM() {
    const span = document.createElement("span");
    span.setAttribute("aria-hidden", "true");
    return span;
  }
}

const setEstimates = StateEffect.define<{ from: number; to: number; set: DecorationSet }>();
const setSpacers = StateEffect.define<DecorationSet>();

function headLines(state: EditorState): number[] {
  return state.selection.ranges.map((r) => state.doc.lineAt(r.head).from);
}

function dropLines(set: DecorationSet, state: EditorState, lineStarts: readonly number[]): DecorationSet {
  let out = set;
  for (const from of lineStarts) {
    const line = state.doc.lineAt(from);
    out = out.update({ filter: () => false, filterFrom: line.from, filterTo: line.to });
  }
  return out;
}

export const estimatesField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(set, tr) {
    let replaced = false;
    for (const e of tr.effects) {
      if (e.is(setEstimates)) {
        set = set.update({ filter: () => false, filterFrom: e.value.from, filterTo: e.value.to, add: collect(e.value.set) });
        replaced = true;
      }
    }
    if (tr.docChanged) {
      set = set.map(tr.changes);
      const touched: number[] = [];
      tr.changes.iterChangedRanges((_fa, _ta, fromB, toB) => {
        for (let pos = fromB; ; ) {
          const line = tr.state.doc.lineAt(pos);
          touched.push(line.from);
          if (line.to >= toB) break;
          pos = line.to + 1;
        }
      });
      set = dropLines(set, tr.state, touched);
    }
    if (replaced || tr.docChanged || tr.selection) set = dropLines(set, tr.state, headLines(tr.state));
    return set;
  },
  provide: (f) => EditorView.decorations.from(f),
});

function collect(set: DecorationSet) {
  const out: ReturnType<Decoration["range"]>[] = [];
  for (let it = set.iter(); it.value; it.next()) out.push(it.value.range(it.from, it.to));
  return out;
}

export const spacersField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(set, tr) {
    for (const e of tr.effects) if (e.is(setSpacers)) return e.value;
    return tr.docChanged ? set.map(tr.changes) : set;
  },
  provide: (f) => EditorView.decorations.from(f),
});

const annotations = [layoutOnly.of(true), Transaction.addToHistory.of(false)];

/** The highlight stretches of a run of lines, in order, from one walk of the syntax tree. */
interface Highlights {
  from: number[];
  to: number[];
  cls: string[];
}

function highlightsOf(state: EditorState, highlighter: Highlighter, from: number, to: number): Highlights {
  const out: Highlights = { from: [], to: [], cls: [] };
  highlightAround(syntaxTree(state), highlighter, from, to, (a, b, cls) => {
    out.from.push(a);
    out.to.push(b);
    out.cls.push(cls);
  });
  return out;
}

/**
 * A line's copy as the editor draws it, apart from its text, read line after line into the same
 * fields: its line attributes, and its pieces (stretches of visible text with their highlight
 * classes, and widgets). `read` gives a key that tells two copies apart; with the line's text it
 * fixes the copy. (A long note's lines are read one after another: nothing is made per line but
 * its key, and its copy when it is not measured yet.)
 */
class LineShape {
  private cls = "";
  private style = "";
  private readonly other = new Map<string, string>();
  private readonly replaced: { from: number; to: number; widget: WidgetType | null }[] = [];
  /** Piece i: the widget, or null for the text from starts[i] to ends[i] with classes[i]. */
  private readonly widgets: (HTMLElement | null)[] = [];
  private readonly starts: number[] = [];
  private readonly ends: number[] = [];
  private readonly classes: string[] = [];
  private count = 0;
  private key = "";
  /** The part of the key that the line's attributes make. */
  private lineKey = "";
  private from = 0;
  /** The first highlight stretch that may reach the current line. */
  private next = 0;

  constructor(
    readonly sets: readonly DecorationSet[],
    readonly highlights: Highlights,
  ) {}

  private readonly visit = (from: number, to: number, deco: Decoration) => {
    const spec = deco.spec as { attributes?: Record<string, string>; class?: string; widget?: WidgetType };
    if (from === this.from && to === this.from && !spec.widget && (spec.attributes || spec.class) && deco.startSide < 0) {
      if (spec.class) this.cls += " " + spec.class;
      for (const k in spec.attributes) {
        const v = spec.attributes[k];
        if (k === "class") this.cls += " " + v;
        else if (k === "style") this.style += ";" + v;
        else this.other.set(k, v);
      }
    } else if (spec.widget && !(spec.widget instanceof HeightEstimate) && !(spec.widget instanceof Spacer)) {
      this.replaced.push({ from, to, widget: spec.widget });
    } else if (deco.point && to > from) {
      this.replaced.push({ from, to, widget: null });
    }
  };

  read(line: Line): string {
    this.from = line.from;
    this.cls = "cm-line";
    this.style = "";
    this.other.clear();
    this.replaced.length = 0;
    for (const set of this.sets) set.between(line.from, line.to, this.visit);
    this.key = this.cls + "\u0001" + this.style;
    for (const [k, v] of this.other) this.key += "\u0001" + k + "=" + v;
    this.key += "\u0002";
    this.lineKey = this.key;
    this.count = 0;
    const h = this.highlights;
    while (this.next < h.from.length && h.to[this.next] <= line.from) this.next++;
    let pos = line.from;
    if (this.replaced.length > 1) this.replaced.sort((a, b) => a.from - b.from);
    for (const r of this.replaced) {
      if (r.from < pos) continue;
      this.text(pos, r.from);
      if (r.widget) {
        try {
          const widget = r.widget.toDOM(undefined as unknown as EditorView);
          this.piece(widget, 0, 0, "");
          this.key += widget.outerHTML + "\u0001";
        } catch {
          // A widget that needs the view is left out of the copy.
        }
      }
      pos = Math.max(pos, r.to);
    }
    this.text(pos, line.to);
    return this.key;
  }

  /** The text from `from` to `to` in spans: a highlight stretch each, and a plain span between them. */
  private text(from: number, to: number) {
    const h = this.highlights;
    let i = this.next;
    for (let p = from; p < to; ) {
      while (i < h.from.length && h.to[i] <= p) i++;
      const inside = i < h.from.length && h.from[i] <= p;
      const next = inside ? Math.min(h.to[i], to) : Math.min(to, i < h.from.length ? h.from[i] : to);
      const cls = inside ? h.cls[i] : "";
      this.piece(null, p - this.from, next - this.from, cls);
      this.key += p - this.from + "," + (next - this.from) + "," + cls + "\u0001";
      p = next;
    }
  }

  private piece(widget: HTMLElement | null, start: number, end: number, cls: string) {
    const i = this.count++;
    this.widgets[i] = widget;
    this.starts[i] = start;
    this.ends[i] = end;
    this.classes[i] = cls;
  }

  private attributes(): [string, string][] {
    const attributes: [string, string][] = [["class", this.cls]];
    if (this.style) attributes.push(["style", this.style]);
    for (const [k, v] of this.other) attributes.push([k, v]);
    return attributes;
  }

  /** The line just read, whose text is `text`, as plain text runs; null when it holds widgets or hidden text, or text of other fonts. */
  plain(text: string): PlainLine | null {
    if (this.replaced.length > 0 || !isPlainText(text)) return null;
    const runs: { length: number; cls: string }[] = [];
    for (let i = 0; i < this.count; i++) runs.push({ length: this.ends[i] - this.starts[i], cls: this.classes[i] });
    return { lineKey: this.lineKey, attributes: this.attributes(), runs };
  }

  /** The copy of the line just read, whose text is `text`: its attributes and pieces. */
  copy(text: string): { attributes: [string, string][]; parts: CopyPart[] } {
    const attributes = this.attributes();
    const parts: CopyPart[] = [];
    for (let i = 0; i < this.count; i++) parts.push(this.widgets[i] ?? { text: text.slice(this.starts[i], this.ends[i]), cls: this.classes[i] });
    return { attributes, parts };
  }
}

/** Heights by shape key, then by line text: the texts are the note's own strings, not copies. */
type HeightCache = Map<string, Map<string, number>>;

function cached(cache: HeightCache, key: string, text: string): number | undefined {
  return cache.get(key)?.get(text);
}

function remember(cache: HeightCache, key: string, text: string, height: number) {
  let byText = cache.get(key);
  if (!byText) cache.set(key, (byText = new Map()));
  byText.set(text, height);
}

/**
 * Marks (at their numbers in `out`) the lines from `first` to `last` that the editor keeps apart
 * in its height map whatever their estimate: those with hidden text, a block widget or a widget
 * that gives a height, from the decorations the state provides (other than these estimates).
 */
function nodeLines(state: EditorState, first: number, last: number, out: Uint8Array) {
  const doc = state.doc;
  const from = doc.line(first).from;
  const to = doc.line(last).to;
  const own = [state.field(estimatesField), state.field(spacersField)];
  for (const source of [...state.facet(EditorView.decorations), ...state.facet(EditorView.outerDecorations)]) {
    if (typeof source === "function" || own.includes(source)) continue;
    source.between(from, to, (a, b, deco) => {
      const widget = deco.spec.widget as WidgetType | undefined;
      if (!deco.point || (a === b && !deco.spec.block && (widget?.estimatedHeight ?? -1) < 5 && (widget?.lineBreaks ?? 0) === 0)) return;
      const end = Math.min(last, doc.lineAt(Math.min(b, to)).number);
      for (let n = Math.max(first, doc.lineAt(a).number); n <= end; n++) out[n] = 1;
    });
  }
}

function inFold(state: EditorState, line: Line): boolean {
  let folded = false;
  foldedRanges(state).between(line.from, line.to, (from, to) => {
    if (from < line.from && to > line.from) folded = true;
    else if (from <= line.from && to >= line.to && from < to && from !== line.to) folded = from < line.from || to > line.to;
  });
  return folded;
}

/**
 * The editor's height oracle, where it estimates the lines of a gap. It is not a public interface:
 * without it (another editor version), every estimate counts in its own widget instead.
 */
interface GapOracle {
  doc: Text;
  lineHeight: number;
  lineLength: number;
  lineWrapping: boolean;
  heightForGap(from: number, to: number): number;
}

function gapOracle(view: EditorView): GapOracle | null {
  const oracle = (view as unknown as { viewState?: { heightOracle?: Partial<GapOracle> } }).viewState?.heightOracle;
  if (!oracle || typeof oracle.heightForGap !== "function" || typeof oracle.lineHeight !== "number" || typeof oracle.lineLength !== "number") return null;
  return oracle as GapOracle;
}

/**
 * The height of each line from the first up to line n, at index n: a line's estimate, or for a
 * line without one what the editor assumes for a gap of that line alone.
 */
function lineSums(doc: Text, set: DecorationSet, lineHeight: number, lineLength: number, reuse?: Float64Array): Float64Array {
  // (Written over the last sums when the note has as many lines: a run's chunks each change the set.)
  const sums = reuse?.length === doc.lines + 1 ? reuse : new Float64Array(doc.lines + 1);
  const it = set.iter();
  let n = 0;
  let from = 0;
  let total = 0;
  for (const lines = doc.iterLines(); !lines.next().done; ) {
    const to = from + lines.value.length;
    while (it.value && it.from < to) it.next();
    const widget = it.value && it.from === to ? it.value.spec.widget : null;
    total += widget instanceof HeightEstimate ? widget.height : lineHeight * (1 + Math.max(0, Math.ceil((to - from - lineLength * 0.5) / lineLength)));
    sums[++n] = total;
    from = to + 1;
  }
  return sums;
}

class EstimatePlugin {
  timer: ReturnType<typeof setTimeout> | null = null;
  run = 0;
  dirty = true;
  running = false;
  recheck = false;
  alive = true;
  cache: HeightCache = new Map();
  cacheKey: string | null = null;
  waiting: (() => void) | null = null;
  readonly oracle: GapOracle | null;
  /** The oracle's own gap estimate, used where there are no estimates. */
  readonly ownGap: ((from: number, to: number) => number) | null = null;
  readonly gap = (from: number, to: number) => this.gapHeight(from, to) ?? this.ownGap!.call(this.oracle, from, to);
  sums: { doc: Text; set: DecorationSet; lineHeight: number; lineLength: number; sums: Float64Array } | null = null;
  readonly onFonts = () => {
    this.cache.clear();
    this.dirty = true;
    this.schedule(DELAY);
  };

  constructor(
    readonly view: EditorView,
    readonly options: EstimateOptions,
  ) {
    this.oracle = gapOracle(view);
    if (this.oracle) {
      this.ownGap = this.oracle.heightForGap;
      this.oracle.heightForGap = this.gap;
    }
    this.schedule(FIRST_DELAY);
    document.fonts?.addEventListener?.("loadingdone", this.onFonts);
  }

  /** A gap's height from the line estimates: the measured heights of its lines. */
  gapHeight(from: number, to: number): number | null {
    const oracle = this.oracle!;
    const state = this.view.state;
    const set = state.field(estimatesField);
    if (!oracle.lineWrapping || oracle.doc !== state.doc || set.size === 0) return null;
    let c = this.sums;
    if (!c || c.doc !== state.doc || c.set !== set || c.lineHeight !== oracle.lineHeight || c.lineLength !== oracle.lineLength) {
      c = this.sums = { doc: state.doc, set, lineHeight: oracle.lineHeight, lineLength: oracle.lineLength, sums: lineSums(state.doc, set, oracle.lineHeight, oracle.lineLength, c?.sums) };
    }
    return c.sums[state.doc.lineAt(to).number] - c.sums[state.doc.lineAt(from).number - 1];
  }

  update(u: ViewUpdate) {
    const folds = u.transactions.some((tr) => tr.effects.length > 0 && foldedRanges(tr.startState) !== foldedRanges(tr.state));
    const relevant = u.docChanged || folds || this.options.relayout?.(u) || syntaxTree(u.startState) !== syntaxTree(u.state);
    if (relevant) {
      this.dirty = true;
      this.schedule(DELAY);
    } else if (u.geometryChanged) {
      if (this.running) this.recheck = true;
      else this.schedule(DELAY);
    }
  }

  schedule(ms: number) {
    this.run++;
    if (this.timer) clearTimeout(this.timer);
    const run = this.run;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.start(run);
    }, ms);
  }

  key(): string {
    const v = this.view;
    const style = getComputedStyle(v.contentDOM);
    return [v.contentDOM.clientWidth / (v.scaleX || 1), style.fontFamily, style.fontSize, style.lineHeight, this.options.layoutKey?.(v) ?? ""].join("|");
  }

  stale(run: number, doc: EditorState["doc"], key: string): boolean {
    if (!this.alive || run !== this.run || this.view.state.doc !== doc) return true;
    if (this.key() !== key || !this.treeOnScreen()) {
      this.dirty = true;
      this.schedule(DELAY);
      return true;
    }
    return false;
  }

  /**
   * Whether the lines on screen are read. Until then a run waits: its copies would lack their
   * highlighting, and it would take the idle time that reading needs (a note opened far down
   * would stay unread for the first keystrokes, which then read it themselves).
   */
  treeOnScreen(): boolean {
    return syntaxTreeAvailable(this.view.state, this.view.viewport.to);
  }

  pause(): Promise<void> {
    return new Promise((resolve) => {
      this.waiting = resolve;
      setTimeout(() => {
        this.waiting = null;
        resolve();
      }, 0);
    });
  }

  async start(run: number) {
    if (!this.alive || run !== this.run) return;
    const view = this.view;
    if (view.composing) return this.schedule(DELAY);
    if (view.contentDOM.clientWidth === 0) return;
    if (!this.treeOnScreen()) return this.schedule(DELAY);
    const key = this.key();
    if (key === this.cacheKey && !this.dirty) return;
    if (key !== this.cacheKey) {
      this.cache.clear();
      this.cacheKey = key;
    }
    this.dirty = false;
    this.running = true;
    try {
      const done = await this.estimate(run, key);
      if (!done) this.dirty = true;
    } finally {
      this.running = false;
    }
    if (this.recheck) {
      this.recheck = false;
      this.schedule(DELAY);
    }
  }

  async estimate(run: number, key: string): Promise<boolean> {
    const view = this.view;
    const state = view.state;
    const doc = state.doc;
    const heights = new Float64Array(doc.lines + 1);
    const drawn = new Uint8Array(doc.lines + 1);
    const heads = new Set(headLines(state));
    // The heights this run used: once it finishes, the cache keeps only those, so it never grows
    // past the note's lines.
    const seen: HeightCache = new Map();
    // Only lines not measured before are copied, into elements reused from chunk to chunk.
    const copies = new OffScreenLines(view);
    // Of the lines that certainly take one row, only the first of each look is copied.
    const oneRow = new OneRow();
    // Lines to measure, laid out together once there are a few of them (each layout costs a
    // couple of milliseconds however few lines it holds); a line like one of them (shape and
    // text, or a one-row line of the same look) waits for its height.
    let pending: { n: number; key: string; text: string; row: string | null; copy: ReturnType<LineShape["copy"]> }[] = [];
    let alike: HeightCache = new Map();
    let rows = new Map<string, number>();
    let waiting: { n: number; of: number }[] = [];
    const measure = () => {
      const probes = oneRow.takeProbes();
      let probe = 0;
      if (probes.length > 0) copies.layOut(probes.map((p) => p.copy), (el) => oneRow.read(probes[probe++], el, view.scaleX || 1));
      if (pending.length === 0) return;
      const measured = copies.heights(pending.map((p) => p.copy));
      pending.forEach((p, i) => {
        heights[p.n] = measured[i];
        remember(this.cache, p.key, p.text, measured[i]);
        remember(seen, p.key, p.text, measured[i]);
        if (p.row) oneRow.remember(p.row, measured[i]);
      });
      for (const w of waiting) heights[w.n] = measured[w.of];
      pending = [];
      alike = new Map();
      rows = new Map();
      waiting = [];
    };
    let last = performance.now();
    /** Gives way once the slice is spent; false when the run is no longer wanted. */
    const yielded = async () => {
      if (performance.now() - last <= SLICE_MS) return true;
      await this.pause();
      if (this.stale(run, doc, key)) return false;
      last = performance.now();
      return true;
    };
    for (let first = 1; first <= doc.lines; first += MEASURE_CHUNK) {
      const lastLine = Math.min(doc.lines, first + MEASURE_CHUNK - 1);
      const sets = this.options.decorations(view, doc.line(first).from, doc.line(lastLine).to);
      if (this.oracle) nodeLines(state, first, lastLine, drawn);
      const shape = new LineShape(sets, highlightsOf(state, this.options.highlighter, doc.line(first).from, doc.line(lastLine).to));
      for (let n = first; n <= lastLine; n++) {
        const line = doc.line(n);
        if (line.length === 0 || heads.has(line.from) || inFold(state, line) || this.options.skipLine?.(state, line)) continue;
        const key = shape.read(line);
        const height = cached(this.cache, key, line.text);
        if (height !== undefined) {
          heights[n] = height;
          remember(seen, key, line.text, height);
          continue;
        }
        const twin = cached(alike, key, line.text);
        if (twin !== undefined) {
          waiting.push({ n, of: twin });
          continue;
        }
        const plain = shape.plain(line.text);
        const row = plain && oneRow.rowKey(plain);
        const rowHeight = row ? oneRow.height(row) : undefined;
        if (rowHeight !== undefined) {
          heights[n] = rowHeight;
          continue;
        }
        const rowTwin = row ? rows.get(row) : undefined;
        if (rowTwin !== undefined) {
          waiting.push({ n, of: rowTwin });
          continue;
        }
        remember(alike, key, line.text, pending.length);
        if (row) rows.set(row, pending.length);
        pending.push({ n, key, text: line.text, row, copy: shape.copy(line.text) });
        if (pending.length < MEASURE_BATCH) continue;
        measure();
        if (!(await yielded())) return false;
      }
      if (lastLine === doc.lines) measure();
      if (!(await yielded())) return false;
    }
    const done = await this.apply(run, doc, key, heights, drawn);
    if (done) this.cache = seen;
    return done;
  }

  /**
   * Gives the editor the whole note's estimates in one change: the scroll height moves once when
   * a run ends, not once per stretch of lines (each a redraw of the scrollbar and a pass of the editor).
   */
  async apply(run: number, doc: EditorState["doc"], key: string, heights: Float64Array, drawn: Uint8Array): Promise<boolean> {
    const view = this.view;
    if (view.composing) {
      this.dirty = true;
      this.schedule(DELAY);
      return false;
    }
    if (this.stale(run, doc, key)) return false;
    const current = new Map<number, HeightEstimate>();
    view.state.field(estimatesField).between(0, doc.length, (p, _t, d) => {
      current.set(doc.lineAt(p).number, d.spec.widget as HeightEstimate);
    });
    const changed: number[] = [];
    const ranges = [];
    for (let n = 1, line = doc.iterLines(), to = -1; !line.next().done; n++) {
      to += line.value.length + 1;
      const h = heights[n];
      const widget = h > 0 ? new HeightEstimate(h, !this.oracle || drawn[n] === 1) : null;
      if (widget) ranges.push(Decoration.widget({ widget, side: 1 }).range(to));
      const was = current.get(n);
      if (widget && was ? !widget.eq(was) : widget !== (was ?? null)) changed.push(n);
    }
    if (changed.length === 0) return true;
    view.dispatch({
      effects: [setEstimates.of({ from: 0, to: doc.length, set: Decoration.set(ranges) }), setSpacers.of(spacersFor(view.state, spaced(view, changed), heights))],
      annotations,
    });
    // The editor refuses a transaction while it writes a measurement: the spacers go right after.
    view.requestMeasure({
      read: () => null,
      write: () => queueMicrotask(() => this.alive && view.dispatch({ effects: setSpacers.of(Decoration.none), annotations })),
    });
    return true;
  }

  destroy() {
    this.alive = false;
    if (this.timer) clearTimeout(this.timer);
    this.waiting?.();
    document.fonts?.removeEventListener?.("loadingdone", this.onFonts);
    if (this.oracle?.heightForGap === this.gap) this.oracle.heightForGap = this.ownGap!;
  }
}

interface HeightMapNode {
  length: number;
  break?: number;
  left?: HeightMapNode;
  right?: HeightMapNode;
}

/**
 * The stretches (from, to) of the document that the editor's height map holds as gaps, lines it
 * estimates together rather than one node each, among [from, to]; null when the map cannot be
 * read (another editor version).
 */
function gapsIn(view: EditorView, from: number, to: number): { from: number; to: number }[] | null {
  const map = (view as unknown as { viewState?: { heightMap?: HeightMapNode } }).viewState?.heightMap;
  if (!map || map.length !== view.state.doc.length) return null;
  const out: { from: number; to: number }[] = [];
  let readable = true;
  const walk = (node: HeightMapNode, offset: number) => {
    if (!readable || offset > to || offset + node.length < from) return;
    if (node.left && node.right) {
      const right = offset + node.left.length + (node.break ?? 0);
      if (right + node.right.length !== offset + node.length) readable = false;
      walk(node.left, offset);
      walk(node.right, right);
    } else if (!("deco" in node)) out.push({ from: offset, to: offset + node.length });
  };
  walk(map, 0);
  return readable ? out : null;
}

/**
 * The changed lines that need spacers: every one the height map keeps as a node of its own, and
 * in a gap only the first, since the editor estimates the whole gap again once any line in it
 * is rebuilt (the gap is replaced, and a new gap asks for its height).
 */
function spaced(view: EditorView, changed: readonly number[]): readonly number[] {
  if (changed.length === 0) return changed;
  const doc = view.state.doc;
  const gaps = gapsIn(view, doc.line(changed[0]).from, doc.line(changed[changed.length - 1]).to);
  if (!gaps) return changed;
  const out: number[] = [];
  let g = 0;
  let lastGap = -1;
  for (const n of changed) {
    const line = doc.line(n);
    while (g < gaps.length && gaps[g].to < line.to) g++;
    const inGap = g < gaps.length && gaps[g].from <= line.from;
    if (inGap && g === lastGap) continue;
    if (inGap) lastGap = g;
    out.push(n);
  }
  return out;
}

function spacersFor(state: EditorState, lines: readonly number[], heights: Float64Array): DecorationSet {
  const doc = state.doc;
  if (doc.lines < 2) return Decoration.none;
  const ranges = [];
  for (const n0 of lines) {
    const n = n0 === 1 ? 2 : n0;
    ranges.push(Decoration.widget({ widget: new Spacer(heights[n - 1]), side: 10000 }).range(doc.line(n - 1).to));
    ranges.push(Decoration.widget({ widget: new Spacer(heights[n]), side: -10000 }).range(doc.line(n).from));
  }
  return Decoration.set(ranges, true);
}

/** The estimates field, the spacer field and the measuring plugin. */
export function lineHeightEstimates(options: EstimateOptions): Extension {
  return [estimatesField, spacersField, ViewPlugin.define((view) => new EstimatePlugin(view, options))];
}

