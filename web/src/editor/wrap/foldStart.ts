// Where the fold of a wrapped line starts: a little before the end of its first visual row,
// never inside a link or a widget.
import type { EditorState, Line } from "@codemirror/state";
import { syntaxTree } from "@codemirror/language";

export const BACK_OFF = 3;

/** How far around the row end the clusters are read. */
const WINDOW = 64;

// Made when a line first needs it, not as the editor's code loads: the first one costs about
// 10 ms in the web view (its break rules are read then), on the path to the first frame.
let segmenter: Intl.Segmenter | null | undefined;
const graphemes = () =>
  (segmenter ??= typeof Intl !== "undefined" && "Segmenter" in Intl ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null);

// Text whose every character is a cluster of its own: tab, printable ASCII, and U+00A0–U+02FF
// (accented Latin letters come precomposed; no combining mark, joiner or surrogate among them).
// Most lines of most notes are; they are split without the segmenter, which is then never made.
const ONE_PER_CHAR = /^[\t\x20-\x7e\u00a0-\u02ff]*$/;

/** The grapheme cluster boundaries of a text, in order (0 and its length included). */
export function clusterBoundaries(text: string): number[] {
  const segmenter = ONE_PER_CHAR.test(text) ? null : graphemes();
  if (!segmenter) return Array.from({ length: text.length + 1 }, (_, i) => i);
  const out: number[] = [];
  for (const s of segmenter.segment(text)) out.push(s.index);
  out.push(text.length);
  return out;
}

const blank = (c: string | undefined) => c !== undefined && /\s/.test(c);

/**
 * `wrapFoldStart`: from the end of the first row (offsets in the line), back over blanks, up to
 * three clusters and blanks again, never before the text start; none when nothing is left.
 */
export function wrapFoldStart(text: string, rowEnd: number, textStart: number): number | null {
  let p = rowEnd;
  while (p > textStart && blank(text[p - 1])) p--;
  // Only the clusters around that point matter: a long line is not segmented whole.
  const base = Math.max(0, textStart, p - WINDOW);
  const bounds = clusterBoundaries(text.slice(base, Math.min(text.length, p + WINDOW))).map((b) => b + base);
  let i = bounds.findIndex((b) => b >= p);
  if (i < 0) i = bounds.length - 1;
  p = bounds[i];
  for (let n = 0; n < BACK_OFF && p > textStart && i > 0; n++) p = bounds[--i];
  while (p > textStart && blank(text[p - 1])) p--;
  return p > textStart ? p : null;
}

/** Moves `pos` out of every range it lies in (after its start, up to its end), repeating until none moves it. */
export function safeFoldStart(pos: number, ranges: readonly { from: number; to: number }[]): number {
  for (let moved = true; moved; ) {
    moved = false;
    for (const r of ranges) {
      if (pos > r.from && pos <= r.to) {
        pos = r.from;
        moved = true;
      }
    }
  }
  return pos;
}

const LINKISH = new Set(["Link", "Image", "Autolink", "URL"]);

/** The Markdown links, images, autolinks and addresses that touch a line. */
export function linkRanges(state: EditorState, line: Line): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  syntaxTree(state).iterate({
    from: line.from,
    to: line.to,
    enter: (n) => {
      if (LINKISH.has(n.name)) out.push({ from: n.from, to: n.to });
    },
  });
  return out;
}

/** The fold start of a line at a document position, made safe; null when it falls at or before the text start. */
export function fittedFoldStart(
  line: Line,
  rowEnd: number,
  textStart: number,
  ranges: readonly { from: number; to: number }[],
): number | null {
  const start = wrapFoldStart(line.text, rowEnd - line.from, textStart - line.from);
  if (start === null) return null;
  const safe = safeFoldStart(line.from + start, ranges);
  return safe > textStart ? safe : null;
}
