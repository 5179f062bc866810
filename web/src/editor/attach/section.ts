// The attachments section at the end of a note, as the editor shows it: a list of file
// buttons with sizes and a "Quitar" button each, guarded so that typing, deleting and
// moving never reach it and no selection ends inside it.
import { isolateHistory } from "@codemirror/commands";
import { EditorSelection, EditorState, StateEffect, StateField, type ChangeSpec, type EditorState as State, type Text, Transaction } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { ATTACHMENTS_MARKER, formatAttachmentsSection, linkDestination, parseAttachmentsSection, unescapeMarkdown, type AttachmentsSection } from "../../format";
import { layoutOnly } from "../structural";
import { heightsOffScreen } from "../offScreen";
import { fileButton } from "./fileButton";

const sections = new WeakMap<Text, AttachmentsSection | null>();

/** The document's attachments section, parsed once per document object. */
export function sectionOf(doc: Text): AttachmentsSection | null {
  let s = sections.get(doc);
  if (s === undefined) sections.set(doc, (s = tailSection(doc)));
  return s;
}

/**
 * The section after a transaction. An edit that ends at or before the section leaves its text as
 * it was, only moved by the edit's length: the section is carried over instead of read again
 * (typing in a long note with many files).
 */
export function sectionAfter(tr: Transaction): AttachmentsSection | null {
  const known = sections.get(tr.newDoc);
  if (known !== undefined || !tr.docChanged) return known ?? sectionOf(tr.newDoc);
  const before = sections.get(tr.startState.doc);
  let lastEdit = 0;
  tr.changes.iterChangedRanges((_fromA, toA) => void (lastEdit = toA));
  if (!before || lastEdit > before.from) return sectionOf(tr.newDoc);
  const delta = tr.newDoc.length - tr.startState.doc.length;
  const moved = delta === 0 ? before : { from: before.from + delta, rows: before.rows.map((r) => ({ ...r, targetFrom: r.targetFrom + delta, targetTo: r.targetTo + delta })) };
  sections.set(tr.newDoc, moved);
  return moved;
}

/** The section read afresh, without the per-document cache (for tests). */
export const readSection = (doc: Text): AttachmentsSection | null => tailSection(doc);

const MARKER_LINES = ATTACHMENTS_MARKER.split("\n");

/**
 * The section read from the document's end only: below the last marker stand only rows (and
 * trailing blank lines), so walking up over those finds the one marker the whole-text parse
 * would take, and the parse of the text from there gives the same section.
 */
function tailSection(doc: Text): AttachmentsSection | null {
  let n = doc.lines;
  while (n > 1 && doc.line(n).length === 0) n--;
  while (n > 1 && doc.line(n).text.startsWith("- [")) n--;
  // The marker's lines end at n + 1 (the blank one after its title); the first of them is the
  // end of the line before it.
  const first = n + 2 - (MARKER_LINES.length - 1);
  if (first < 2) return null;
  for (let i = 1; i < MARKER_LINES.length - 1; i++) if (doc.line(first + i - 1).text !== MARKER_LINES[i]) return null;
  const at = doc.line(first).from - 1;
  const section = parseAttachmentsSection(doc.sliceString(at));
  if (!section) return null;
  return {
    from: at + section.from,
    rows: section.rows.map((r) => ({ ...r, targetFrom: r.targetFrom + at, targetTo: r.targetTo + at })),
  };
}

/** Where the section starts, or the document's length when there is none. */
export function sectionStart(doc: Text): number {
  return sectionOf(doc)?.from ?? doc.length;
}

// Made at the first size shown, not as the editor's code loads (on the path to its first frame).
let format: Intl.NumberFormat | undefined;

export function formatSize(n: number): string {
  const numberFormat = (format ??= new Intl.NumberFormat("es-CR", { maximumFractionDigits: 1 }));
  if (n < 1024) return `${numberFormat.format(n)} B`;
  if (n < 1_048_576) return `${numberFormat.format(n / 1024)} KB`;
  return `${numberFormat.format(n / 1_048_576)} MB`;
}

/** The same list of files (wherever the section stands: an edit above it only moves it). */
function sameSection(a: AttachmentsSection | null, b: AttachmentsSection | null): boolean {
  if (!a || !b) return a === b;
  return a.rows.length === b.rows.length && a.rows.every((r, i) => r.source === b.rows[i].source);
}

/**
 * The section without row `index`: the whole section goes with its last row. Its own undo
 * step, past the guards. Nothing when the editor is read-only or the section is not `shown`.
 */
export function removeAttachmentRow(state: State, shown: AttachmentsSection, index: number): Transaction | null {
  const now = sectionOf(state.doc);
  if (state.readOnly || !sameSection(now, shown) || !now) return null;
  const rows = now.rows.filter((_, i) => i !== index).map((r) => r.source);
  return state.update({
    changes: { from: now.from, to: state.doc.length, insert: formatAttachmentsSection(rows) },
    userEvent: "delete",
    annotations: isolateHistory.of("full"),
    filter: false,
  });
}

/**
 * The section's height before it is first drawn, until it has been measured off screen: its
 * heading and a row per file, as last seen on screen (a row holds a 44 px button). Without it
 * the editor takes the section for one line and the scroll height jumps by the whole list when
 * it comes into view.
 */
const sectionShape = { heading: 43, row: 44 };

/** The section's list as drawn: a file button, its size and "Quitar" per row. */
function sectionDOM(view: EditorView, section: AttachmentsSection): { el: HTMLElement; list: HTMLElement } {
  const el = document.createElement("section");
  el.className = "note-attachments";
  // Its own formatting context: no margin of its heading or list reaches past its box, which
  // is what the editor measures (whatever the skin gives them).
  el.style.display = "flow-root";
  el.setAttribute("aria-label", "Adjuntos");
  const heading = document.createElement("h2");
  heading.textContent = "Adjuntos";
  const list = document.createElement("ul");
  section.rows.forEach((row, i) => {
    const label = unescapeMarkdown(row.label);
    const item = document.createElement("li");
    const size = document.createElement("span");
    size.className = "note-file-size";
    size.textContent = formatSize(row.size);
    size.title = `${row.size} bytes`;
    const remove = document.createElement("button");
    remove.type = "button";
    remove.className = "btn-outline";
    remove.textContent = "Quitar";
    remove.setAttribute("aria-label", `Quitar ${label}`);
    remove.addEventListener("click", () => {
      const tr = removeAttachmentRow(view.state, section, i);
      if (!tr) return;
      view.dispatch(tr);
      view.focus();
    });
    item.append(fileButton(label, linkDestination(row.destination), "note-file-open"), size, remove);
    list.append(item);
  });
  el.append(heading, list);
  return { el, list };
}

class SectionWidget extends WidgetType {
  /** `height`: the section's own height, measured off screen at the editor's width. */
  constructor(
    readonly section: AttachmentsSection,
    readonly height: number | null = null,
  ) {
    super();
  }
  eq(other: SectionWidget): boolean {
    return sameSection(this.section, other.section) && this.height === other.height;
  }
  get estimatedHeight(): number {
    return this.height ?? Math.round(sectionShape.heading + this.section.rows.length * sectionShape.row);
  }
  toDOM(view: EditorView): HTMLElement {
    const { el, list } = sectionDOM(view, this.section);
    view.requestMeasure({
      read: () => (el.isConnected ? { all: el.getBoundingClientRect().height, list: list.getBoundingClientRect().height } : null),
      write: (m) => {
        if (!m || m.all <= 0) return;
        sectionShape.heading = m.all - m.list;
        if (this.section.rows.length > 0) sectionShape.row = m.list / this.section.rows.length;
      },
    });
    return el;
  }
  ignoreEvent(): boolean {
    return true;
  }
}

/** The section's height as measured off screen, for the section it was measured from. */
const measuredSection = StateEffect.define<{ section: AttachmentsSection; height: number }>();

function sectionDecorations(state: State, height: number | null = null): DecorationSet {
  const s = sectionOf(state.doc);
  if (!s) return Decoration.none;
  return Decoration.set([Decoration.replace({ widget: new SectionWidget(s, height), block: true }).range(s.from + 1, state.doc.length)]);
}

function shownWidget(deco: DecorationSet): SectionWidget | null {
  const w = deco.iter().value?.spec.widget;
  return w instanceof SectionWidget ? w : null;
}

const sectionField = StateField.define<DecorationSet>({
  create: sectionDecorations,
  update(deco, tr) {
    for (const e of tr.effects) {
      if (!e.is(measuredSection)) continue;
      const now = sectionOf(tr.state.doc);
      if (now && sameSection(now, e.value.section) && shownWidget(deco)?.height !== e.value.height) deco = sectionDecorations(tr.state, e.value.height);
    }
    if (!tr.docChanged) return deco;
    // The same section, moved: its widget moves with it (the editor then compares nothing).
    const before = sectionOf(tr.startState.doc);
    return before && sameSection(before, sectionAfter(tr)) && deco.size > 0 ? deco.map(tr.changes) : sectionDecorations(tr.state);
  },
  provide: (f) => [EditorView.decorations.from(f), EditorView.atomicRanges.of((v) => v.state.field(f))],
});

const isDrop = (tr: Transaction) => tr.isUserEvent("input.drop") || tr.isUserEvent("move.drop");

/** Typing, deleting and moving stop at the section; an insertion right at its start goes through. */
const guardChanges = EditorState.changeFilter.of((tr) => {
  if (!tr.docChanged || isDrop(tr)) return true;
  if (!(tr.isUserEvent("input") || tr.isUserEvent("delete") || tr.isUserEvent("move"))) return true;
  const s = sectionOf(tr.startState.doc);
  return s ? [s.from, tr.startState.doc.length + 1] : true;
});

/** A drop past the section lands just before it. */
function cutDrop(tr: Transaction): Transaction | readonly [Transaction, { selection: EditorSelection; sequential: true }] | { changes: ChangeSpec; selection: EditorSelection; userEvent: string; scrollIntoView: boolean } {
  const s = sectionOf(tr.startState.doc);
  if (!s || !tr.docChanged || !isDrop(tr)) return tr;
  let beyond = false;
  const changes: { from: number; to: number; insert: Text }[] = [];
  tr.changes.iterChanges((fromA, toA, _fb, _tb, inserted) => {
    if (toA > s.from || fromA > s.from) beyond = true;
    const from = Math.min(fromA, s.from);
    changes.push({ from, to: Math.max(from, Math.min(toA, s.from)), insert: inserted });
  });
  if (!beyond) return tr;
  const set = tr.startState.changes(changes);
  const last = changes[changes.length - 1];
  const start = set.mapPos(last.from, -1);
  const selection = EditorSelection.single(start, start + last.insert.length);
  return {
    changes: set,
    selection,
    userEvent: tr.isUserEvent("move.drop") ? "move.drop" : "input.drop",
    scrollIntoView: tr.scrollIntoView,
  };
}

const guardDrops = EditorState.transactionFilter.of((tr) => {
  const cut = cutDrop(tr);
  return cut === tr ? tr : (cut as never);
});

/** No selection ends inside the section. */
const clampSelection = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged && !tr.selection) return tr;
  const s = sectionAfter(tr);
  if (!s) return tr;
  const sel = tr.newSelection;
  if (!sel.ranges.some((r) => r.to > s.from)) return tr;
  const clamped = EditorSelection.create(
    sel.ranges.map((r) => EditorSelection.range(Math.min(r.anchor, s.from), Math.min(r.head, s.from))),
    sel.mainIndex,
  );
  return [tr, { selection: clamped, sequential: true }];
});

/**
 * Measures the section off screen while it is not drawn (at the editor's width, with its styles)
 * and gives that height to its widget, so the scroll height is right before it comes into view:
 * long file names wrap into taller rows, a skin or a narrow window changes them, and the shape
 * last seen on screen may come from another note.
 */
const measureOffScreen = ViewPlugin.fromClass(
  class {
    timer: ReturnType<typeof setTimeout> | null = null;
    width = -1;
    readonly onFonts = () => this.schedule(true);
    /**
     * The editor's width is watched by the browser, after its own layout: read in an update
     * (every key counts as a change of geometry) it would cost each key a layout of its own.
     */
    readonly resized = typeof ResizeObserver === "function" ? new ResizeObserver(() => this.view.contentDOM.clientWidth !== this.width && this.schedule(true)) : null;
    constructor(readonly view: EditorView) {
      this.schedule(true);
      document.fonts?.addEventListener?.("loadingdone", this.onFonts);
      this.resized?.observe(view.contentDOM);
    }
    update(u: ViewUpdate) {
      // A new widget (a typed key above the section only moves the one there was).
      if (shownWidget(u.startState.field(sectionField)) !== shownWidget(u.state.field(sectionField))) this.schedule(false);
    }
    /** `again`: the width or the fonts changed, so even a measured section is measured anew. */
    schedule(again: boolean) {
      if (this.timer) clearTimeout(this.timer);
      this.timer = setTimeout(() => {
        this.timer = null;
        this.measure(again);
      }, 50);
    }
    measure(again: boolean) {
      const view = this.view;
      const widget = shownWidget(view.state.field(sectionField));
      const width = view.contentDOM.clientWidth;
      if (!widget || width === 0 || (widget.height !== null && !again)) return;
      // Drawn: the editor measures it itself.
      if (view.contentDOM.querySelector(".note-attachments")) return;
      this.width = width;
      const [height] = heightsOffScreen(view, [sectionDOM(view, widget.section).el]);
      if (height > 0 && height !== widget.height) view.dispatch({ effects: measuredSection.of({ section: widget.section, height }), annotations: [layoutOnly.of(true), Transaction.addToHistory.of(false)] });
    }
    destroy() {
      if (this.timer) clearTimeout(this.timer);
      document.fonts?.removeEventListener?.("loadingdone", this.onFonts);
      this.resized?.disconnect();
    }
  },
);

/** What the editor installs: the section widget, its measure off screen and its guards. */
export const attachmentsSection = [sectionField, measureOffScreen, guardChanges, guardDrops, clampSelection];
