// The text of a PDF file, read in the reader worker with the PDF text extractor. The
// extractor's two sides (the document API and its parser, normally a worker of its own) both
// run on the reader worker's thread, so loading and parsing never hold up the page. Fonts are
// not loaded, code is never evaluated, and the extractor's data files are the app's own. Its
// build for older engines is the one used (it brings what the webview's engine may lack of
// newer built-ins), and the one thing that build leaves out is added here: the extractor reads
// a page's text by iterating a stream with `for await`, which WebKit's streams do not allow.
import { checkText, READ_MESSAGES, TEXT_LIMIT, Unreadable, type ReadResult } from "./readText";

/** The PDF text extractor, loaded on first use. */
export interface PdfLibrary {
  getDocument(src: Record<string, unknown>): { promise: Promise<PdfDocument>; destroy(): Promise<void> };
}
type TextItems = { items: ({ str?: string; hasEOL?: boolean } | object)[] };
interface PdfDocument {
  numPages: number;
  getPage(n: number): Promise<{
    streamTextContent(o: Record<string, unknown>): ReadableStream<TextItems>;
    cleanup(): void;
  }>;
  destroy(): Promise<void>;
}

/**
 * A page's text, read as the extractor hands it out in batches: nothing once `room` characters
 * are passed (the reading is stopped there, so a page that would yield endless text ends).
 */
async function pageText(stream: ReadableStream<TextItems>, room: number): Promise<string | undefined> {
  const reader = stream.getReader();
  let text = "";
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return text;
    for (const item of value.items) {
      if (!("str" in item)) continue;
      text += (item.str ?? "") + (item.hasEOL ? "\n" : "");
    }
    if (text.length > room) {
      void reader.cancel().catch(() => {});
      return undefined;
    }
  }
}

/** Lets `for await` read a ReadableStream where the engine does not (WebKit's); nothing where it does. */
export function iterableStreams(proto: object = ReadableStream.prototype): void {
  const target = proto as Record<symbol, unknown>;
  if (typeof target[Symbol.asyncIterator] === "function") return;
  const iterate = async function* (this: ReadableStream<unknown>) {
    const reader = this.getReader();
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        yield value;
      }
    } finally {
      reader.releaseLock();
    }
  };
  Object.defineProperty(target, Symbol.asyncIterator, { value: iterate, writable: true, configurable: true });
}

let pdfLoader: () => Promise<PdfLibrary> = async () => {
  iterableStreams();
  // With the parser's handler on the global object, the extractor runs it on this thread
  // instead of starting a worker of its own.
  const [parser, lib] = await Promise.all([import("pdfjs-dist/legacy/build/pdf.worker.mjs"), import("pdfjs-dist/legacy/build/pdf.min.mjs")]);
  (globalThis as { pdfjsWorker?: unknown }).pdfjsWorker ??= parser;
  return lib as unknown as PdfLibrary;
};

let loaded: Promise<PdfLibrary> | null = null;

/** The extractor, loaded once (again after a failed load). */
export function loadPdfLibrary(): Promise<PdfLibrary> {
  loaded ??= pdfLoader().catch((e: unknown) => {
    loaded = null;
    throw e;
  });
  return loaded;
}

/** The file name without its folder and the bundler's query ("…/cmaps/UniJIS-UCS2-H.bcmap" → "UniJIS-UCS2-H.bcmap"). */
const byFileName = (urls: Record<string, string>) => Object.fromEntries(Object.entries(urls).map(([path, url]) => [path.slice(path.lastIndexOf("/") + 1), url]));

// The extractor's character maps (the text of fonts that name a predefined encoding, as most
// Chinese, Japanese and Korean PDFs do) and its standard fonts (the fourteen fonts a PDF may use
// without embedding them). They ship as files of the app, never inlined, so they are fetched from
// the app's own origin under its policy, and only when a PDF needs one.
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

/** Hands the extractor a bundled file it asks for by kind and name; anything else is refused. */
class BundledData {
  async fetch({ kind, filename }: { kind: string; filename: string }): Promise<Uint8Array> {
    const url = Object.hasOwn(BUNDLED_DATA, kind) && Object.hasOwn(BUNDLED_DATA[kind], filename) ? BUNDLED_DATA[kind][filename] : undefined;
    if (!url) throw new Error(`not bundled: ${kind} ${filename}`);
    return readBundled(url);
  }
}

/** How many bundled files of each kind ship with the app. */
export const bundledDataCount = (kind: "cMapUrl" | "standardFontDataUrl") => Object.keys(BUNDLED_DATA[kind]).length;

/**
 * Another loader of the extractor and reader of its bundled files (tests in Node use its build
 * for Node and read the files from disk).
 */
export function setPdfLoader(loader: () => Promise<PdfLibrary>, read?: (url: string) => Promise<Uint8Array>): void {
  pdfLoader = loader;
  loaded = null;
  if (read) readBundled = read;
}

const cancelled = (signal?: AbortSignal) => {
  if (signal?.aborted) throw new Unreadable(READ_MESSAGES.cancelled);
};

export async function readPdf(bytes: Uint8Array, signal?: AbortSignal): Promise<ReadResult> {
  const lib = await loadPdfLibrary();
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
      const text = await pageText(page.streamTextContent({ disableNormalization: true }), TEXT_LIMIT - total - 1);
      page.cleanup();
      if (text === undefined) return { kind: "unreadable", reason: READ_MESSAGES.tooLong };
      total += text.length + 1;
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
