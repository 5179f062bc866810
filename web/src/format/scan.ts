/**
 * The link scanner: every place in a note where a link target is written, in document order.
 *
 * - `scanLinks(text)` → `LinkTargetEntry[]`: destinations of Markdown links, images, reference
 *   definitions and autolinks of the body (as the note's Markdown reader sees them, pill bodies read with
 *   their prefix removed), sources of sized image tags, destinations of file links (found by their
 *   pattern, also inside code), and last the destinations of the attachment rows.
 * - `scanLinksCached(doc)`: the same list, computed once per editor document object.
 *
 * Speed: the reader is slow next to a line scan, so the body is cut at lines where the reader's block
 * state is known to start afresh, and only the pieces that can hold a link at all are read. Where the
 * cut cannot be proven (a fence or HTML block that may sit inside a list), the rest is read as one piece.
 */

import type { SyntaxNode, Tree } from "@lezer/common";
import { findFileLinks, parseAttachmentsSection } from "./attachments";
import { FenceTracker } from "./fences";
import { inlineHtmlParser, noteMarkdownParser } from "./markdown";
import { parsePillLine, pillBodyPrefix } from "./pills";
import { EMPTY_COMMENT, SIZED_IMAGE_SRC_OFFSET, SIZED_IMAGE_START, parseSizedImage } from "./images";

export interface Range {
  from: number;
  to: number;
}

export interface LinkTargetEntry {
  /** The destination's text (angle brackets included). */
  from: number;
  to: number;
  /** An autolink in angle brackets or a bare web or e-mail address in running text. */
  autolink: boolean;
  /** The whole Markdown link holding the destination, "[" to ")". */
  link?: Range;
  image?: Range & { alt: string; title?: string; width?: number };
  /** Set for file links. */
  attachment?: { label: string; destination: string };
}

/**
 * A stretch of the body as the Markdown reader sees it: pill body lines without their prefix and pill
 * headers without their indent. `map` takes an offset of `text` back to the note.
 */
interface ReadingCopy {
  text: string;
  map: (offset: number) => number;
}

/** Which lines lose characters in the reading copy: line start → characters removed. */
type Removals = Map<number, number>;

function readingCopy(body: string, range: Range, removals: Removals, removedStarts: number[]): ReadingCopy {
  let i = lowerBound(removedStarts, range.from);
  if (i >= removedStarts.length || removedStarts[i] >= range.to) {
    return { text: body.slice(range.from, range.to), map: (o) => range.from + o };
  }
  // Offsets shift only at lines that lose something, so one entry per such line is enough.
  const copyStarts = [0];
  const shifts = [0];
  const parts: string[] = [];
  let kept = range.from;
  let removed = 0;
  for (; i < removedStarts.length && removedStarts[i] < range.to; i++) {
    const line = removedStarts[i];
    const count = removals.get(line) ?? 0;
    parts.push(body.slice(kept, line));
    kept = line + count;
    removed += count;
    copyStarts.push(line - range.from - removed + count);
    shifts.push(removed);
  }
  parts.push(body.slice(kept, range.to));
  return {
    text: parts.join(""),
    map: (o) => {
      let lo = 0;
      let hi = copyStarts.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (copyStarts[mid] <= o) lo = mid;
        else hi = mid - 1;
      }
      return range.from + o + shifts[lo];
    },
  };
}

function lowerBound(sorted: readonly number[], value: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid] < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * Which lines of the body lose characters in the reading copy: a line that begins with the body prefix
 * of the pill being read loses that prefix; otherwise the pill ends, and outside a fence a pill header
 * loses its indent and starts a new pill.
 */
class PillReader {
  private prefix: string | null = null;
  private nextMarker: number;
  private readonly fence = new FenceTracker();

  constructor(private readonly body: string) {
    this.nextMarker = body.indexOf(":::pill");
  }

  get any(): boolean {
    return this.nextMarker >= 0 || this.prefix !== null;
  }

  /** Characters the line `body[from, to)` loses. */
  line(from: number, to: number): number {
    const body = this.body;
    if (this.prefix !== null && body.startsWith(this.prefix, from)) return this.prefix.length;
    this.prefix = null;
    if (this.nextMarker >= 0 && this.nextMarker < from) this.nextMarker = body.indexOf(":::pill", from);
    if (this.fence.lineIn(body, from, to) || this.nextMarker < 0 || this.nextMarker >= to) return 0;
    const header = parsePillLine(body.slice(from, to));
    if (!header) return 0;
    this.prefix = pillBodyPrefix(header.indent);
    return header.indent.length;
  }
}

// Pieces of text that every link destination, autolink or HTML tag holds somewhere on its lines.
const LINK_HINTS = ["](", "]:", "<", "@", "www.", "://"];
// Tried at a line start (sticky, so that no line is copied to look at it).
const CONTAINERS = String.raw`[ \t>]*(?:(?:[-*+]|[0-9]{1,9}[.)])[ \t]+[ \t>]*)*`;
const FENCE_ANYWHERE = new RegExp(CONTAINERS + "(?:`{3,}|~{3,})", "y");
const HTML_ANYWHERE = new RegExp(CONTAINERS + "<", "y");
const HTML_SPANNING_BLANKS = new RegExp(CONTAINERS + String.raw`<(?:!|\?|(?:script|pre|style|textarea)(?:[\s>]|$))`, "iym");
const INTERRUPTING_START = /(?:#{1,6}(?:[ \t]|$)|[-*+][ \t]+\S)/my;
const HEADING = /#{1,6}(?:[ \t]|$)/my;

function startsWith(re: RegExp, text: string, at: number): boolean {
  re.lastIndex = at;
  return re.test(text);
}

/** A range of the body to read; `plainStarts` when every line starts at column 0 with no quote, "~" or "<". */
export interface Piece extends Range {
  plainStarts: boolean;
}

/** Where each of a few needles next occurs, found lazily as the positions asked about grow. */
class NextNeedle {
  private readonly next: number[];

  constructor(
    private readonly text: string,
    private readonly needles: readonly string[],
  ) {
    this.next = needles.map(() => -2);
  }

  /** Whether some needle starts in [from, to). */
  within(from: number, to: number): boolean {
    for (let k = 0; k < this.needles.length; k++) {
      let at = this.next[k];
      if (at === -1) continue;
      if (at < from) at = this.next[k] = this.text.indexOf(this.needles[k], from);
      if (at >= 0 && at < to) return true;
    }
    return false;
  }
}

/** Skips blanks, ">" and list markers ("-", "*", "+", "1." or "1)" followed by a blank) from `at`. */
function afterMarkers(text: string, at: number, to: number): number {
  for (;;) {
    const c = text.charCodeAt(at);
    if (at >= to) return to;
    if (c === 32 || c === 9 || c === 62) {
      at++;
      continue;
    }
    let end = at;
    if (c === 45 || c === 42 || c === 43) end = at + 1;
    else {
      while (end < to && end - at < 9 && text.charCodeAt(end) >= 48 && text.charCodeAt(end) <= 57) end++;
      if (end === at || (text.charCodeAt(end) !== 46 && text.charCodeAt(end) !== 41)) return at;
      end++;
    }
    const next = text.charCodeAt(end);
    if (end < to && next !== 32 && next !== 9) return at;
    if (end >= to) return at;
    at = end;
  }
}

function isWordStart(c: number): boolean {
  return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || c >= 128 || c === 58 || c === 40 || c === 91 || c === 33;
}

/**
 * Ranges of the body to read, each starting where the reader starts afresh and holding a link hint.
 * Lines are judged as they stand in the reading copy. A cut is made before a line at column 0 that
 * follows a blank line, before a heading or non-empty bullet item at column 0 (both break whatever came
 * before), and after a heading at column 0; never inside a fence or a possible HTML block. A fence or
 * HTML block that may belong to a list item or a quote ends cutting for the rest of the text.
 */
export function readingPieces(body: string, removals: Removals = new Map()): Piece[] {
  const hints = new NextNeedle(body, LINK_HINTS);
  const pills = new PillReader(body);
  if (!hints.within(0, body.length) && !pills.any) return [];
  const pieces: Piece[] = [];
  let pieceFrom = 0;
  let plainStarts = true;
  const cut = (at: number) => {
    if (hints.within(pieceFrom, at - 1)) pieces.push({ from: pieceFrom, to: at - 1, plainStarts });
    pieceFrom = at;
    plainStarts = true;
  };
  const fence = new FenceTracker();
  let htmlUntilBlank = false;
  let sure = true;
  let prevBlank = false;
  let prevHeading = false;
  for (let lineFrom = 0; lineFrom <= body.length; ) {
    let to = body.indexOf("\n", lineFrom);
    if (to < 0) to = body.length;
    const removed = pills.any ? pills.line(lineFrom, to) : 0;
    if (removed > 0) removals.set(lineFrom, removed);
    if (sure) {
      const from = lineFrom + removed;
      let first = from;
      while (first < to && (body.charCodeAt(first) === 32 || body.charCodeAt(first) === 9)) first++;
      const blank = first === to;
      const col0 = first === from && !blank;
      const c = body.charCodeAt(first);
      // Most lines begin with a letter: no fence, HTML block or interrupting start needs a closer look.
      const plain = blank || isWordStart(c);
      // The first character after any quote and list markers: only "`", "~" and "<" can begin a fence
      // or an HTML block there.
      const inner = plain ? c : body.charCodeAt(afterMarkers(body, first, to));
      const mayOpen = inner === 96 || inner === 126 || inner === 60;
      if (lineFrom > 0 && !fence.open && !htmlUntilBlank) {
        if ((prevBlank && col0) || prevHeading || (col0 && !plain && startsWith(INTERRUPTING_START, body, from))) {
          cut(lineFrom);
        }
      }
      if (!blank && (!col0 || c === 62 || c === 126 || c === 60)) plainStarts = false;
      prevHeading = false;
      if (fence.open) {
        fence.lineIn(body, from, to);
      } else if (blank) {
        htmlUntilBlank = false;
      } else if (mayOpen && startsWith(FENCE_ANYWHERE, body, from)) {
        // A fence at column 0 outside an HTML block is at the top level, so its end is known.
        if (htmlUntilBlank || !col0 || !fence.line(body.slice(from, to))) sure = false;
      } else if (mayOpen && startsWith(HTML_ANYWHERE, body, from)) {
        if (startsWith(HTML_SPANNING_BLANKS, body, from)) sure = false;
        else htmlUntilBlank = true;
      } else if (!htmlUntilBlank && col0 && c === 35) {
        prevHeading = startsWith(HEADING, body, from);
      }
      prevBlank = blank;
      if (!sure) plainStarts = false;
    } else if (!pills.any) {
      break;
    }
    lineFrom = to + 1;
  }
  cut(body.length + 1);
  return pieces;
}

// Plain pieces: lines at column 0 holding only simple links, images, file links, task markers and
// inline sized tags. Their entries are the same as the reader's and are read off directly.
const NOT_PLAIN = ["`", "\\", "|", "]:", "www.", "://", "@"];
const SIMPLE_LINK = /\[([^[\]\n]*)\]\(([^\s()<>[\]\\"'`]+)(?: "([^"\n]*)")?\)/y;
// Brackets that hold no destination: a task marker, and the check of a pill header (a link with no
// destination to the reader).
const TASK_MARKER = /[-*+] \[[ xX]\] /y;
const PILL_MARKER = /:::pill[ \t]+\[[ xX]\]/y;
const INLINE_SIZED_TAG =
  /<img src="([^"\n]+)" width="([1-9][0-9]*)"(?: alt="([^"\n]*)")?(?: title="([^"\n]*)")?>(<!---->)?/y;
const ONLY_MARKERS = /^(?:[ \t]|[-*+#]|[0-9]{1,9}[.)]|\[[ xX]\])*$/;

function stickyMatch(re: RegExp, text: string, at: number): RegExpExecArray | null {
  re.lastIndex = at;
  return re.exec(text);
}

/** The "[" at `at` is a task marker or a pill check rather than a link. */
function isMarkerBracket(text: string, at: number): boolean {
  const lineStart = text.lastIndexOf("\n", at - 1) + 1;
  if (at === lineStart + 2) return stickyMatch(TASK_MARKER, text, lineStart) !== null;
  if (!text.startsWith(":::pill", lineStart)) return false;
  const m = stickyMatch(PILL_MARKER, text, lineStart);
  if (!m || lineStart + m[0].length !== at + 3) return false;
  const after = text.charCodeAt(at + 3);
  return Number.isNaN(after) || after === 32 || after === 9 || after === 10;
}

function sizedTagAt(text: string, at: number, v: Visit, found: LinkTargetEntry[]): number {
  const m = stickyMatch(INLINE_SIZED_TAG, text, at);
  if (!m || !Number.isSafeInteger(Number(m[2]))) return -1;
  // At the start of a line (list markers aside) the tag may open an HTML block.
  if (ONLY_MARKERS.test(text.slice(text.lastIndexOf("\n", at - 1) + 1, at))) return -1;
  const srcFrom = at + SIZED_IMAGE_SRC_OFFSET;
  const image: NonNullable<LinkTargetEntry["image"]> = {
    from: v.map(at),
    to: v.map(at + m[0].length),
    alt: m[3] ?? "",
    width: Number(m[2]),
  };
  if (m[4] !== undefined) image.title = m[4];
  found.push({ from: v.map(srcFrom), to: v.map(srcFrom + m[1].length), autolink: false, image });
  return at + m[0].length;
}

function plainPieceEntries(piece: Piece, notPlain: NextNeedle, v: Visit): boolean {
  if (!piece.plainStarts || notPlain.within(piece.from, piece.to)) return false;
  const text = v.copy;
  const found: LinkTargetEntry[] = [];
  // Every "<" must open a sized tag, every "[" a link, an image or a marker, and every "]" close one.
  for (let at = text.indexOf("<"); at >= 0; ) {
    const end = sizedTagAt(text, at, v, found);
    if (end < 0) return false;
    at = text.indexOf("<", end);
  }
  let closed = 0;
  for (let at = text.indexOf("["); at >= 0; ) {
    const m = stickyMatch(SIMPLE_LINK, text, at);
    if (!m) {
      if (!isMarkerBracket(text, at)) return false;
      closed++;
      at = text.indexOf("[", at + 1);
      continue;
    }
    closed++;
    const image = text.charCodeAt(at - 1) === 33;
    const from = image ? at - 1 : at;
    const end = at + m[0].length;
    at = text.indexOf("[", end);
    const destFrom = from + (image ? 1 : 0) + m[1].length + 3;
    if (v.skip.has(v.map(destFrom))) continue;
    const entry: LinkTargetEntry = { from: v.map(destFrom), to: v.map(destFrom + m[2].length), autolink: false };
    const range = { from: v.map(from), to: v.map(end) };
    if (!image) {
      entry.link = range;
    } else {
      entry.image = { ...range, alt: m[1] };
      if (m[3] !== undefined) entry.image.title = m[3];
    }
    found.push(entry);
  }
  let closers = 0;
  for (let at = text.indexOf("]"); at >= 0; at = text.indexOf("]", at + 1)) closers++;
  if (closers !== closed) return false;
  found.sort((a, b) => a.from - b.from);
  for (const entry of found) v.out.push(entry);
  return true;
}

/**
 * Whether a URL node is the destination of its link or image. A bare address inside the label is also a
 * child of the link, but it is running text: taking it for the destination would let a rewrite change
 * the label.
 */
function isDestination(node: SyntaxNode, copy: string, offset: number): boolean {
  const before = node.prevSibling;
  return before !== null && before.name === "LinkMark" && copy.charCodeAt(before.from + offset) === 40;
}

interface Visit {
  /** The reading copy of the piece being read; tree offsets are offsets of this text. */
  copy: string;
  map: (offset: number) => number;
  skip: Set<number>;
  out: LinkTargetEntry[];
}

function visitTree(tree: Tree, offset: number, v: Visit): void {
  const cursor = tree.cursor();
  do {
    const name = cursor.type.name;
    if (name === "URL") {
      urlEntry(cursor.node, offset, v);
    } else if (name === "HTMLTag") {
      sizedTagEntry(cursor.from + offset, cursor.to + offset, v);
    } else if (name === "HTMLBlock") {
      const from = cursor.from + offset;
      const block = v.copy.slice(from, cursor.to + offset);
      if (SIZED_IMAGE_START.test(block)) visitTree(inlineHtmlParser.parse(block), from, v);
    }
  } while (cursor.next());
}

function urlEntry(node: SyntaxNode, offset: number, v: Visit): void {
  const from = v.map(node.from + offset);
  if (v.skip.has(from)) return;
  const entry: LinkTargetEntry = { from, to: v.map(node.to + offset), autolink: false };
  const parent = node.parent;
  const parentName = parent?.name ?? "";
  if (parent && (parentName === "Link" || parentName === "Image") && isDestination(node, v.copy, offset)) {
    const range = { from: v.map(parent.from + offset), to: v.map(parent.to + offset) };
    if (parentName === "Link") {
      entry.link = range;
    } else {
      const close = parent.getChildren("LinkMark").find((m) => v.copy.charCodeAt(m.from + offset) === 93);
      const image: LinkTargetEntry["image"] = {
        ...range,
        alt: v.copy.slice(parent.from + offset + 2, (close?.from ?? parent.from + 2) + offset),
      };
      const title = parent.getChild("LinkTitle");
      if (title) image.title = v.copy.slice(title.from + offset + 1, title.to + offset - 1);
      entry.image = image;
    }
  } else if (parentName !== "LinkReference") {
    entry.autolink = true;
  }
  v.out.push(entry);
}

function sizedTagEntry(from: number, to: number, v: Visit): void {
  const image = parseSizedImage(v.copy.slice(from, to));
  if (!image) return;
  const end = v.copy.startsWith(EMPTY_COMMENT, to) ? to + EMPTY_COMMENT.length : to;
  const srcFrom = from + SIZED_IMAGE_SRC_OFFSET;
  const entry: LinkTargetEntry = {
    from: v.map(srcFrom),
    to: v.map(srcFrom + image.src.length),
    autolink: false,
    image: { from: v.map(from), to: v.map(end), alt: image.alt, width: image.width },
  };
  if (image.title !== undefined) entry.image!.title = image.title;
  v.out.push(entry);
}

/** Reads the pieces that may hold links (or, with `whole`, the entire body at once). */
export function scanLinksWith(text: string, whole: boolean, memo?: ScanMemo): LinkTargetEntry[] {
  const section = parseAttachmentsSection(text);
  const body = section ? text.slice(0, section.from) : text;
  const fileLinks = findFileLinks(body);
  const skip = new Set(fileLinks.map((l) => l.from));
  const entries: LinkTargetEntry[] = [];
  const removals: Removals = new Map();
  const pieces = readingPieces(body, removals);
  const removedStarts = [...removals.keys()];
  const skipStarts = memo ? [...skip].sort((a, b) => a - b) : [];
  const notPlain = new NextNeedle(body, NOT_PLAIN);
  const visit = (range: Range): Visit => {
    const copy = readingCopy(body, range, removals, removedStarts);
    return { copy: copy.text, map: copy.map, skip, out: entries };
  };
  // With a memo, a stretch whose text, removals and skipped starts are as in the last scan takes
  // its entries from there instead of being read again.
  const remembered = (range: Range, tag: string, compute: () => LinkTargetEntry[] | null): LinkTargetEntry[] | null => {
    if (!memo) return compute();
    const key = memoKey(body, range, tag, removedStarts, removals, skipStarts);
    let found = memo.next.get(key) ?? memo.prev.get(key);
    if (found === undefined) {
      const got = compute();
      found = got === null ? null : got.map((e) => shiftEntry(e, -range.from));
    }
    memo.next.set(key, found);
    return found === null ? null : found.map((e) => shiftEntry(e, range.from));
  };
  const read = (range: Range) => {
    const got = remembered(range, "r", () => {
      const v = visit(range);
      v.out = [];
      visitTree(noteMarkdownParser.parse(v.copy), 0, v);
      return v.out;
    });
    entries.push(...got!);
  };
  const plain = (piece: Piece): boolean => {
    const got = remembered(piece, piece.plainStarts ? "p" : "q", () => {
      const v = visit(piece);
      v.out = [];
      return plainPieceEntries(piece, notPlain, v) ? v.out : null;
    });
    if (got === null) return false;
    entries.push(...got);
    return true;
  };
  if (whole) {
    read({ from: 0, to: body.length });
  } else {
    // Pieces the fast reading cannot take are read by the Markdown reader, neighbours together.
    let run: Range | null = null;
    for (const piece of pieces) {
      // With a memo each piece is read on its own, so that an edit reads only its own piece again.
      if (run !== null && (memo || run.to + 1 !== piece.from)) {
        read(run);
        run = null;
      }
      if (run === null && plain(piece)) continue;
      if (run === null) run = { from: piece.from, to: piece.to };
      else run.to = piece.to;
    }
    if (run !== null) read(run);
  }
  if (fileLinks.length > 0) {
    for (const l of fileLinks) {
      entries.push({
        from: l.from,
        to: l.to,
        autolink: false,
        link: l.link,
        attachment: { label: l.label, destination: l.destination },
      });
    }
    entries.sort((a, b) => a.from - b.from);
  }
  for (const row of section?.rows ?? []) entries.push({ from: row.targetFrom, to: row.targetTo, autolink: false });
  return entries;
}

export function scanLinks(text: string): LinkTargetEntry[] {
  return scanLinksWith(text, false);
}

/** Entries of stretches of the last scan, by their text and what else decides them, relative to their start. */
export interface ScanMemo {
  prev: Map<string, LinkTargetEntry[] | null>;
  next: Map<string, LinkTargetEntry[] | null>;
}

/**
 * The scan of `text` given the memo of the scan before it: only stretches that changed are read
 * again, and the result equals `scanLinks(text)`. Returns the entries and the memo for the next scan.
 */
export function scanLinksIncremental(text: string, prev: ScanMemo | null): { entries: LinkTargetEntry[]; memo: ScanMemo } {
  const memo: ScanMemo = { prev: prev?.next ?? new Map(), next: new Map() };
  const entries = scanLinksWith(text, false, memo);
  memo.prev = new Map();
  return { entries, memo };
}

function memoKey(body: string, range: Range, tag: string, removedStarts: readonly number[], removals: Removals, skipStarts: readonly number[]): string {
  const parts = [tag];
  for (let i = lowerBound(removedStarts, range.from); i < removedStarts.length && removedStarts[i] < range.to; i++) {
    parts.push(`${removedStarts[i] - range.from}:${removals.get(removedStarts[i])}`);
  }
  parts.push("|");
  for (let i = lowerBound(skipStarts, range.from); i < skipStarts.length && skipStarts[i] <= range.to; i++) parts.push(String(skipStarts[i] - range.from));
  parts.push("|", body.slice(range.from, range.to));
  return parts.join(",");
}

function shiftRange<T extends Range>(r: T, d: number): T {
  return { ...r, from: r.from + d, to: r.to + d };
}

function shiftEntry(e: LinkTargetEntry, d: number): LinkTargetEntry {
  const out: LinkTargetEntry = { ...e, from: e.from + d, to: e.to + d };
  if (e.link) out.link = shiftRange(e.link, d);
  if (e.image) out.image = shiftRange(e.image, d);
  return out;
}

const cache = new WeakMap<object, LinkTargetEntry[]>();

/** `doc` is an editor document (anything whose `toString()` is the note text); results live as long as it. */
export function scanLinksCached(doc: { toString(): string }): LinkTargetEntry[] {
  let entries = cache.get(doc);
  if (!entries) {
    entries = scanLinks(doc.toString());
    cache.set(doc, entries);
  }
  return entries;
}
