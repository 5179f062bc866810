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

/** Maps offsets of the reading copy back to the note. */
class OffsetMap {
  private readonly copyStarts: number[] = [];
  private readonly shifts: number[] = [];

  add(copyStart: number, shift: number): void {
    this.copyStarts.push(copyStart);
    this.shifts.push(shift);
  }

  map(offset: number): number {
    const starts = this.copyStarts;
    let lo = 0;
    let hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= offset) lo = mid;
      else hi = mid - 1;
    }
    return offset + (this.shifts[lo] ?? 0);
  }
}

/** The body with pill prefixes taken off, so that pill bodies read as Markdown of their own. */
function readingCopy(body: string): { copy: string; map: OffsetMap | null } {
  if (!body.includes(":::pill")) return { copy: body, map: null };
  const map = new OffsetMap();
  const out: string[] = [];
  const fence = new FenceTracker();
  let prefix: string | null = null;
  let from = 0;
  let copyFrom = 0;
  for (const line of body.split("\n")) {
    let removed = 0;
    if (prefix !== null && line.startsWith(prefix)) {
      removed = prefix.length;
    } else {
      prefix = null;
      if (!fence.line(line)) {
        const header = parsePillLine(line);
        if (header) {
          removed = header.indent.length;
          prefix = pillBodyPrefix(header.indent);
        }
      }
    }
    map.add(copyFrom, from + removed - copyFrom);
    const kept = removed > 0 ? line.slice(removed) : line;
    out.push(kept);
    from += line.length + 1;
    copyFrom += kept.length + 1;
  }
  return { copy: out.join("\n"), map };
}

// Pieces of text that every link destination, autolink or HTML tag holds somewhere on its lines.
const LINK_HINT = /\]\(|\]:|<|@|www\.|:\/\//g;
const FENCE_ANYWHERE = /^[ \t>]*(?:(?:[-*+]|[0-9]{1,9}[.)])[ \t]+[ \t>]*)*(?:`{3,}|~{3,})/;
const HTML_ANYWHERE = /^[ \t>]*(?:(?:[-*+]|[0-9]{1,9}[.)])[ \t]+[ \t>]*)*</;
const HTML_SPANNING_BLANKS = /^[ \t>]*(?:(?:[-*+]|[0-9]{1,9}[.)])[ \t]+[ \t>]*)*<(?:!|\?|(?:script|pre|style|textarea)(?:[\s>]|$))/i;
const INTERRUPTING_START = /^(?:#{1,6}(?:[ \t]|$)|[-*+][ \t]+\S)/;
const HEADING = /^#{1,6}(?:[ \t]|$)/;

function isWordStart(c: number): boolean {
  return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || c >= 128 || c === 58 || c === 40 || c === 91 || c === 33;
}

/**
 * Ranges of the copy to read, each starting where the reader starts afresh and holding a link hint.
 * A cut is made before a line at column 0 that follows a blank line, before a heading or non-empty
 * bullet item at column 0 (both break whatever came before), and after a heading at column 0; never
 * inside a fence or a possible HTML block. A fence or HTML block that may belong to a list item or a
 * quote ends cutting for the rest of the text.
 */
export function readingPieces(copy: string): Range[] {
  const hints: number[] = [];
  for (const m of copy.matchAll(LINK_HINT)) hints.push(m.index);
  if (hints.length === 0) return [];
  const cuts: number[] = [0];
  const fence = new FenceTracker();
  let htmlUntilBlank = false;
  let sure = true;
  let prevBlank = false;
  let prevHeading = false;
  let from = 0;
  while (from <= copy.length && sure) {
    let to = copy.indexOf("\n", from);
    if (to < 0) to = copy.length;
    let first = from;
    while (first < to && (copy.charCodeAt(first) === 32 || copy.charCodeAt(first) === 9)) first++;
    const blank = first === to;
    const col0 = first === from && !blank;
    const c = copy.charCodeAt(first);
    // Most lines begin with a letter: no fence, HTML block or interrupting start needs a closer look.
    const plain = blank || isWordStart(c);
    const line = plain && !fence.open ? "" : copy.slice(from, to);
    if (from > 0 && !fence.open && !htmlUntilBlank) {
      if ((prevBlank && col0) || prevHeading || (col0 && !plain && INTERRUPTING_START.test(line))) cuts.push(from);
    }
    prevHeading = false;
    if (fence.open) {
      fence.line(line);
    } else if (blank) {
      htmlUntilBlank = false;
    } else if (!plain && FENCE_ANYWHERE.test(line)) {
      // A fence at column 0 outside an HTML block is at the top level, so its end is known.
      if (htmlUntilBlank || !col0 || !fence.line(line)) sure = false;
    } else if (!plain && HTML_ANYWHERE.test(line)) {
      if (HTML_SPANNING_BLANKS.test(line)) sure = false;
      else htmlUntilBlank = true;
    } else if (!htmlUntilBlank && col0 && c === 35) {
      prevHeading = HEADING.test(line);
    }
    prevBlank = blank;
    from = to + 1;
  }
  cuts.push(copy.length + 1);

  const pieces: Range[] = [];
  let h = 0;
  for (let i = 0; i + 1 < cuts.length && h < hints.length; i++) {
    const start = cuts[i];
    const end = cuts[i + 1] - 1;
    if (hints[h] >= end) continue;
    while (h < hints.length && hints[h] < end) h++;
    pieces.push({ from: start, to: end });
  }
  return pieces;
}

// Plain pieces: lines at column 0 holding only simple links, images, file links, task markers and
// inline sized tags. Their entries are the same as the reader's and are read off directly.
const NOT_PLAIN = /[`\\|]|\]:|www\.|:\/\/|@|^[ \t]+\S|^[>~<]/m;
const SIMPLE_LINK = /(!?)\[([^[\]\n]*)\]\(([^\s()<>[\]\\"'`]+)(?: "([^"\n]*)")?\)/g;
const TASK_MARKER = /^[-*+] \[[ xX]\] /gm;
const INLINE_SIZED_TAG =
  /<img src="([^"\n]+)" width="([1-9][0-9]*)"(?: alt="([^"\n]*)")?(?: title="([^"\n]*)")?>(<!---->)?/g;
const ONLY_MARKERS = /^(?:[ \t]|[-*+#]|[0-9]{1,9}[.)]|\[[ xX]\])*$/;

function plainPieceEntries(piece: Range, v: Visit): boolean {
  const text = v.copy.slice(piece.from, piece.to);
  if (NOT_PLAIN.test(text)) return false;
  const found: LinkTargetEntry[] = [];
  let brackets = 0;
  if (text.includes("<")) {
    let tags = 0;
    for (const m of text.matchAll(INLINE_SIZED_TAG)) {
      const lineStart = text.lastIndexOf("\n", m.index) + 1;
      if (ONLY_MARKERS.test(text.slice(lineStart, m.index))) return false;
      if (!Number.isSafeInteger(Number(m[2]))) return false;
      tags += m[5] ? 2 : 1;
      const from = piece.from + m.index;
      const srcFrom = from + SIZED_IMAGE_SRC_OFFSET;
      const image: NonNullable<LinkTargetEntry["image"]> = {
        from: v.map(from),
        to: v.map(from + m[0].length),
        alt: m[3] ?? "",
        width: Number(m[2]),
      };
      if (m[4] !== undefined) image.title = m[4];
      found.push({ from: v.map(srcFrom), to: v.map(srcFrom + m[1].length), autolink: false, image });
    }
    let angles = 0;
    for (let i = text.indexOf("<"); i >= 0; i = text.indexOf("<", i + 1)) angles++;
    if (angles !== tags) return false;
  }
  brackets += 2 * (text.match(TASK_MARKER)?.length ?? 0);
  for (const m of text.matchAll(SIMPLE_LINK)) {
    brackets += 2;
    const from = piece.from + m.index;
    const destFrom = from + m[1].length + m[2].length + 3;
    const destTo = destFrom + m[3].length;
    if (v.skip.has(v.map(destFrom))) continue;
    const entry: LinkTargetEntry = { from: v.map(destFrom), to: v.map(destTo), autolink: false };
    const range = { from: v.map(from), to: v.map(from + m[0].length) };
    if (m[1] === "") {
      entry.link = range;
    } else {
      entry.image = { ...range, alt: m[2] };
      if (m[4] !== undefined) entry.image.title = m[4];
    }
    found.push(entry);
  }
  let all = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 91 || c === 93) all++;
  }
  if (all !== brackets) return false;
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

/** Reads the pieces that may hold links (or, with `whole`, the entire copy at once). */
export function scanLinksWith(text: string, whole: boolean): LinkTargetEntry[] {
  const section = parseAttachmentsSection(text);
  const body = section ? text.slice(0, section.from) : text;
  const fileLinks = findFileLinks(body);
  const { copy, map } = readingCopy(body);
  const v: Visit = {
    copy,
    map: map ? (o) => map.map(o) : (o) => o,
    skip: new Set(fileLinks.map((l) => l.from)),
    out: [],
  };
  if (whole) {
    visitTree(noteMarkdownParser.parse(copy), 0, v);
  } else {
    // Pieces the fast reading cannot take are read by the Markdown reader, neighbours together.
    let run: Range | null = null;
    const flush = () => {
      if (run) visitTree(noteMarkdownParser.parse(copy.slice(run.from, run.to)), run.from, v);
      run = null;
    };
    for (const piece of readingPieces(copy)) {
      if (run !== null && (run as Range).to + 1 !== piece.from) flush();
      if (run === null && plainPieceEntries(piece, v)) continue;
      if (run === null) run = { ...piece };
      else (run as Range).to = piece.to;
    }
    flush();
  }
  const entries = v.out;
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
