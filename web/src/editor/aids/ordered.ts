// Ordered list items and their renumbering after an item is added or removed.
import type { Text } from "@codemirror/state";

export interface OrderedItem {
  indent: string;
  value: number;
  delimiter: "." | ")";
}

/** Width in columns: one per character, a tab to the next even column. */
export function columnWidth(text: string): number {
  let w = 0;
  for (const ch of text) w = ch === "\t" ? w + 2 - (w % 2) : w + 1;
  return w;
}

export function leadingWhitespace(text: string): string {
  let i = 0;
  while (i < text.length && (text[i] === " " || text[i] === "\t")) i++;
  return text.slice(0, i);
}

const ORDERED = /^([ \t]*)(\d+)([.)])[ \t]+/;

export function parseOrderedItem(text: string): OrderedItem | null {
  const m = ORDERED.exec(text);
  return m ? { indent: m[1], value: Number(m[2]), delimiter: m[3] as "." | ")" } : null;
}

export interface RenumberOptions {
  lastLine?: number;
  previousValue?: number;
  skipLine?: (line: number) => boolean;
}

const blank = (text: string) => text.trim() === "";

/** The changes that number the items after line `n` of the same list consecutively from `start`. */
export function renumberOrderedList(
  doc: Text,
  n: number,
  indent: string,
  delimiter: string,
  start: number,
  options: RenumberOptions = {},
): { from: number; to: number; insert: string }[] {
  const last = Math.min(options.lastLine ?? doc.lines, doc.lines);
  const skip = options.skipLine ?? (() => false);
  const width = columnWidth(indent);
  const deeper = (text: string) => columnWidth(leadingWhitespace(text)) > width;
  const sameList = (item: OrderedItem | null): item is OrderedItem => item !== null && item.indent === indent && item.delimiter === delimiter;
  const out: { from: number; to: number; insert: string }[] = [];
  let current = start;
  let previous = options.previousValue;
  let ln = n + 1;
  while (ln <= last && !skip(ln)) {
    const line = doc.line(ln);
    if (blank(line.text)) {
      let next = ln + 1;
      while (next <= last && blank(doc.line(next).text)) next++;
      if (next > last || previous === undefined || skip(next)) break;
      const text = doc.line(next).text;
      if (!deeper(text)) {
        const item = parseOrderedItem(text);
        if (!sameList(item) || (item.value !== previous && item.value !== previous + 1)) break;
      }
      ln = next;
      continue;
    }
    if (deeper(line.text)) {
      ln++;
      continue;
    }
    const item = parseOrderedItem(line.text);
    if (!sameList(item)) break;
    previous = item.value;
    const digits = ORDERED.exec(line.text)![2];
    const from = line.from + indent.length;
    if (digits !== String(current)) out.push({ from, to: from + digits.length, insert: String(current) });
    current++;
    ln++;
  }
  return out;
}
