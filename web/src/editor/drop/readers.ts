// Turning a dropped file into text or an image: plain text in UTF-8 or UTF-16, Word
// documents (.docx, .docm) and the text of PDF files. Plain text and images are read on the
// page; Word and PDF documents in the reader worker, so unpacking and parsing them never
// hold up typing. Every reader keeps to the limits, so a huge file or a small archive that
// unpacks into a huge one is refused, not read.
import { imageTypeForName, PICTURE_TOO_LARGE, prepareImage, type PreparedImage } from "../attach/imageTypes";
import type { DocumentKind } from "./documentReads";
import type { ReaderRequest } from "./readerWorker";
import { checkText, decodeText, FILE_LIMIT, READ_MESSAGES, Unreadable, type ReadResult } from "./readText";

export { checkText, decodeText, FILE_LIMIT, READ_MESSAGES, TEXT_LIMIT, type ReadResult } from "./readText";

/** What a reader needs of a dropped file (a page File, or one read from disk). */
export interface DroppedFile {
  name: string;
  type: string;
  size: number;
  /** A fresh buffer on every call: the reader may hand it to the worker. */
  arrayBuffer(): Promise<ArrayBuffer>;
}

type DocumentReader = (kind: DocumentKind, bytes: Uint8Array, signal?: AbortSignal) => Promise<ReadResult>;

let worker: Worker | null = null;
let nextId = 1;
/** The readings in flight in the current worker. */
const pending = new Map<number, (result: ReadResult) => void>();

/**
 * Ends the current worker and every reading it had (with `result`); the next reading starts a
 * new one. Terminating is the only sure stop: a reading deep in one huge page never gets back to
 * the worker's messages.
 */
function replaceWorker(result: ReadResult): void {
  worker?.terminate();
  worker = null;
  prepared = false;
  const waiting = [...pending.values()];
  pending.clear();
  for (const done of waiting) done(result);
}

function send(request: ReaderRequest, transfer: Transferable[] = []): void {
  if (!worker) {
    const w = new Worker(new URL("./readerWorker.ts", import.meta.url), { type: "module" });
    w.onmessage = (e: MessageEvent<{ id: number; result: ReadResult; retire?: boolean }>) => {
      pending.get(e.data.id)?.(e.data.result);
      if (e.data.retire && worker === w) replaceWorker({ kind: "unreadable", reason: READ_MESSAGES.failed });
    };
    // A worker that cannot start or breaks fails the readings it had; the next one starts anew.
    w.onerror = w.onmessageerror = () => {
      if (worker === w) replaceWorker({ kind: "unreadable", reason: READ_MESSAGES.failed });
    };
    worker = w;
  }
  worker.postMessage(request, transfer);
}

let readDocument: DocumentReader = (kind, bytes, signal) =>
  new Promise((resolve) => {
    if (signal?.aborted) return resolve({ kind: "unreadable", reason: READ_MESSAGES.cancelled });
    const id = nextId++;
    const cancel = () => {
      if (pending.has(id)) replaceWorker({ kind: "unreadable", reason: READ_MESSAGES.cancelled });
    };
    pending.set(id, (result) => {
      signal?.removeEventListener("abort", cancel);
      pending.delete(id);
      resolve(result);
    });
    signal?.addEventListener("abort", cancel);
    send({ kind, id, bytes }, [bytes.buffer]);
  });

/** Reads documents in-process instead of in the worker (tests in Node, which has no workers). */
export function setDocumentReader(reader: DocumentReader): void {
  readDocument = reader;
  prepared = true;
}

let prepared = false;

/**
 * Starts the reader worker loading the PDF extractor (once per page), so a PDF dropped soon
 * after is read without waiting for it: called while a drag with files moves over the editor.
 */
export function preparePdfReader(): void {
  if (prepared) return;
  prepared = true;
  send({ kind: "prepare" });
}

const cancelled = (signal?: AbortSignal) => {
  if (signal?.aborted) throw new Unreadable(READ_MESSAGES.cancelled);
};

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
    if (lower.endsWith(".pdf") || file.type === "application/pdf") return await readDocument("pdf", bytes, signal);
    if (lower.endsWith(".docx") || lower.endsWith(".docm")) return await readDocument("docx", bytes, signal);
    if (lower.endsWith(".doc")) return { kind: "unreadable", reason: READ_MESSAGES.oldWord };
    const text = decodeText(bytes);
    // eslint-disable-next-line no-control-regex
    return checkText(text !== undefined && /[\u0000-\u0008\u000b\u000e-\u001f]/.test(text) ? undefined : text);
  } catch (e) {
    return { kind: "unreadable", reason: e instanceof Unreadable ? e.reason : e === PICTURE_TOO_LARGE ? PICTURE_TOO_LARGE : READ_MESSAGES.failed };
  }
}
