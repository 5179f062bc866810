// The line pass that draws the outline: level and heading classes, pill lines, task
// lines with their hidden prefix and checkbox, list and leading-indent hanging prefixes.
// Built for the visible lines only, plus the lines that hold the selection's ends, so the
// hidden prefixes stay atomic wherever the cursor stands.
import { RangeSetBuilder, StateField, type EditorState, type Range, type RangeSet, type Text } from "@codemirror/state";
import { foldedRanges } from "@codemirror/language";
import {
  Decoration,
  EditorView,
  GutterMarker,
  ViewPlugin,
  WidgetType,
  gutterLineClass,
  type DecorationSet,
  type ViewUpdate,
} from "@codemirror/view";
import { indentLevelsField, levelReader } from "./outline";
import { PillFoldToggle, PillHeader, PillStats, toggleCheckAt } from "./pillWidgets";
import { columnWidth, leadingWhitespace, listItemAt, taskItemAt } from "./items";
import { isCodeLine, lineStartOf, linesKeptBy, structureOf, LINE_PILL_BODY, LINE_PILL_HEADER } from "./structure";

/** The task checkbox; a click writes the check, its own undo step. */
class TaskCheckbox extends WidgetType {
  constructor(
    readonly checked: boolean,
    readonly at: number,
  ) {
    super();
  }
  eq(o: TaskCheckbox) {
    return o.checked === this.checked && o.at === this.at;
  }
  toDOM(view: EditorView) {
    const slot = document.createElement("span");
    slot.className = "cm-task-checkbox-slot";
    const box = document.createElement("span");
    box.className = "cm-task-checkbox" + (this.checked ? " cm-task-checkbox--checked" : "");
    box.setAttribute("role", "checkbox");
    box.setAttribute("aria-checked", String(this.checked));
    box.setAttribute("aria-label", this.checked ? "Desmarcar tarea" : "Marcar tarea");
    box.addEventListener("mousedown", (e) => e.preventDefault());
    box.addEventListener("click", () => toggleCheckAt(view, this.at + 1));
    slot.appendChild(box);
    return slot;
  }
  ignoreEvent() {
    return true;
  }
}

/** Unchecked and checked task lines among lines `first` to `last`. */
function taskCounts(state: EditorState, first: number, last: number): [number, number] {
  let empty = 0;
  let filled = 0;
  for (let n = first; n <= last; n++) {
    const task = taskItemAt(state, state.doc.line(n));
    if (task?.checked) filled++;
    else if (task) empty++;
  }
  return [empty, filled];
}

const lineClass = new Map<string, Decoration>();
function lineDeco(cls: string, style?: string): Decoration {
  const key = cls + "|" + (style ?? "");
  let d = lineClass.get(key);
  if (!d) {
    d = Decoration.line(style ? { class: cls, attributes: { style } } : { class: cls });
    lineClass.set(key, d);
  }
  return d;
}
const hangingPrefix = Decoration.mark({ class: "cm-hanging-prefix" });
const completedText = Decoration.mark({ class: "cm-task-completed-text" });
const pillTitle = Decoration.mark({ class: "cm-pill-title" });

/** `lineDecorations`: decorations and atomic ranges for the given ranges. */
export function lineDecorations(state: EditorState, ranges: readonly { from: number; to: number }[]): { decorations: DecorationSet; atomic: DecorationSet } {
  const doc = state.doc;
  const s = structureOf(doc);
  const folded = foldedRanges(state);
  const decos: Range<Decoration>[] = [];
  const atomic: Range<Decoration>[] = [];
  const seen = new Set<number>();
  const lineNumbers: number[] = [];
  for (const r of ranges) {
    for (let n = doc.lineAt(r.from).number, end = doc.lineAt(r.to).number; n <= end; n++) {
      if (!seen.has(n)) {
        seen.add(n);
        lineNumbers.push(n);
      }
    }
  }
  lineNumbers.sort((a, b) => a - b);
  const levelOf = levelReader(state);
  for (const n of lineNumbers) {
    const line = doc.line(n);
    const kind = s.kind[n];
    const pill = kind === LINE_PILL_HEADER || kind === LINE_PILL_BODY ? s.pills[s.pillIndex[n]] : null;
    let collapsed = false;
    if (pill) {
      const header = doc.line(pill.headerLine);
      const lastTo = doc.line(pill.lastLine).to;
      folded.between(header.to, header.to, (f, t) => {
        if (f === header.to && t === lastTo) collapsed = true;
      });
      if (collapsed && kind === LINE_PILL_BODY) continue;
    }
    const classes: string[] = [];
    const styles: string[] = [];
    const level = levelOf(n);
    if (level > 0) classes.push(`cm-indent-${level}`);
    if (s.heading[n]) classes.push(`cm-heading-${s.heading[n]}`);
    if (pill) {
      const isHeader = kind === LINE_PILL_HEADER;
      classes.push(isHeader ? "cm-pill-header" : "cm-pill-body");
      if (n === pill.lastLine) classes.push("cm-pill-last");
      if (isHeader && pill.lastLine > pill.headerLine) classes.push("cm-pill-foldable");
      if (isHeader && collapsed) classes.push("cm-pill-collapsed");
      if (pill.checked) classes.push(isHeader ? "cm-pill-checked" : "cm-pill-checked-body");
      if (isHeader && pill.title.trim() === "") classes.push("cm-pill-empty-title");
      if (isHeader) {
        decos.push(lineDeco(classes.join(" ")).range(line.from));
        const titleEmpty = pill.title.trim() === "";
        const cursorAtTitle = state.selection.ranges.some((r) => r.empty && r.head === pill.titleFrom);
        const w = Decoration.replace({ widget: new PillHeader(pill.checked, pill.checkFrom, pill.titleFrom, titleEmpty && !cursorAtTitle, collapsed) });
        decos.push(w.range(pill.markerFrom, pill.titleFrom));
        atomic.push(w.range(pill.markerFrom, pill.titleFrom));
        if (pill.title !== "") decos.push(pillTitle.range(pill.titleFrom, line.to));
        if (pill.lastLine > pill.headerLine) {
          const lastTo = doc.line(pill.lastLine).to;
          if (collapsed) {
            const [empty, filled] = taskCounts(state, pill.headerLine + 1, pill.lastLine);
            decos.push(Decoration.widget({ widget: new PillStats(pill.lastLine - pill.headerLine, empty, filled), side: 1 }).range(line.to));
          }
          decos.push(Decoration.widget({ widget: new PillFoldToggle(line.from, line.to, lastTo, collapsed), side: 2 }).range(line.to));
        }
        continue;
      }
    }
    const task = kind === LINE_PILL_HEADER ? null : taskItemAt(state, line);
    if (task) {
      classes.push("cm-task-line");
      if (task.checked) classes.push("cm-task-checked");
      styles.push(`--task-source-indent: ${columnWidth(task.indent)}ch`);
      decos.push(lineDeco(classes.join(" "), styles.join("; ")).range(line.from));
      const hidden = Decoration.replace({ widget: new TaskCheckbox(task.checked, task.markerFrom) });
      decos.push(hidden.range(line.from, task.to));
      atomic.push(hidden.range(line.from, task.to));
      if (task.checked && task.to < line.to) decos.push(completedText.range(task.to, line.to));
      continue;
    }
    const item = listItemAt(state, line);
    if (item) {
      classes.push("cm-list-line");
      styles.push(`--list-prefix-width: ${columnWidth(line.text.slice(0, item.to - line.from))}ch`);
      decos.push(lineDeco(classes.join(" "), styles.join("; ")).range(line.from));
      if (item.to > line.from) decos.push(hangingPrefix.range(line.from, item.to));
      continue;
    }
    // Pill body lines too: their body prefix hangs, so wrapped rows line up with the text.
    const lead = leadingWhitespace(line.text);
    if (lead && !isCodeLine(state, n)) {
      classes.push("cm-leading-indent-line");
      styles.push(`--source-indent-width: ${columnWidth(lead)}ch`);
      decos.push(lineDeco(classes.join(" "), styles.join("; ")).range(line.from));
      decos.push(hangingPrefix.range(line.from, line.from + lead.length));
      continue;
    }
    if (classes.length) decos.push(lineDeco(classes.join(" ")).range(line.from));
  }
  return { decorations: Decoration.set(decos, true), atomic: Decoration.set(atomic, true) };
}

function rangesFor(view: EditorView): { from: number; to: number }[] {
  const out = view.visibleRanges.map((r) => ({ from: r.from, to: r.to }));
  if (view.state.doc.length === 0) return [{ from: 0, to: 0 }];
  for (const r of view.state.selection.ranges) {
    for (const p of [r.anchor, r.head]) {
      if (!out.some((v) => p >= v.from && p <= v.to)) out.push({ from: p, to: p });
    }
  }
  return out;
}

const lineDecorationPlugin = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    atomic: DecorationSet;
    constructor(view: EditorView) {
      ({ decorations: this.decorations, atomic: this.atomic } = lineDecorations(view.state, rangesFor(view)));
    }
    update(u: ViewUpdate) {
      const levelsChanged = u.startState.field(indentLevelsField, false) !== u.state.field(indentLevelsField, false);
      const foldChanged = foldedRanges(u.startState) !== foldedRanges(u.state);
      if (u.docChanged || u.viewportChanged || u.selectionSet || levelsChanged || foldChanged) {
        ({ decorations: this.decorations, atomic: this.atomic } = lineDecorations(u.state, rangesFor(u.view)));
      }
    }
  },
  {
    decorations: (p) => p.decorations,
    provide: (p) => EditorView.atomicRanges.of((view) => view.plugin(p)?.atomic ?? Decoration.none),
  },
);

class HeadingGutterClass extends GutterMarker {
  constructor(readonly level: number) {
    super();
    this.elementClass = `cm-heading-gutter-${level}`;
  }
  eq(o: HeadingGutterClass) {
    return o.level === this.level;
  }
}
const headingGutterMarkers = [1, 2, 3, 4, 5].map((l) => new HeadingGutterClass(l));

function headingMarkers(doc: Text): RangeSet<GutterMarker> {
  const s = structureOf(doc);
  const { heading } = s;
  const b = new RangeSetBuilder<GutterMarker>();
  for (let n = 1; n < heading.length; n++) {
    if (heading[n]) {
      const from = lineStartOf(doc, s, n);
      b.add(from, from, headingGutterMarkers[heading[n] - 1]);
    }
  }
  return b.finish();
}

/**
 * Gutter rows of headings get the heading's height. An edit inside lines that leaves every
 * line's kind as it was (typing words) only moves them.
 */
export const headingGutterField = StateField.define<RangeSet<GutterMarker>>({
  create: (state) => headingMarkers(state.doc),
  update(set, tr) {
    if (!tr.docChanged) return set;
    const before = structureOf(tr.startState.doc).heading;
    const touched = linesKeptBy(tr);
    const after = structureOf(tr.newDoc).heading;
    if (!touched || !touched.every((n) => before[n] === after[n])) return headingMarkers(tr.newDoc);
    let out = set.map(tr.changes);
    for (const n of touched) {
      if (!after[n]) continue;
      const { from, to } = tr.newDoc.line(n);
      out = out.update({ filter: () => false, filterFrom: from, filterTo: to, add: [headingGutterMarkers[after[n] - 1].range(from)] });
    }
    return out;
  },
  provide: (f) => gutterLineClass.from(f),
});

export const outlineDecorations = [lineDecorationPlugin];
export const headingGutterClasses = headingGutterField;
