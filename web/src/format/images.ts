/**
 * Images with a chosen width, written as an HTML tag:
 *
 *     <img src="S" width="W" alt="A" title="T"><!---->
 *
 * Attributes in exactly this order with single spaces, alt and title optional, W a whole number without a
 * leading zero. The empty comment after the tag belongs to the image.
 *
 * - `parseSizedImage(text)` → `SizedImage` for a text that is exactly one tag (an optional "<!---->"
 *   after it included), else null.
 * - `SIZED_IMAGE_START`: matches a tag at the start of a text (used on HTML blocks).
 * - `SIZED_IMAGE_SRC_OFFSET`: characters from the tag start to the source value (10).
 * - `formatImageLink(destination)`: "![](destination)", as pasted and dropped images are written.
 * - `formatSizedImage(src, width, alt?, title?)`: the tag as image resizing writes it, "&", "<", ">", the
 *   double quote, "\" and line breaks written as "&#NN;" (a line break would stop the tag being read back
 *   as a sized image), empty alt and title left out, "<!---->" always added.
 */

const TAG_BODY = String.raw`<img src="([^"\n]+)" width="([1-9][0-9]*)"(?: alt="([^"\n]*)")?(?: title="([^"\n]*)")?>`;
const WHOLE_TAG = new RegExp(`^${TAG_BODY}(<!---->)?$`);
export const SIZED_IMAGE_START = new RegExp(`^${TAG_BODY}`);
export const SIZED_IMAGE_SRC_OFFSET = '<img src="'.length;
export const EMPTY_COMMENT = "<!---->";

export interface SizedImage {
  src: string;
  width: number;
  alt: string;
  title?: string;
  /** Whether "<!---->" follows the tag. */
  comment: boolean;
}

function readMatch(m: RegExpExecArray): SizedImage | null {
  const width = Number(m[2]);
  if (!Number.isSafeInteger(width)) return null;
  const image: SizedImage = { src: m[1], width, alt: m[3] ?? "", comment: m[5] !== undefined };
  if (m[4] !== undefined) image.title = m[4];
  return image;
}

export function parseSizedImage(text: string): SizedImage | null {
  const m = WHOLE_TAG.exec(text);
  return m ? readMatch(m) : null;
}

function escapeAttribute(value: string): string {
  return value.replace(/[&<>"\\\r\n]/g, (c) => `&#${c.charCodeAt(0)};`);
}

export function formatSizedImage(src: string, width: number, alt = "", title = ""): string {
  let tag = `<img src="${escapeAttribute(src)}" width="${width}"`;
  if (alt !== "") tag += ` alt="${escapeAttribute(alt)}"`;
  if (title !== "") tag += ` title="${escapeAttribute(title)}"`;
  return tag + ">" + EMPTY_COMMENT;
}

export function formatImageLink(destination: string): string {
  return `![](${destination})`;
}
