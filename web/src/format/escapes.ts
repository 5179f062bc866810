/**
 * Escaping of link text and destinations.
 *
 * - `unescapeMarkdown(text)`: backslash escapes of ASCII punctuation and character references
 *   ("&#x…;", "&#…;", "&name;") turned into their characters; anything else stays as written.
 * - `escapeLinkLabel(label)`: a label for an ordinary link: "\" doubled, "[" and "]" escaped, every line
 *   break (CR LF, LF or a lone CR) and every other control character turned into one space.
 * - `escapeAttachmentLabel(name)`: a label for an attachment row or a file link: first the characters
 *   & < > * _ ` ~ ! as "&#NN;", then as `escapeLinkLabel`.
 * - `percentEncodeSegment(segment)`: UTF-8 bytes outside A–Z a–z 0–9 - _ . ~ as "%XX" (upper-case hex).
 * - `percentEncodeChar(ch)`: one character as "%XX" bytes.
 */

import { namedReference } from "./entities";

const ESCAPE_OR_REFERENCE =
  /\\([!-/:-@[-`{-~])|&(?:#[xX]([0-9A-Fa-f]{1,6});|#([0-9]{1,7});|([A-Za-z][A-Za-z0-9]*);)/g;

function fromCodePoint(code: number): string {
  if (code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return "\uFFFD";
  return String.fromCodePoint(code);
}

export function unescapeMarkdown(text: string): string {
  if (!text.includes("\\") && !text.includes("&")) return text;
  return text.replace(ESCAPE_OR_REFERENCE, (whole, escaped?: string, hex?: string, dec?: string, name?: string) => {
    if (escaped !== undefined) return escaped;
    if (hex !== undefined) return fromCodePoint(parseInt(hex, 16));
    if (dec !== undefined) return fromCodePoint(parseInt(dec, 10));
    return namedReference(name ?? "") ?? whole;
  });
}

/**
 * Any line break, and any other control character, becomes one space. A lone CR counts too: Linux file
 * names may hold one, and the editor would turn it into a line break that splits an attachment row; a
 * NUL from a dropped name would make the note a file that is no longer text.
 */
export function flattenControls(text: string): string {
  // eslint-disable-next-line no-control-regex
  return text.replace(/\r\n|[\u0000-\u001f\u007f-\u009f]/g, " ");
}

export function escapeLinkLabel(label: string): string {
  return flattenControls(label.replace(/\\/g, "\\\\").replace(/([[\]])/g, "\\$1"));
}

export function escapeAttachmentLabel(name: string): string {
  return escapeLinkLabel(name.replace(/[&<>*_`~!]/g, (c) => `&#${c.charCodeAt(0)};`));
}

const encoder = new TextEncoder();

export function percentEncodeChar(ch: string): string {
  let out = "";
  for (const byte of encoder.encode(ch)) out += "%" + byte.toString(16).toUpperCase().padStart(2, "0");
  return out;
}

export function percentEncodeSegment(segment: string): string {
  return segment.replace(/[^A-Za-z0-9\-_.~]/gu, percentEncodeChar);
}
