// Turning a dropped file into text or an image: plain text in UTF-8 or UTF-16, Word
// documents (.docx, .docm) and the text of PDF files. Every reader keeps to the limits, so
// a huge file or a small archive that unpacks into a huge one is refused, not read.
import { Unzip, UnzipInflate, type AsyncFlateStreamHandler, type UnzipDecoder, type UnzipFile } from "fflate";
import { decodeStrictUtf8 } from "../../notes";
import { imageTypeForName, prepareImage, type PreparedImage } from "../attach/imageTypes";

export const FILE_LIMIT = 32 * 1024 * 1024;
export const TEXT_LIMIT = 4 * 1024 * 1024;

export const READ_MESSAGES = {
  tooBig: "El archivo es demasiado grande para leerlo desde la nota.",
  cancelled: "Se canceló la lectura.",
  oldWord: "Guardá este documento de Word como .docx para poder pegar su texto.",
  failed: "No pude leer el contenido de este archivo.",
  noText: "No encontré texto para pegar.",
  tooLong: "El texto es demasiado largo para pegarlo de una vez.",
  scan: "Este PDF no tiene texto seleccionable.",
} as const;

export type ReadResult = { kind: "text"; text: string } | { kind: "image"; image: PreparedImage } | { kind: "unreadable"; reason: string };

/** What a reader needs of a dropped file (a page File, or one read from disk). */
export interface DroppedFile {
  name: string;
  type: string;
  size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

class Unreadable {
  constructor(readonly reason: string) {}
}

function strictDecode(label: "utf-16le" | "utf-16be", bytes: Uint8Array): string | undefined {
  try {
    return new TextDecoder(label, { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return undefined;
  }
}

/** UTF-16 after its byte-order mark, else strict UTF-8 without NUL; a leading mark is dropped. */
export function decodeText(bytes: Uint8Array): string | undefined {
  let text: string | undefined;
  if (bytes[0] === 0xff && bytes[1] === 0xfe) text = strictDecode("utf-16le", bytes.subarray(2));
  else if (bytes[0] === 0xfe && bytes[1] === 0xff) text = strictDecode("utf-16be", bytes.subarray(2));
  else {
    text = decodeStrictUtf8(bytes);
    if (text?.includes("\0")) return undefined;
  }
  return text?.startsWith("\uFEFF") ? text.slice(1) : text;
}

export function checkText(text: string | undefined): ReadResult {
  if (text === undefined || text.includes("\0")) return { kind: "unreadable", reason: READ_MESSAGES.noText };
  if (text.length > TEXT_LIMIT) return { kind: "unreadable", reason: READ_MESSAGES.tooLong };
  return { kind: "text", text };
}

const W_TRANSITIONAL = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const W_STRICT = "http://purl.oclc.org/ooxml/wordprocessingml/main";
const MC = "http://schemas.openxmlformats.org/markup-compatibility/2006";

/** The deflated bytes of a zip entry as they are, so the webview's own inflater can unpack them. */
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
 * Raw deflate data inflated by the webview (several times faster than inflating in script),
 * stopping as soon as more than `limit` bytes come out: "over", or nothing when the data are
 * broken.
 */
async function inflateNatively(parts: Uint8Array[], limit: number): Promise<Uint8Array | "over" | undefined> {
  const stream = new DecompressionStream("deflate-raw");
  const writer = stream.writable.getWriter();
  const writing = (async () => {
    for (const p of parts) await writer.write(p as Uint8Array<ArrayBuffer>);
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
  // Fed in slices, so an oversized entry stops before the rest of the archive is read.
  const SLICE = 1 << 20;
  for (let at = 0; at < zip.length && !over && !done; at += SLICE) {
    unzip.push(zip.subarray(at, Math.min(zip.length, at + SLICE)), at + SLICE >= zip.length);
  }
  if (over || !done) return undefined;
  if (!deflated) return concat(parts, total);
  const inflated = await inflateNatively(parts, limit);
  return inflated instanceof Uint8Array ? inflated : undefined;
}

function paragraphText(p: Element, ns: string): string {
  let out = "";
  const walk = (el: Element) => {
    for (let child = el.firstElementChild; child; child = child.nextElementSibling) {
      if (child.namespaceURI === MC && child.localName === "Fallback") continue;
      if (child.namespaceURI === ns) {
        const name = child.localName;
        if (name === "p" || name === "del" || name === "moveFrom") continue;
        if (name === "t") {
          out += child.textContent ?? "";
          continue;
        }
        if (name === "tab") {
          out += "\t";
          continue;
        }
        if (name === "br" || name === "cr") {
          out += "\n";
          continue;
        }
      }
      walk(child);
    }
  };
  walk(p);
  return out;
}

/** The first element of that name at any depth under `el`, in document order. */
function firstNamed(el: Element, ns: string, name: string): Element | undefined {
  for (let c = el.firstElementChild; c; c = c.nextElementSibling) {
    if (c.namespaceURI === ns && c.localName === name) return c;
    const inner = firstNamed(c, ns, name);
    if (inner) return inner;
  }
  return undefined;
}

/** The paragraphs under `el` at any depth, in document order, leaving out fallback copies. */
function paragraphsOf(el: Element, ns: string, out: Element[] = []): Element[] {
  for (let c = el.firstElementChild; c; c = c.nextElementSibling) {
    if (c.namespaceURI === MC && c.localName === "Fallback") continue;
    if (c.namespaceURI === ns && c.localName === "p") out.push(c);
    paragraphsOf(c, ns, out);
  }
  return out;
}

/** The paragraphs' text of a Word document, or nothing. */
export async function readDocx(zip: Uint8Array): Promise<string | undefined> {
  const xmlBytes = await unpackDocumentXml(zip);
  if (!xmlBytes) return undefined;
  const xml = decodeText(xmlBytes);
  if (xml === undefined || /<!DOCTYPE/i.test(xml)) return undefined;
  const doc = new DOMParser().parseFromString(xml, "application/xml");
  const root = doc.documentElement;
  const ns = root?.namespaceURI ?? "";
  if (!root || (ns !== W_TRANSITIONAL && ns !== W_STRICT) || root.localName !== "document") return undefined;
  const body = firstNamed(root, ns, "body");
  if (!body) return undefined;
  // A text box is written twice (the drawing and its fallback copy): its paragraphs count once.
  return paragraphsOf(body, ns)
    .map((p) => paragraphText(p, ns))
    .join("\n");
}

/** The PDF text extractor, loaded on first use. */
export interface PdfLibrary {
  getDocument(src: Record<string, unknown>): { promise: Promise<PdfDocument>; destroy(): Promise<void> };
}
interface PdfDocument {
  numPages: number;
  getPage(n: number): Promise<{
    getTextContent(o: Record<string, unknown>): Promise<{ items: ({ str?: string; hasEOL?: boolean } | object)[] }>;
    cleanup(): void;
  }>;
  destroy(): Promise<void>;
}

let pdfLoader: () => Promise<PdfLibrary> = async () => {
  const [lib, worker] = await Promise.all([import("pdfjs-dist"), import("pdfjs-dist/build/pdf.worker.min.mjs?worker")]);
  if (!lib.GlobalWorkerOptions.workerPort) lib.GlobalWorkerOptions.workerPort = new worker.default();
  return lib as unknown as PdfLibrary;
};

/** The file name without its folder and the bundler's query ("…/cmaps/UniJIS-UCS2-H.bcmap" → "UniJIS-UCS2-H.bcmap"). */
const byFileName = (urls: Record<string, string>) => Object.fromEntries(Object.entries(urls).map(([path, url]) => [path.slice(path.lastIndexOf("/") + 1), url]));

// The extractor's character maps (the text of fonts that name a predefined encoding, as most
// Chinese, Japanese and Korean PDFs do) and its standard fonts (the fourteen fonts a PDF may use
// without embedding them). They ship as files of the app, never inlined, so they are fetched from
// the page's own origin under its policy, and only when a PDF needs one.
const BUNDLED_DATA: Record<string, Record<string, string>> = {
  cMapUrl: byFileName(import.meta.glob<string>("../../../node_modules/pdfjs-dist/cmaps/*.bcmap", { query: "?url&no-inline", import: "default", eager: true })),
  standardFontDataUrl: byFileName(
    import.meta.glob<string>("../../../node_modules/pdfjs-dist/standard_fonts/*.{pfb,ttf}", { query: "?url&no-inline", import: "default", eager: true }),
  ),
};

let readBundled = async (url: string): Promise<Uint8Array> => {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
};

/** Hands the worker a bundled file it asks for by kind and name; anything else is refused. */
class BundledData {
  async fetch({ kind, filename }: { kind: string; filename: string }): Promise<Uint8Array> {
    const url = Object.hasOwn(BUNDLED_DATA, kind) && Object.hasOwn(BUNDLED_DATA[kind], filename) ? BUNDLED_DATA[kind][filename] : undefined;
    if (!url) throw new Error(`not bundled: ${kind} ${filename}`);
    return readBundled(url);
  }
}

/** How many bundled files of each kind ship with the app. */
export const bundledDataCount = (kind: "cMapUrl" | "standardFontDataUrl") => Object.keys(BUNDLED_DATA[kind]).length;

let pdfReady: Promise<unknown> | null = null;

/**
 * Starts loading the extractor and its worker (once per page), so a PDF dropped soon after is
 * read without waiting for them: called while a drag with files moves over the editor.
 */
export function preparePdfReader(): void {
  pdfReady ??= pdfLoader().catch(() => (pdfReady = null));
}

/**
 * Another loader of the extractor and reader of its bundled files (tests in Node use its build
 * for Node and read the files from disk).
 */
export function setPdfLoader(loader: () => Promise<PdfLibrary>, read?: (url: string) => Promise<Uint8Array>): void {
  pdfLoader = loader;
  if (read) readBundled = read;
}

const cancelled = (signal?: AbortSignal) => {
  if (signal?.aborted) throw new Unreadable(READ_MESSAGES.cancelled);
};

export async function readPdf(bytes: Uint8Array, signal?: AbortSignal): Promise<ReadResult> {
  const lib = await pdfLoader();
  cancelled(signal);
  const task = lib.getDocument({
    data: bytes,
    disableFontFace: true,
    useSystemFonts: false,
    useWasm: false,
    isEvalSupported: false,
    BinaryDataFactory: BundledData,
    cMapPacked: true,
    useWorkerFetch: false,
    stopAtErrors: true,
    verbosity: 0,
  });
  const abort = () => void task.destroy();
  signal?.addEventListener("abort", abort);
  let doc: PdfDocument | null = null;
  try {
    doc = await task.promise;
    const pages: string[] = [];
    let total = 0;
    for (let n = 1; n <= doc.numPages; n++) {
      cancelled(signal);
      const page = await doc.getPage(n);
      const content = await page.getTextContent({ disableNormalization: true });
      let text = "";
      for (const item of content.items) {
        if (!("str" in item)) continue;
        text += (item.str ?? "") + (item.hasEOL ? "\n" : "");
      }
      page.cleanup();
      total += text.length + 1;
      if (total > TEXT_LIMIT) return { kind: "unreadable", reason: READ_MESSAGES.tooLong };
      pages.push(text);
    }
    const text = pages.join("\n");
    if (text.trim() === "") return { kind: "unreadable", reason: READ_MESSAGES.scan };
    return checkText(text);
  } finally {
    signal?.removeEventListener("abort", abort);
    if (!signal?.aborted) await (doc ? doc.destroy() : task.destroy()).catch(() => {});
  }
}

/** Checks that the webview can show the image (some formats it stores but cannot draw). */
async function decodes(image: PreparedImage): Promise<boolean> {
  const type = imageTypeForName(`x.${image.extension}`) ?? "";
  const url = URL.createObjectURL(new Blob([image.bytes as BlobPart], { type }));
  try {
    return await new Promise<boolean>((done) => {
      const img = new Image();
      img.onload = () => done(true);
      img.onerror = () => done(false);
      img.src = url;
    });
  } finally {
    URL.revokeObjectURL(url);
  }
}

export async function readDroppedFile(file: DroppedFile, signal?: AbortSignal): Promise<ReadResult> {
  try {
    if (file.size > FILE_LIMIT) return { kind: "unreadable", reason: READ_MESSAGES.tooBig };
    const lower = file.name.toLowerCase();
    if (file.type.startsWith("image/") || imageTypeForName(file.name)) {
      const image = await prepareImage(file);
      cancelled(signal);
      if (!(await decodes(image))) throw new Unreadable(READ_MESSAGES.failed);
      return { kind: "image", image };
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    cancelled(signal);
    if (bytes.length > FILE_LIMIT) return { kind: "unreadable", reason: READ_MESSAGES.tooBig };
    if (lower.endsWith(".pdf") || file.type === "application/pdf") return await readPdf(bytes, signal);
    if (lower.endsWith(".docx") || lower.endsWith(".docm")) return checkText(await readDocx(bytes));
    if (lower.endsWith(".doc")) return { kind: "unreadable", reason: READ_MESSAGES.oldWord };
    const text = decodeText(bytes);
    // eslint-disable-next-line no-control-regex
    return checkText(text !== undefined && /[\u0000-\u0008\u000b\u000e-\u001f]/.test(text) ? undefined : text);
  } catch (e) {
    return { kind: "unreadable", reason: e instanceof Unreadable ? e.reason : READ_MESSAGES.failed };
  }
}
