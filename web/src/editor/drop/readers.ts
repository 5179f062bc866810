// Turning a dropped file into text or an image: plain text in UTF-8 or UTF-16, Word
// documents (.docx, .docm) and the text of PDF files. Every reader keeps to the limits, so
// a huge file or a small archive that unpacks into a huge one is refused, not read.
import { Unzip, UnzipInflate, type UnzipFile } from "fflate";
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

/** The bytes of "word/document.xml", counting what is really unpacked against the limit. */
export function unpackDocumentXml(zip: Uint8Array, limit = FILE_LIMIT): Uint8Array | undefined {
  const parts: Uint8Array[] = [];
  let total = 0;
  let found = false;
  let over = false;
  let done = false;
  const unzip = new Unzip((file: UnzipFile) => {
    if (file.name !== "word/document.xml" || found) return;
    found = true;
    if ((file.originalSize ?? 0) > limit) {
      over = true;
      return;
    }
    file.ondata = (err, chunk, final) => {
      if (err) throw err;
      total += chunk.length;
      if (total > limit) {
        over = true;
        file.terminate();
        return;
      }
      parts.push(chunk);
      if (final) done = true;
    };
    file.start();
  });
  unzip.register(UnzipInflate);
  // Fed in slices, so an oversized entry stops before the rest of the archive is inflated.
  const SLICE = 1 << 20;
  for (let at = 0; at < zip.length && !over && !done; at += SLICE) {
    unzip.push(zip.subarray(at, Math.min(zip.length, at + SLICE)), at + SLICE >= zip.length);
  }
  if (over || !done) return undefined;
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function paragraphText(p: Element, ns: string): string {
  let out = "";
  const walk = (el: Element) => {
    for (const child of Array.from(el.children)) {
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

/** The elements of that name under `el`, at any depth, in document order. */
function descendants(el: Element, ns: string, name: string): Element[] {
  const out: Element[] = [];
  const walk = (e: Element) => {
    for (const c of Array.from(e.children)) {
      if (c.namespaceURI === ns && c.localName === name) out.push(c);
      walk(c);
    }
  };
  walk(el);
  return out;
}

function insideFallback(el: Element): boolean {
  for (let a = el.parentElement; a; a = a.parentElement) if (a.namespaceURI === MC && a.localName === "Fallback") return true;
  return false;
}

/** The paragraphs' text of a Word document, or nothing. */
export function readDocx(zip: Uint8Array): string | undefined {
  const xmlBytes = unpackDocumentXml(zip);
  if (!xmlBytes) return undefined;
  const xml = decodeText(xmlBytes);
  if (xml === undefined || /<!DOCTYPE/i.test(xml)) return undefined;
  const doc = new DOMParser().parseFromString(xml, "application/xml");
  const root = doc.documentElement;
  const ns = root?.namespaceURI ?? "";
  if (!root || (ns !== W_TRANSITIONAL && ns !== W_STRICT) || root.localName !== "document") return undefined;
  const body = descendants(root, ns, "body")[0];
  if (!body) return undefined;
  // A text box is written twice (the drawing and its fallback copy): its paragraphs count once.
  return descendants(body, ns, "p")
    .filter((p) => !insideFallback(p))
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

/** Another loader of the extractor (tests in Node use its build for Node). */
export function setPdfLoader(loader: () => Promise<PdfLibrary>): void {
  pdfLoader = loader;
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
    if (lower.endsWith(".docx") || lower.endsWith(".docm")) return checkText(readDocx(bytes));
    if (lower.endsWith(".doc")) return { kind: "unreadable", reason: READ_MESSAGES.oldWord };
    const text = decodeText(bytes);
    // eslint-disable-next-line no-control-regex
    return checkText(text !== undefined && /[\u0000-\u0008\u000b\u000e-\u001f]/.test(text) ? undefined : text);
  } catch (e) {
    return { kind: "unreadable", reason: e instanceof Unreadable ? e.reason : READ_MESSAGES.failed };
  }
}
