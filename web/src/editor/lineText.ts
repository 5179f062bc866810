// What a line of a note is by its own text (a heading, a task, a list item), without the editor's
// code: the editor's outline and keys read lines through these, and so does the note's first
// screen, drawn before that code has arrived.

/** Level of a heading line by the outline rule, or 0. */
export function headingLevelOf(text: string): number {
  let i = 0;
  while (i < 3 && text.charCodeAt(i) === 32) i++;
  let n = 0;
  while (text.charCodeAt(i + n) === 35) n++;
  return n >= 1 && n <= 5 ? n : 0;
}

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
