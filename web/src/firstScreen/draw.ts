// The note's first screen, drawn before the editor's code has arrived: the lines that fill the
// editor's place, in the elements, classes and rules the editor gives them (gutter with line
// numbers and fold markers, outline levels, heading sizes, task checkboxes, hanging list
// prefixes, the active line and the caret at the note's start), so the editor, built later in
// the same place, changes no pixel. Inline syntax colours (links, emphasis, code) and pills are
// drawn as plain text: the editor adds them when it takes over.
import { columnWidth, leadingWhitespace } from "../editor/aids/ordered";
import { headingLevelOf, listItemText, taskItemText } from "../editor/lineText";
import { FenceTracker } from "../format/fences";
import { mountLook, SCOPE } from "./look";

export interface FirstScreenNote {
  text: string;
  /** The outline's stored levels: line start offset → level. */
  levels?: readonly { from: number; level: number }[] | null;
  /** How many lines the whole note has (the line numbers' width), when `text` is only its start. */
  lines?: number;
}

/** Lines drawn at most: a screen's worth on any window this app opens. */
const MAX_LINES = 400;

interface LineInfo {
  text: string;
  level: number;
  heading: number;
  /** Code (fenced or indented): drawn in the code colour, no list or indent reading. */
  code: boolean;
  /** A fence's own line. */
  fence: boolean;
  quote: boolean;
  /** The line folds by the note's blocks (a paragraph, list item, quote or code that goes on below it). */
  folds: boolean;
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const QUOTE = /^ {0,3}>/;
const BREAK = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const blank = (t: string) => /^[ \t]*$/.test(t);
const indentOf = (t: string) => columnWidth(leadingWhitespace(t));

/** Whether a line starts a block of its own (so it does not go on the paragraph above it). */
function startsBlock(t: string): boolean {
  return blank(t) || headingLevelOf(t) > 0 || FENCE.test(t) || QUOTE.test(t) || BREAK.test(t) || listItemText(t, 0) !== null;
}

/** The lines of `note` from its start, with what its blocks make of them. */
function linesOf(note: FirstScreenNote, count: number, more: boolean): LineInfo[] {
  const overrides = new Map<number, number>();
  for (const o of note.levels ?? []) if (Number.isInteger(o.from) && Number.isInteger(o.level)) overrides.set(o.from, o.level);
  const texts = note.text.split("\n", count).map((t) => t.replace(/\r$/, ""));
  // Whether the block reaching the last line read goes on below it.
  const beyond = (j: number) => j === texts.length - 1 && more;
  const out: LineInfo[] = [];
  let from = 0;
  for (const text of texts) {
    const heading = headingLevelOf(text);
    out.push({ text, heading, level: heading || Math.max(0, Math.min(5, overrides.get(from) ?? 0)), code: false, fence: false, quote: false, folds: false });
    from += text.length + 1;
  }
  const fence = new FenceTracker();
  for (let i = 0; i < texts.length; ) {
    const t = texts[i];
    if (blank(t)) {
      i++;
      continue;
    }
    if (FENCE.test(t)) {
      let j = i;
      fence.line(t);
      while (fence.open && j + 1 < texts.length) fence.line(texts[++j]);
      const closed = !fence.open;
      for (let k = i; k <= j; k++) Object.assign(out[k], { code: true, heading: 0, level: out[k].heading ? 0 : out[k].level });
      out[i].fence = true;
      if (closed) out[j].fence = true;
      out[i].folds = j > i || beyond(j);
      if (!closed) break;
      i = j + 1;
      continue;
    }
    if (out[i].heading) {
      i++;
      continue;
    }
    if (QUOTE.test(t)) {
      let j = i;
      while (j + 1 < texts.length && (QUOTE.test(texts[j + 1]) || !startsBlock(texts[j + 1]))) j++;
      for (let k = i; k <= j; k++) out[k].quote = true;
      out[i].folds = j > i || beyond(j);
      i = j + 1;
      continue;
    }
    const item = listItemText(t, 0);
    if (item) {
      // A list item goes on over the lines indented to its text, and over its paragraph's lazy lines.
      const markerEnd = item.indent.length + t.slice(item.indent.length).search(/[ \t]|$/);
      const column = columnWidth(t.slice(0, markerEnd)) + 1;
      let k = i + 1;
      while (k < texts.length && blank(texts[k])) k++;
      const next = texts[k];
      out[i].folds = next !== undefined ? indentOf(next) >= column || (k === i + 1 && !startsBlock(next)) : beyond(i);
      i++;
      continue;
    }
    const previous = i > 0 ? texts[i - 1] : "";
    if (indentOf(t) >= 4 && (i === 0 || blank(previous) || out[i - 1].heading > 0 || out[i - 1].code)) {
      let j = i;
      while (j + 1 < texts.length && (indentOf(texts[j + 1]) >= 4 || blank(texts[j + 1]))) j++;
      while (j > i && blank(texts[j])) j--;
      for (let k = i; k <= j; k++) out[k].code = true;
      out[i].folds = j > i || beyond(j);
      i = j + 1;
      continue;
    }
    let j = i;
    while (j + 1 < texts.length && !startsBlock(texts[j + 1])) j++;
    out[i].folds = j > i || beyond(j);
    i = j + 1;
  }
  return out;
}

function lineCount(text: string): number {
  let n = 1;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) n++;
  return n;
}

function el(tag: string, cls: string, parent?: HTMLElement): HTMLElement {
  const e = document.createElement(tag);
  e.className = cls;
  parent?.appendChild(e);
  return e;
}

// The syntax colours the editor gives the marks of lines (list, quote and fence marks, code).
const ACCENT = "color: var(--accent)";
const CODE = "font-family: var(--editor-font, Menlo, monospace); color: var(--code-fg)";
const QUOTE_TEXT = "color: var(--muted); font-style: italic";
const SEPARATOR = "color: var(--muted)";

/** `text`, its parts in `marks` ([from, to, style], in order) in styled spans. */
function appendText(parent: HTMLElement, text: string, marks: [number, number, string][], offset = 0): void {
  let at = 0;
  for (const [f, t, style] of marks) {
    const from = Math.max(0, f - offset);
    const to = Math.min(text.length, t - offset);
    if (to <= from) continue;
    if (from > at) parent.append(text.slice(at, from));
    el("span", "", parent).style.cssText = style;
    parent.lastElementChild!.textContent = text.slice(from, to);
    at = to;
  }
  if (at < text.length) parent.append(text.slice(at));
}

/** One line as the editor's outline decorations and syntax colours draw it. */
function lineElement(info: LineInfo, active: boolean): HTMLElement {
  const classes = ["fs-line"];
  if (active) classes.push("fs-activeLine");
  if (info.level > 0) classes.push(`fs-indent-${info.level}`);
  if (info.heading) classes.push(`fs-heading-${info.heading}`);
  const line = el("div", "");
  const text = info.text;
  const task = info.code ? null : taskItemText(text, 0);
  const item = info.code || task ? null : listItemText(text, 0);
  const lead = task || item || (info.code && !info.fence) ? "" : leadingWhitespace(text);
  const marks: [number, number, string][] = [];
  if (info.fence) {
    const m = FENCE.exec(text)!;
    const start = text.indexOf(m[1]);
    marks.push([start, start + m[1].length, ACCENT]);
  } else if (info.code) {
    const at = leadingWhitespace(text).length;
    if (at < text.length) marks.push([at, text.length, CODE]);
  } else if (info.quote) {
    const q = text.indexOf(">");
    if (q >= 0) marks.push([q, q + 1, ACCENT], [q + 1, text.length, QUOTE_TEXT]);
    else marks.push([0, text.length, QUOTE_TEXT]);
  } else if (BREAK.test(text) && !item) {
    marks.push([0, text.length, SEPARATOR]);
  } else if (item) {
    const markFrom = item.indent.length;
    const markTo = text.slice(markFrom).search(/[ \t]|$/) + markFrom;
    marks.push([markFrom, markTo, ACCENT]);
  }
  if (task) {
    classes.push("fs-task-line");
    if (task.checked) classes.push("fs-task-checked");
    line.style.setProperty("--task-source-indent", `${columnWidth(task.indent)}ch`);
    const slot = el("span", "fs-task-checkbox-slot", line);
    el("span", "fs-task-checkbox" + (task.checked ? " fs-task-checkbox--checked" : ""), slot);
    const rest = text.slice(task.to);
    if (rest) {
      if (task.checked) el("span", "fs-task-completed-text", line).textContent = rest;
      else line.append(rest);
    }
  } else if (item) {
    classes.push("fs-list-line");
    line.style.setProperty("--list-prefix-width", `${columnWidth(text.slice(0, item.to))}ch`);
    if (item.to > 0) appendText(el("span", "fs-hanging-prefix", line), text.slice(0, item.to), marks);
    if (item.to < text.length) appendText(line, text.slice(item.to), marks, item.to);
  } else if (lead) {
    classes.push("fs-leading-indent-line");
    line.style.setProperty("--source-indent-width", `${columnWidth(lead)}ch`);
    el("span", "fs-hanging-prefix", line).textContent = lead;
    if (lead.length < text.length) appendText(line, text.slice(lead.length), marks, lead.length);
  } else if (text) {
    appendText(line, text, marks);
  }
  if (!line.firstChild) line.appendChild(document.createElement("br"));
  line.className = classes.join(" ");
  return line;
}

/** Whether a line folds: a heading by the outline (the line after it at its level or deeper), other lines by their block. */
function folds(lines: LineInfo[], i: number): boolean {
  const h = lines[i].heading;
  if (!h) return lines[i].folds;
  const next = lines[i + 1];
  if (!next) return false;
  if (next.heading && next.heading <= h) return false;
  return next.level >= h;
}

/** Whether a drawn line wraps onto more than one row. */
function wraps(line: HTMLElement, height: number): boolean {
  return height > (parseFloat(getComputedStyle(line).lineHeight) || height) * 1.5;
}

export interface FirstScreen {
  /** The outer element, put in the host. */
  element: HTMLElement;
  /** Takes the note's scroll element position (always the top: the first screen never scrolls). */
  scroller: HTMLElement;
}

/** Draws the first screen of `note` in `host` (replacing what it held); `focused` draws the caret. */
export function drawFirstScreen(host: HTMLElement, note: FirstScreenNote, focused: boolean): FirstScreen {
  mountLook(host.ownerDocument);
  const editor = el("div", `fs-editor ${SCOPE}` + (focused ? " fs-focused" : ""));
  const scroller = el("div", "fs-scroller", editor);
  const gutters = el("div", "fs-gutters fs-gutters-before", scroller);
  gutters.setAttribute("aria-hidden", "true");
  const numbers = el("div", "fs-gutter fs-lineNumbers", gutters);
  const foldGutter = el("div", "fs-gutter fs-foldGutter", gutters);
  const content = el("div", "fs-content fs-lineWrapping", scroller);
  content.style.tabSize = "2";
  host.replaceChildren(editor);

  const total = note.lines ?? lineCount(note.text);
  // The lines that can show: as many as the place holds at the smallest line height.
  const fontSize = parseFloat(getComputedStyle(content).fontSize) || 15;
  const lineHeight = parseFloat(getComputedStyle(content).lineHeight) || fontSize * 1.7;
  const fit = Math.min(MAX_LINES, Math.ceil((host.clientHeight || 1000) / Math.max(8, lineHeight)) + 1);
  const more = note.text.split("\n", fit + 2).length > fit + 1;
  const lines = linesOf(note, fit + 1, more).slice(0, fit);
  const drawn = lines.map((l, i) => content.appendChild(lineElement(l, i === 0)));

  // The line numbers' column is as wide as the note's last number, as the editor sizes it.
  const spacer = el("div", "fs-gutterElement", numbers);
  spacer.style.cssText = "height: 0px; visibility: hidden; pointer-events: none;";
  spacer.textContent = String(total);
  // Gutter rows first (the gutter's width sets the lines' wrap), then as tall as their lines.
  const rows = lines.map((l, i) => {
    const cls = "fs-gutterElement" + (i === 0 ? " fs-activeLineGutter" : "") + (l.heading ? ` fs-heading-gutter-${l.heading}` : "");
    const number = el("div", cls, numbers);
    number.textContent = String(i + 1);
    return [number, el("div", cls, foldGutter)];
  });
  // Every line's place is read before any row is sized: one layout pass, not one per line (the
  // rows' heights, margins and toggles move nothing in the text column).
  const box = content.getBoundingClientRect();
  const places = drawn.map((line) => {
    const r = line.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, height: r.height, wraps: wraps(line, r.height) };
  });
  // As tall as the lines, as the editor sets it (a column shorter than its rows would squeeze them).
  gutters.style.minHeight = `${box.height}px`;
  let bottom = box.top;
  places.forEach((r, i) => {
    for (const row of rows[i]) {
      row.style.height = `${r.height}px`;
      if (r.top - bottom > 0.01) row.style.marginTop = `${r.top - bottom}px`;
    }
    bottom = r.bottom;
    if (folds(lines, i) || r.wraps) el("span", "fs-fold-toggle fs-fold-toggle--open", rows[i][1]).textContent = "▾";
  });
  if (focused && drawn[0]) {
    const layer = el("div", "fs-layer fs-cursorLayer", scroller);
    layer.setAttribute("aria-hidden", "true");
    layer.style.zIndex = "150";
    const caret = el("div", "fs-cursor fs-cursor-primary", layer);
    const first = drawn[0];
    const at = caretRect(first);
    const base = scroller.getBoundingClientRect();
    caret.style.left = `${at.left - base.left}px`;
    caret.style.top = `${at.top - base.top}px`;
    caret.style.height = `${at.height}px`;
  }
  return { element: editor, scroller };
}

/** Where the caret stands at the start of a line's text, as the editor places it there. */
function caretRect(line: HTMLElement): { left: number; top: number; height: number } {
  const range = document.createRange();
  const first = line.firstChild;
  const node = first?.nodeType === Node.TEXT_NODE ? first : null;
  if (node) {
    range.setStart(node, 0);
    range.setEnd(node, 0);
    const r = range.getClientRects()[0] ?? range.getBoundingClientRect();
    return { left: r.left, top: r.top, height: r.height };
  }
  const r = line.getBoundingClientRect();
  const pad = parseFloat(getComputedStyle(line).paddingLeft) || 0;
  return { left: r.left + pad, top: r.top, height: r.height };
}
