// List items and tasks as the editor's keys and decorations recognise them.
import type { EditorState, Line } from "@codemirror/state";
import { columnWidth, leadingWhitespace, parseOrderedItem, renumberOrderedList } from "./aids/ordered";

export { columnWidth, leadingWhitespace };
import { isFenceLine } from "./structure";

export interface TaskItem {
  indent: string;
  /** Marker start, after the indentation. */
  from: number;
  /** End of the marker and its trailing blanks. */
  to: number;
  /** Offset of "[". */
  markerFrom: number;
  checked: boolean;
  bullet: string;
}

export interface ListItem {
  kind: "task" | "bullet" | "ordered";
  indent: string;
  from: number;
  to: number;
  /** The marker a new item after this one starts with. */
  next: string;
  /** Ordered items: the number and delimiter. */
  number?: number;
  delimiter?: string;
}

const TASK = /^([ \t]*)([-*+])[ \t]+\[([ xX])\](?:[ \t]+|$)/;
const BREAK = /^[ \t]*([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const BULLET = /^([ \t]*)([-*+])([ \t]*)(?=\S|$)/;
const ORDERED = /^(\s*)(\d+)([.)])[ \t]+/;

export function taskItemText(text: string, lineFrom: number): TaskItem | null {
  const m = TASK.exec(text);
  if (!m) return null;
  const indent = m[1];
  return {
    indent,
    from: lineFrom + indent.length,
    to: lineFrom + m[0].length,
    markerFrom: lineFrom + indent.length + m[0].slice(indent.length).indexOf("["),
    checked: m[3] !== " ",
    bullet: m[2],
  };
}

export function taskItemAt(state: EditorState, line: Line): TaskItem | null {
  if (isFenceLine(state, line.number)) return null;
  return taskItemText(line.text, line.from);
}

export function listItemText(text: string, lineFrom: number): ListItem | null {
  const task = taskItemText(text, lineFrom);
  if (task) {
    return { kind: "task", indent: task.indent, from: task.from, to: task.to, next: `${task.indent}${task.bullet} [ ] ` };
  }
  if (BREAK.test(text)) return null;
  const b = BULLET.exec(text);
  if (b) {
    const [whole, indent, bullet, blanks] = b;
    const rest = text.slice(whole.length);
    // Without a blank after the bullet only "-" directly before a letter makes an item.
    const ok = blanks !== "" || rest === "" || (bullet === "-" && /^\p{L}/u.test(rest));
    if (ok) {
      return { kind: "bullet", indent, from: lineFrom + indent.length, to: lineFrom + whole.length, next: `${indent}${bullet} ` };
    }
  }
  const o = ORDERED.exec(text);
  if (o) {
    const [whole, indent, digits, delimiter] = o;
    const number = Number(digits);
    return {
      kind: "ordered",
      indent,
      from: lineFrom + indent.length,
      to: lineFrom + whole.length,
      next: `${indent}${number + 1}${delimiter} `,
      number,
      delimiter,
    };
  }
  return null;
}

export function listItemAt(state: EditorState, line: Line): ListItem | null {
  if (isFenceLine(state, line.number)) return null;
  return listItemText(line.text, line.from);
}

/** How much Shift-Tab or Backspace takes off an indentation. */
export function outdentWidth(indent: string): number {
  if (indent === "") return 0;
  if (indent.endsWith("\t")) return 1;
  let n = 0;
  while (n < 2 && n < indent.length && indent[indent.length - 1 - n] === " ") n++;
  return n;
}

/**
 * Renumbers the ordered items after `afterLine` with the same indentation and delimiter,
 * starting at `start`, up to `lastLine`, stopping at fenced code; the item on `afterLine`
 * gives the number a list continued after a blank line may carry.
 */
export function renumberChanges(
  state: EditorState,
  afterLine: number,
  indent: string,
  delimiter: string,
  start: number,
  lastLine = state.doc.lines,
): { from: number; to: number; insert: string }[] {
  const previousValue = parseOrderedItem(state.doc.line(afterLine).text)?.value;
  return renumberOrderedList(state.doc, afterLine, indent, delimiter, start, { lastLine, previousValue, skipLine: (ln) => isFenceLine(state, ln) });
}
