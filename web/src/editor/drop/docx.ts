// The text of a Word document (.docx, .docm), read in the reader worker: only
// "word/document.xml" is unpacked, counting what really comes out against the limit (so a
// small archive that unpacks into a huge one is stopped), and its paragraphs are found in
// one pass over the XML. A worker has no XML parser, so the pass is a small scanner of its
// own that is as strict as one where it matters: a malformed document gives no text.
import { Unzip, UnzipInflate, type AsyncFlateStreamHandler, type UnzipDecoder, type UnzipFile } from "fflate";
import { decodeText, FILE_LIMIT } from "./readText";
import { INFLATE_SLICE } from "./streamBudget";

const W_TRANSITIONAL = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const W_STRICT = "http://purl.oclc.org/ooxml/wordprocessingml/main";
const MC = "http://schemas.openxmlformats.org/markup-compatibility/2006";
const XML_NS = "http://www.w3.org/XML/1998/namespace";

/** The deflated bytes of a zip entry as they are, so the engine's own inflater can unpack them. */
class Deflated implements UnzipDecoder {
  static readonly compression = 8;
  ondata: AsyncFlateStreamHandler = () => {};
  push(chunk: Uint8Array, final: boolean) {
    this.ondata(null, chunk.slice(), final);
  }
}

const concat = (parts: Uint8Array[], total: number) => {
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
};

const NATIVE_INFLATE = (() => {
  try {
    return typeof DecompressionStream === "function" && !!new DecompressionStream("deflate-raw");
  } catch {
    return false;
  }
})();

/**
 * Raw deflate data inflated by the engine (several times faster than inflating in script),
 * stopping as soon as more than `limit` bytes come out: "over", or nothing when the data are
 * broken.
 */
async function inflateNatively(parts: Uint8Array[], limit: number): Promise<Uint8Array | "over" | undefined> {
  const stream = new DecompressionStream("deflate-raw");
  const writer = stream.writable.getWriter();
  // In small slices: the engine unpacks a whole written chunk before the reader can stop it.
  const writing = (async () => {
    for (const p of parts) for (let at = 0; at < p.length; at += INFLATE_SLICE) await writer.write(p.subarray(at, at + INFLATE_SLICE) as Uint8Array<ArrayBuffer>);
    await writer.close();
  })().catch(() => {});
  const reader = stream.readable.getReader();
  const out: Uint8Array[] = [];
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.length;
      if (total > limit) {
        void reader.cancel().catch(() => {});
        return "over";
      }
      out.push(value);
    }
  } catch {
    return undefined;
  }
  await writing;
  return concat(out, total);
}

/** The bytes of "word/document.xml", counting what is really unpacked against the limit. */
export async function unpackDocumentXml(zip: Uint8Array, limit = FILE_LIMIT): Promise<Uint8Array | undefined> {
  const parts: Uint8Array[] = [];
  let total = 0;
  let found = false;
  let over = false;
  let done = false;
  let deflated = false;
  const unzip = new Unzip((file: UnzipFile) => {
    if (file.name !== "word/document.xml" || found) return;
    found = true;
    if ((file.originalSize ?? 0) > limit) {
      over = true;
      return;
    }
    // An entry whose compressed size the archive gives is inflated natively after the walk;
    // one written with its sizes after the data is inflated here, which finds its end.
    deflated = NATIVE_INFLATE && file.compression === Deflated.compression && file.size !== undefined;
    unzip.register(deflated ? Deflated : UnzipInflate);
    file.ondata = (err, chunk, final) => {
      if (err) throw err;
      total += chunk.length;
      if (!deflated && total > limit) {
        over = true;
        file.terminate();
        return;
      }
      parts.push(chunk);
      if (final) done = true;
    };
    file.start();
  });
  // Fed in small slices: an entry inflated here unpacks a whole slice at once (a 1 MiB slice of a
  // bomb would be a gigabyte), and an oversized entry stops before the rest of the archive is read.
  const SLICE = INFLATE_SLICE;
  for (let at = 0; at < zip.length && !over && !done; at += SLICE) {
    unzip.push(zip.subarray(at, Math.min(zip.length, at + SLICE)), at + SLICE >= zip.length);
  }
  if (over || !done) return undefined;
  if (!deflated) return concat(parts, total);
  const inflated = await inflateNatively(parts, limit);
  return inflated instanceof Uint8Array ? inflated : undefined;
}

const ENTITIES: Record<string, string> = { lt: "<", gt: ">", amp: "&", quot: '"', apos: "'" };
const REFERENCE = /&([^;&]*)(;?)/g;

const xmlChar = (c: number) => c === 0x9 || c === 0xa || c === 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);

/** Character data with its references resolved; nothing when one is malformed or unknown. */
function unescapeXml(s: string): string | undefined {
  if (!s.includes("&")) return s;
  let bad = false;
  const out = s.replace(REFERENCE, (_, ref: string, semi: string) => {
    let value: string | undefined;
    if (semi && ref[0] === "#") {
      const digits = ref[1] === "x" ? ref.slice(2) : ref.slice(1);
      const code = (ref[1] === "x" ? /^[0-9a-fA-F]+$/ : /^[0-9]+$/).test(digits) ? parseInt(digits, ref[1] === "x" ? 16 : 10) : NaN;
      if (xmlChar(code)) value = String.fromCodePoint(code);
    } else if (semi && Object.hasOwn(ENTITIES, ref)) value = ENTITIES[ref];
    if (value === undefined) bad = true;
    return value ?? "";
  });
  return bad ? undefined : out;
}

// Characters XML does not allow anywhere in a document (lone surrogates cannot come out of
// the strict decoding).
// eslint-disable-next-line no-control-regex
const NOT_XML = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffe\uffff]/;
const NAME = /[^\s/>=<"'&]+/y;
const ATTRIBUTE = /\s+([^\s=/>"'<]+)\s*=\s*(?:"([^"<]*)"|'([^'<]*)')/y;
const TAG_END = /\s*(\/?)>/y;

/** Prefix → namespace, each element's declarations over its parent's (keys start with ":"). */
type Scope = Record<string, string>;

// What an open element does with what it holds: the paragraph its children's runs go to,
// none, or "inside a fallback copy", where nothing counts.
const NONE = -1;
const FALLBACK = -2;

/**
 * The paragraphs' text of a WordprocessingML document: every paragraph under the first body,
 * at any depth, in document order, each on its own line. In a paragraph, text runs give their
 * text, tabs a tab and breaks a line break; a nested paragraph is taken on its own, and
 * deleted or moved-away text is left out. A text box is written twice (the drawing and its
 * fallback copy for older readers): the fallback copy is left out, so it counts once.
 * Nothing when the XML is malformed or is not such a document.
 */
export function documentText(source: string): string | undefined {
  if (/<!DOCTYPE/i.test(source) || NOT_XML.test(source)) return undefined;
  const xml = source.replace(/\r\n?/g, "\n");
  const paragraphs: string[] = [];
  // One entry per open element: its name, namespace scope, where its runs go (`sinks`) and
  // where its character data go (`texts`: the paragraph of an enclosing text run, or NONE).
  const names: string[] = [];
  const scopes: Scope[] = [];
  const sinks: number[] = [];
  const texts: number[] = [];
  const rootScope: Scope = Object.create(null) as Scope;
  rootScope[":xml"] = XML_NS;
  let w = "";
  let bodyDepth = -1;
  let bodyDone = false;
  let rootSeen = false;
  let pos = 0;
  const add = (to: number, s: string) => {
    if (to >= 0) paragraphs[to] += s;
  };
  while (pos < xml.length) {
    const lt = xml.indexOf("<", pos);
    const end = lt < 0 ? xml.length : lt;
    if (end > pos) {
      const raw = xml.slice(pos, end);
      const depth = names.length;
      if (depth === 0) {
        if (/\S/.test(raw)) return undefined;
      } else {
        const text = unescapeXml(raw);
        if (text === undefined) return undefined;
        add(texts[depth - 1], text);
      }
    }
    if (lt < 0) break;
    const next = xml.charCodeAt(lt + 1);
    if (next === 0x2f /* "/" */) {
      const close = xml.indexOf(">", lt);
      if (close < 0 || names.pop() !== xml.slice(lt + 2, close).trimEnd()) return undefined;
      scopes.pop();
      sinks.pop();
      texts.pop();
      if (names.length === bodyDepth) bodyDone = true;
      pos = close + 1;
      continue;
    }
    if (next === 0x3f /* "?" */) {
      const close = xml.indexOf("?>", lt + 2);
      if (close < 0) return undefined;
      pos = close + 2;
      continue;
    }
    if (next === 0x21 /* "!" */) {
      if (xml.startsWith("<!--", lt)) {
        const close = xml.indexOf("-->", lt + 4);
        if (close < 0) return undefined;
        pos = close + 3;
      } else if (xml.startsWith("<![CDATA[", lt) && names.length > 0) {
        const close = xml.indexOf("]]>", lt + 9);
        if (close < 0) return undefined;
        add(texts[names.length - 1], xml.slice(lt + 9, close));
        pos = close + 3;
      } else return undefined;
      continue;
    }

    // A start tag: its name, its attributes (only namespace declarations matter), its end.
    NAME.lastIndex = lt + 1;
    const name = NAME.exec(xml)?.[0];
    if (!name || (names.length === 0 && rootSeen)) return undefined;
    const depth = names.length;
    let scope = depth ? scopes[depth - 1] : rootScope;
    let at = NAME.lastIndex;
    for (;;) {
      ATTRIBUTE.lastIndex = at;
      const a = ATTRIBUTE.exec(xml);
      if (!a) break;
      at = ATTRIBUTE.lastIndex;
      if (a[1] !== "xmlns" && !a[1].startsWith("xmlns:")) continue;
      const uri = unescapeXml(a[2] ?? a[3]);
      if (uri === undefined) return undefined;
      if (scope === (depth ? scopes[depth - 1] : rootScope)) scope = Object.create(scope) as Scope;
      scope[a[1] === "xmlns" ? ":" : ":" + a[1].slice(6)] = uri;
    }
    TAG_END.lastIndex = at;
    const tagEnd = TAG_END.exec(xml);
    if (!tagEnd) return undefined;
    pos = TAG_END.lastIndex;
    const colon = name.indexOf(":");
    const ns = colon < 0 ? (scope[":"] ?? "") : scope[":" + name.slice(0, colon)];
    if (ns === undefined) return undefined;
    const local = colon < 0 ? name : name.slice(colon + 1);

    let sink = NONE;
    let text = depth ? texts[depth - 1] : NONE;
    if (depth === 0) {
      rootSeen = true;
      if ((ns !== W_TRANSITIONAL && ns !== W_STRICT) || local !== "document") return undefined;
      w = ns;
    } else {
      const parent = sinks[depth - 1];
      if (parent === FALLBACK || (ns === MC && local === "Fallback")) sink = FALLBACK;
      else if (ns !== w) sink = parent;
      else if (local === "body" && bodyDepth < 0) bodyDepth = depth;
      else if (local === "p") sink = bodyDepth >= 0 && !bodyDone ? paragraphs.push("") - 1 : parent;
      else if (local === "t") text = text >= 0 ? text : parent;
      else if (local === "tab") add(parent, "\t");
      else if (local === "br" || local === "cr") add(parent, "\n");
      else if (local !== "del" && local !== "moveFrom") sink = parent;
    }
    if (tagEnd[1]) continue;
    names.push(name);
    scopes.push(scope);
    sinks.push(sink);
    texts.push(text);
  }
  if (!rootSeen || names.length > 0 || bodyDepth < 0) return undefined;
  return paragraphs.join("\n");
}

/** The paragraphs' text of a Word document, or nothing. */
export async function readDocx(zip: Uint8Array): Promise<string | undefined> {
  const xmlBytes = await unpackDocumentXml(zip);
  if (!xmlBytes) return undefined;
  const xml = decodeText(xmlBytes);
  return xml === undefined ? undefined : documentText(xml);
}
