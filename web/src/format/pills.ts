/**
 * Pills: check blocks with a title and a foldable body, written in the note as
 *
 *     :::pill [ ] Title
 *       body line (the header's indent plus two spaces)
 *
 * - `parsePillLine(line)` → `PillHeader` or null. Accepted: optional spaces/tabs, ":::pill", one or more
 *   spaces/tabs, "[" + " ", "x" or "X" + "]", optional spaces/tabs, then the title (possibly empty).
 * - `pillBodyPrefix(indent)` → the indent plus two spaces.
 * - `pillBlockAt(header, line, lineFrom, lineLength)` → the `PillBlock` a header line opens (empty body).
 * - `findPills(doc)` → `PillBlock[]`, top to bottom. `doc` is the note text or an editor document.
 *   Headers inside fenced code are not pills; body lines are not examined for fences; no nesting.
 * - `NEW_PILL_HEADER` is what the insert command writes at the start of a line.
 */

import { FenceTracker } from "./fences";

export const NEW_PILL_HEADER = ":::pill [ ] ";

const PILL_MARKER = ":::pill";
const PILL_LINE = /^([ \t]*):::pill([ \t]+)\[([ xX])\]([ \t]*)(.*)$/;

export interface PillHeader {
  indent: string;
  checked: boolean;
  title: string;
  /** Characters from the line start to the title. */
  prefixLength: number;
  /** Offset of the check character in the line. */
  checkOffset: number;
}

export interface PillBlock {
  /** 1-based line number of the header. */
  headerLine: number;
  headerFrom: number;
  headerTo: number;
  markerFrom: number;
  prefixTo: number;
  titleFrom: number;
  checkFrom: number;
  indent: string;
  bodyPrefix: string;
  checked: boolean;
  title: string;
  /** Line number of the last body line; `headerLine` when the body is empty. */
  lastLine: number;
}

export function parsePillLine(line: string): PillHeader | null {
  if (!line.includes(PILL_MARKER)) return null;
  const m = PILL_LINE.exec(line);
  if (!m) return null;
  const [, indent, gap, check, trailing, title] = m;
  const checkOffset = indent.length + PILL_MARKER.length + gap.length + 1;
  return {
    indent,
    checked: check !== " ",
    title,
    prefixLength: checkOffset + 2 + trailing.length,
    checkOffset,
  };
}

export function pillBodyPrefix(indent: string): string {
  return indent + "  ";
}

/** The block a header line opens, with an empty body so far: its line number, where the line
 * starts in the document and its length. */
export function pillBlockAt(header: PillHeader, line: number, lineFrom: number, lineLength: number): PillBlock {
  return {
    headerLine: line,
    headerFrom: lineFrom,
    headerTo: lineFrom + lineLength,
    markerFrom: lineFrom + header.indent.length,
    prefixTo: lineFrom + header.prefixLength,
    titleFrom: lineFrom + header.prefixLength,
    checkFrom: lineFrom + header.checkOffset,
    indent: header.indent,
    bodyPrefix: pillBodyPrefix(header.indent),
    checked: header.checked,
    title: header.title,
    lastLine: line,
  };
}

/** Something that yields its lines in order, as the editor's document does. */
export interface LineSource {
  iterLines(): Iterable<string>;
}

export function linesOf(doc: string | LineSource): Iterable<string> {
  return typeof doc === "string" ? doc.split("\n") : doc.iterLines();
}

export function findPills(doc: string | LineSource): PillBlock[] {
  const pills: PillBlock[] = [];
  const fence = new FenceTracker();
  let open: PillBlock | null = null;
  let lineNo = 0;
  let from = 0;
  for (const text of linesOf(doc)) {
    lineNo++;
    const lineFrom = from;
    from += text.length + 1;
    if (open) {
      if (text.startsWith(open.bodyPrefix)) {
        open.lastLine = lineNo;
        continue;
      }
      open = null;
    }
    if (fence.line(text)) continue;
    const header = parsePillLine(text);
    if (!header) continue;
    open = pillBlockAt(header, lineNo, lineFrom, text.length);
    pills.push(open);
  }
  return pills;
}
