// What each line of a note is, for the outline and the structural keys: heading level,
// pill membership and fenced code, found in one pass over the document and kept per
// document object (a keystroke makes a new document; moving the cursor does not).
//
// The pass follows the note format's own rules: a pill body goes on while lines start
// with the body prefix (and is never checked for fences); outside pills a fence opens
// and closes by the line rule; a heading is up to 3 spaces and 1 to 5 "#" not followed
// by a further "#" (no space needed after them).
import type { ChangeSet, EditorState, Text, Transaction } from "@codemirror/state";
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { parsePillLine, pillBlockAt, type PillBlock } from "../format";
import { FenceTracker } from "../format/fences";
import { headingLevelOf } from "./lineText";

export { headingLevelOf };

export const LINE_PLAIN = 0;
export const LINE_FENCE = 1;
export const LINE_PILL_HEADER = 2;
export const LINE_PILL_BODY = 3;

export interface Structure {
  /** Per line number (index 0 unused): heading level 1..5, else 0. */
  heading: Uint8Array;
  /** Per line number: LINE_PLAIN, LINE_FENCE, LINE_PILL_HEADER or LINE_PILL_BODY. */
  kind: Uint8Array;
  /** Per line number: index into `pills` for pill lines, else -1. */
  pillIndex: Int32Array;
  pills: PillBlock[];
  /**
   * Per line number: where the line starts. Only for a document read whole (a structure carried
   * over from an edit leaves it out: the starts after the edit moved).
   */
  starts?: Float64Array;
}

const cache = new WeakMap<Text, Structure>();

/** How a document came from the one before it, when an editor transaction made it. */
const origins = new WeakMap<Text, { prev: Text; changes: ChangeSet }>();
/** For a document whose structure was carried over: the line numbers whose text changed. */
const touchedLines = new WeakMap<Text, number[]>();

/** Records that `doc` came from `prev` through `changes`, so its structure can be carried over. */
export function noteOrigin(doc: Text, prev: Text, changes: ChangeSet): void {
  origins.set(doc, { prev, changes });
}

/** Lines whose text changed, when `doc`'s structure was carried over from the one before. */
export function touchedSince(doc: Text): number[] | undefined {
  return touchedLines.get(doc);
}

/**
 * The lines a transaction's edit touched, when it kept every line's kind (its new document's
 * structure is carried over from the old one); else undefined.
 */
export function linesKeptBy(tr: Transaction): number[] | undefined {
  noteOrigin(tr.newDoc, tr.startState.doc, tr.changes);
  structureOf(tr.newDoc);
  return touchedSince(tr.newDoc);
}

/** Lines touched by changes that keep every line where it was (no line break added or removed). */
export function sameLineChanges(prev: Text, changes: ChangeSet): number[] | null {
  const touched: number[] = [];
  let ok = true;
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    if (!ok) return;
    const n = prev.lineAt(fromA).number;
    if (inserted.lines > 1 || prev.lineAt(toA).number !== n) ok = false;
    else if (touched[touched.length - 1] !== n) touched.push(n);
  });
  return ok ? touched : null;
}

/** A line whose change can alter other lines' kind: fences, pill headers. */
function mayShape(text: string): boolean {
  let i = 0;
  while (i < text.length && (text.charCodeAt(i) === 32 || text.charCodeAt(i) === 9)) i++;
  const c = text.charCodeAt(i);
  return c === 96 || c === 126 || c === 58;
}

/** The structure of a document one edit away from a known one, without a whole pass. */
function carriedOver(doc: Text): Structure | null {
  const origin = origins.get(doc);
  if (!origin) return null;
  const old = cache.get(origin.prev);
  if (!old || origin.prev.lines !== doc.lines) return null;
  const touched = sameLineChanges(origin.prev, origin.changes);
  if (!touched) return null;
  let heading = old.heading;
  for (const n of touched) {
    const before = origin.prev.line(n).text;
    const after = doc.line(n).text;
    if (mayShape(before) || mayShape(after)) return null;
    const kind = old.kind[n];
    if (kind === LINE_PILL_BODY) {
      if (!after.startsWith(old.pills[old.pillIndex[n]].bodyPrefix)) return null;
    } else if (n > 1 && old.pillIndex[n - 1] >= 0) {
      // A line right after a pill joins its body when it starts with the body prefix.
      if (after.startsWith(old.pills[old.pillIndex[n - 1]].bodyPrefix)) return null;
    }
    const level = kind === LINE_PLAIN ? headingLevelOf(after) : 0;
    if (level !== heading[n]) {
      if (heading === old.heading) heading = old.heading.slice();
      heading[n] = level;
    }
  }
  const changes = origin.changes;
  const first = touched.length ? origin.prev.line(touched[0]).from : 0;
  const pills = old.pills.map((p) =>
    p.headerFrom < first
      ? p
      : {
          ...p,
          headerFrom: changes.mapPos(p.headerFrom),
          headerTo: changes.mapPos(p.headerTo),
          markerFrom: changes.mapPos(p.markerFrom),
          prefixTo: changes.mapPos(p.prefixTo),
          titleFrom: changes.mapPos(p.titleFrom),
          checkFrom: changes.mapPos(p.checkFrom),
        },
  );
  touchedLines.set(doc, touched);
  return { heading, kind: old.kind, pillIndex: old.pillIndex, pills };
}

export function structureOf(doc: Text): Structure {
  const hit = cache.get(doc);
  if (hit) return hit;
  const carried = carriedOver(doc);
  if (carried) {
    cache.set(doc, carried);
    return carried;
  }
  const lines = doc.lines;
  const heading = new Uint8Array(lines + 1);
  const kind = new Uint8Array(lines + 1);
  const pillIndex = new Int32Array(lines + 1).fill(-1);
  const starts = new Float64Array(lines + 1);
  const pills: PillBlock[] = [];
  const fence = new FenceTracker();
  let open: PillBlock | null = null;
  let n = 0;
  let from = 0;
  for (const text of doc.iterLines()) {
    n++;
    const lineFrom = from;
    starts[n] = from;
    from += text.length + 1;
    if (open) {
      if (text.startsWith(open.bodyPrefix)) {
        open.lastLine = n;
        kind[n] = LINE_PILL_BODY;
        pillIndex[n] = pills.length - 1;
        continue;
      }
      open = null;
    }
    // Only lines that can open or close a fence, or hold a pill or a heading, need a look.
    let i = 0;
    while (i < text.length && (text.charCodeAt(i) === 32 || text.charCodeAt(i) === 9)) i++;
    const c = text.charCodeAt(i);
    if (fence.open || c === 96 || c === 126) {
      if (fence.line(text)) {
        kind[n] = LINE_FENCE;
        continue;
      }
    }
    if (c === 58) {
      const header = parsePillLine(text);
      if (header) {
        open = pillBlockAt(header, n, lineFrom, text.length);
        pills.push(open);
        kind[n] = LINE_PILL_HEADER;
        pillIndex[n] = pills.length - 1;
        continue;
      }
    }
    if (c === 35 && i <= 3) heading[n] = headingLevelOf(text);
  }
  const s = { heading, kind, pillIndex, pills, starts };
  cache.set(doc, s);
  return s;
}

/** The number of the line that starts at `from`, or 0 when no line starts there. */
export function lineStartingAt(doc: Text, s: Structure, from: number): number {
  if (from < 0 || from > doc.length) return 0;
  const starts = s.starts;
  if (!starts) {
    const line = doc.lineAt(from);
    return line.from === from ? line.number : 0;
  }
  let lo = 1;
  let hi = starts.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const f = starts[mid];
    if (f === from) return mid;
    if (f < from) lo = mid + 1;
    else hi = mid - 1;
  }
  return 0;
}

/** Where line `n` starts (from the line starts a whole reading keeps, else by lookup). */
export function lineStartOf(doc: Text, s: Structure, n: number): number {
  return s.starts ? s.starts[n] : doc.line(n).from;
}

/** `headingLevels`: line number → heading level. */
export function headingLevels(state: EditorState): Map<number, number> {
  const { heading } = structureOf(state.doc);
  const out = new Map<number, number>();
  for (let n = 1; n < heading.length; n++) if (heading[n]) out.set(n, heading[n]);
  return out;
}

/** The pill a line belongs to (header or body), or null. */
export function pillAtLine(state: EditorState, lineNumber: number): PillBlock | null {
  const s = structureOf(state.doc);
  const i = s.pillIndex[lineNumber] ?? -1;
  return i >= 0 ? s.pills[i] : null;
}

export function pillsOf(state: EditorState): PillBlock[] {
  return structureOf(state.doc).pills;
}

export function isFenceLine(state: EditorState, lineNumber: number): boolean {
  return structureOf(state.doc).kind[lineNumber] === LINE_FENCE;
}

/** Fenced or indented code at a position, as the Markdown parser sees it. */
export function inParsedCode(state: EditorState, pos: number, parse = true): boolean {
  // Without `parse`, the tree as far as it is parsed (the fold gutter asks for every visible line at each keystroke).
  const tree = (parse ? ensureSyntaxTree(state, Math.min(state.doc.length, pos + 1), 25) : null) ?? syntaxTree(state);
  for (let node: ReturnType<typeof tree.resolveInner> | null = tree.resolveInner(pos, 1); node; node = node.parent) {
    if (node.name === "FencedCode" || node.name === "CodeBlock") return true;
  }
  return false;
}

/** A line in code: by the line rule of fences, or as the parser sees it (indented code too). */
export function isCodeLine(state: EditorState, lineNumber: number): boolean {
  if (isFenceLine(state, lineNumber)) return true;
  if (structureOf(state.doc).kind[lineNumber] !== LINE_PLAIN) return false;
  const line = state.doc.line(lineNumber);
  return inParsedCode(state, line.from);
}
