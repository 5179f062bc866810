/**
 * The attachments section, file links and the attachments folder of a note.
 *
 * The section is always the last thing in a note:
 *
 *     (body)\n\n<!-- tarvo-kelmot:adjuntos -->\n**Adjuntos**\n\n- [label](destination) · 1234 bytes\n- …
 *
 * - `ATTACHMENTS_MARKER`: the marker block as one string.
 * - `parseAttachmentsSection(text)` → `AttachmentsSection` or null. Only the last marker block can start a
 *   section, and every line after it (trailing LFs aside) must be a row; otherwise there is no section
 *   and the marker is ordinary text.
 * - `formatAttachmentsSection(rowTexts)`: the marker block plus the rows joined by LF, or "" for none.
 * - `noteBody(text)`: the text before the section (the whole text when there is none).
 * - `replaceAttachments(text, rowTexts)`: the body followed by the new section; an empty list removes
 *   the section and gives back the body exactly as it was before the section was added.
 * - `formatAttachmentRow(fileName, destination, size)`: a row as the editor writes it.
 * - `FILE_LINK_TITLE`, `formatFileLink(fileName, destination)`: a file link `[label](dest "tarvo-kelmot:archivo")`.
 * - `findFileLinks(bodyText)` → `FileLink[]`: every file link of the body, also inside code.
 * - `attachmentsFolder(notePath)` → the sibling "{name}_files" folder, or the sentence
 *   "Guardá la nota antes de adjuntar archivos." for a path that is not absolute or names no file.
 */

import { escapeAttachmentLabel } from "./escapes";
import { joinNotePath, noteStem, parseNotePath, type Fallible } from "./paths";

export const ATTACHMENTS_MARKER = "\n\n<!-- tarvo-kelmot:adjuntos -->\n**Adjuntos**\n\n";
export const FILE_LINK_TITLE = "tarvo-kelmot:archivo";
export const UNSAVED_NOTE_MESSAGE = "Guardá la nota antes de adjuntar archivos.";

const LABEL = String.raw`(?:[^[\]\\\n]|\\[^\n])*`;
const DESTINATION = String.raw`<[^<>\n]*>|[^\s[\]()"<>]+`;
const ROW = new RegExp(String.raw`^- \[(${LABEL})\]\((${DESTINATION})\) \u00B7 ([0-9]+) bytes$`);
const FILE_LINK = new RegExp(String.raw`\[(${LABEL})\]\((${DESTINATION}) "${FILE_LINK_TITLE}"\)`, "g");

export interface AttachmentRow {
  /** As written, escapes kept. */
  label: string;
  /** As written, angle brackets kept. */
  destination: string;
  size: number;
  /** The whole row text. */
  source: string;
  targetFrom: number;
  targetTo: number;
}

export interface AttachmentsSection {
  /** Offset of the marker block's first LF; the text before it is the note body. */
  from: number;
  rows: AttachmentRow[];
}

export function parseAttachmentsSection(text: string): AttachmentsSection | null {
  // A section ends with a row: a note whose last line (trailing LFs aside) is no row has none,
  // found without searching a long note for the marker on every keystroke.
  let last = text.length;
  while (last > 0 && text.charCodeAt(last - 1) === 10) last--;
  if (!ROW.test(text.slice(text.lastIndexOf("\n", last - 1) + 1, last))) return null;
  const from = text.lastIndexOf(ATTACHMENTS_MARKER);
  if (from < 0) return null;
  let end = text.length;
  while (end > from + ATTACHMENTS_MARKER.length && text.charCodeAt(end - 1) === 10) end--;
  const rows: AttachmentRow[] = [];
  let at = from + ATTACHMENTS_MARKER.length;
  for (const source of text.slice(at, end).split("\n")) {
    const m = ROW.exec(source);
    if (!m) return null;
    const size = Number(m[3]);
    if (!Number.isSafeInteger(size)) return null;
    const targetFrom = at + 5 + m[1].length;
    rows.push({ label: m[1], destination: m[2], size, source, targetFrom, targetTo: targetFrom + m[2].length });
    at += source.length + 1;
  }
  return { from, rows };
}

export function formatAttachmentsSection(rowTexts: readonly string[]): string {
  return rowTexts.length === 0 ? "" : ATTACHMENTS_MARKER + rowTexts.join("\n");
}

export function noteBody(text: string): string {
  const section = parseAttachmentsSection(text);
  return section ? text.slice(0, section.from) : text;
}

export function replaceAttachments(text: string, rowTexts: readonly string[]): string {
  return noteBody(text) + formatAttachmentsSection(rowTexts);
}

export function formatAttachmentRow(fileName: string, destination: string, size: number): string {
  return `- [${escapeAttachmentLabel(fileName)}](${destination}) \u00B7 ${size} bytes`;
}

export function formatFileLink(fileName: string, destination: string): string {
  return `[${escapeAttachmentLabel(fileName)}](${destination} "${FILE_LINK_TITLE}")`;
}

export interface FileLink {
  /** The destination's text. */
  from: number;
  to: number;
  /** The whole link, "[" to ")". */
  link: { from: number; to: number };
  label: string;
  destination: string;
}

export function findFileLinks(bodyText: string): FileLink[] {
  const links: FileLink[] = [];
  // A file link never spans lines, so only the lines that hold the title need the pattern.
  // Searched from its rarer tail, which is quicker than from the first letter.
  const tail = FILE_LINK_TITLE.slice(FILE_LINK_TITLE.indexOf(":"));
  let lineEnd = -1;
  for (let at = bodyText.indexOf(tail); at >= 0; at = bodyText.indexOf(tail, Math.max(at + 1, lineEnd + 1))) {
    const lineStart = bodyText.lastIndexOf("\n", at) + 1;
    lineEnd = bodyText.indexOf("\n", at);
    if (lineEnd < 0) lineEnd = bodyText.length;
    for (const m of bodyText.slice(lineStart, lineEnd).matchAll(FILE_LINK)) {
      const start = lineStart + m.index;
      const from = start + 3 + m[1].length;
      links.push({
        from,
        to: from + m[2].length,
        link: { from: start, to: start + m[0].length },
        label: m[1],
        destination: m[2],
      });
    }
  }
  return links;
}

export function attachmentsFolder(notePath: string): Fallible<string> {
  const parsed = parseNotePath(notePath);
  if (!parsed || parsed.parts.length === 0) return { ok: false, message: UNSAVED_NOTE_MESSAGE };
  const parts = parsed.parts.slice(0, -1);
  parts.push(noteStem(parsed.parts[parsed.parts.length - 1]) + "_files");
  return { ok: true, value: joinNotePath(parsed, parts) };
}
