// Turns a note's Markdown into the board's rich-text document tree.
//
// Blocks: code fences, pills (as capsules), headings, quotes, task lists, bullet and
// ordered lists, paragraphs. Inside a pill body only task lists and paragraphs exist.
// Inline: code, bold, strike, italic and links; a text node carries at most one mark.

import { parsePillLine, pillBodyPrefix } from "../format/pills";

export interface RichMark {
  type: "code" | "bold" | "strike" | "italic" | "link";
  attrs?: { href: string };
}

export interface RichNode {
  type: string;
  attrs?: Record<string, unknown>;
  content?: RichNode[];
  text?: string;
  marks?: RichMark[];
}

const FENCE = /^\s*```/;
const HEADING = /^(#{1,6})\s+(.*)$/;
const QUOTE = /^\s*>/;
const TASK = /^\s*[-*+]\s+\[([ xX])\]\s+(.*)$/;
const BULLET = /^\s*[-*+]\s+(.*)$/;
const ORDERED = /^\s*\d+\.\s+(.*)$/;
const BLANK = /^\s*$/;

const INLINE: { re: RegExp; mark: RichMark["type"] }[] = [
  { re: /`([^`]+)`/y, mark: "code" },
  { re: /\*\*([^*]+)\*\*/y, mark: "bold" },
  { re: /__([^_]+)__/y, mark: "bold" },
  { re: /~~([^~]+)~~/y, mark: "strike" },
  { re: /\*([^*\n]+)\*/y, mark: "italic" },
  { re: /_([^_\n]+)_/y, mark: "italic" },
  { re: /\[([^\]]+)\]\(([^)\s]+)\)/y, mark: "link" },
];

export function inlineNodes(text: string): RichNode[] {
  if (text === "") return [{ type: "text", text: " " }];
  const out: RichNode[] = [];
  let plain = "";
  let i = 0;
  outer: while (i < text.length) {
    for (const { re, mark } of INLINE) {
      re.lastIndex = i;
      const m = re.exec(text);
      if (!m) continue;
      if (plain) out.push({ type: "text", text: plain });
      plain = "";
      out.push({
        type: "text",
        text: m[1],
        marks: [mark === "link" ? { type: "link", attrs: { href: m[2] } } : { type: mark }],
      });
      i = re.lastIndex;
      continue outer;
    }
    plain += text[i];
    i += 1;
  }
  if (plain) out.push({ type: "text", text: plain });
  return out;
}

function paragraph(text: string): RichNode {
  return BLANK.test(text) ? { type: "paragraph", content: [] } : { type: "paragraph", content: inlineNodes(text) };
}

const emptyParagraph = (): RichNode => ({ type: "paragraph", content: [] });

/** Whether a line starts one of the blocks a paragraph stops at (tasks everywhere, the rest in normal mode). */
function startsBlock(line: string, pillMode: boolean): boolean {
  if (TASK.test(line)) return true;
  if (pillMode) return false;
  return (
    FENCE.test(line) || parsePillLine(line) !== null || HEADING.test(line) || QUOTE.test(line) ||
    BULLET.test(line) || ORDERED.test(line)
  );
}

export function parseBlocks(lines: string[], pillMode: boolean): RichNode[] {
  const blocks: RichNode[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (BLANK.test(line)) {
      i += 1;
      continue;
    }
    if (!pillMode && FENCE.test(line)) {
      const language = line.replace(FENCE, "").trim();
      const body: string[] = [];
      i += 1;
      while (i < lines.length && !FENCE.test(lines[i])) body.push(lines[i++]);
      i += 1; // the closing fence, when there is one
      const text = body.join("\n");
      blocks.push({
        type: "codeBlock",
        attrs: language ? { language } : {},
        content: [{ type: "text", text: text === "" ? " " : text }],
      });
      continue;
    }
    const pill = pillMode ? null : parsePillLine(line);
    if (pill) {
      const prefix = pillBodyPrefix(pill.indent);
      const body: string[] = [];
      i += 1;
      while (i < lines.length && lines[i].startsWith(prefix)) body.push(lines[i++].slice(prefix.length));
      const inner = parseBlocks(body, true);
      blocks.push({
        type: "capsule",
        attrs: { title: pill.title, checked: pill.checked, collapsed: false },
        content: inner.length ? inner : [emptyParagraph()],
      });
      continue;
    }
    const heading = pillMode ? null : HEADING.exec(line);
    if (heading) {
      blocks.push({ type: "heading", attrs: { level: heading[1].length }, content: inlineNodes(heading[2]) });
      i += 1;
      continue;
    }
    if (!pillMode && QUOTE.test(line)) {
      const parts: string[] = [];
      while (i < lines.length && QUOTE.test(lines[i])) parts.push(lines[i++].replace(/^\s*>\s?/, ""));
      blocks.push({ type: "blockquote", content: [paragraph(parts.join(" "))] });
      continue;
    }
    if (TASK.test(line)) {
      const items: RichNode[] = [];
      let m: RegExpExecArray | null;
      while (i < lines.length && (m = TASK.exec(lines[i]))) {
        items.push({ type: "taskItem", attrs: { checked: m[1] !== " " }, content: [paragraph(m[2])] });
        i += 1;
      }
      blocks.push({ type: "taskList", content: items });
      continue;
    }
    if (!pillMode && (BULLET.test(line) || ORDERED.test(line))) {
      const re = BULLET.test(line) ? BULLET : ORDERED;
      const items: RichNode[] = [];
      let m: RegExpExecArray | null;
      while (i < lines.length && !TASK.test(lines[i]) && (m = re.exec(lines[i]))) {
        items.push({ type: "listItem", content: [paragraph(m[1])] });
        i += 1;
      }
      blocks.push({ type: re === BULLET ? "bulletList" : "orderedList", content: items });
      continue;
    }
    const para = [line];
    i += 1;
    while (i < lines.length && !BLANK.test(lines[i]) && !startsBlock(lines[i], pillMode)) para.push(lines[i++]);
    blocks.push(paragraph(para.join("\n")));
  }
  return blocks;
}

/** The document tree of a note's Markdown, and the text as given. */
export function toRichText(markdown: string): { doc: RichNode; plain: string } {
  const blocks = parseBlocks(markdown.replace(/\r\n/g, "\n").split("\n"), false);
  return { doc: { type: "doc", content: blocks.length ? blocks : [emptyParagraph()] }, plain: markdown };
}
