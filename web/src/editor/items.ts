// List items and tasks as the editor's keys and decorations recognise them.
import type { EditorState, Line } from "@codemirror/state";
import { columnWidth, leadingWhitespace, parseOrderedItem, renumberOrderedList } from "./aids/ordered";

export { columnWidth, leadingWhitespace };
import { isFenceLine } from "./structure";
import { listItemText, taskItemText, type ListItem, type TaskItem } from "./lineText";

export { listItemText, taskItemText, type ListItem, type TaskItem };

export function taskItemAt(state: EditorState, line: Line): TaskItem | null {
  if (isFenceLine(state, line.number)) return null;
  return taskItemText(line.text, line.from);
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
