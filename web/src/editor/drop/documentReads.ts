// What the reader worker does with a document: the text of a PDF or a Word document as a
// reading result. Kept apart from the worker's entry so tests run it in-process.
import { readDocx } from "./docx";
import { readPdf } from "./pdf";
import { checkText, READ_MESSAGES, Unreadable, type ReadResult } from "./readText";

export type DocumentKind = "pdf" | "docx";

export async function readDocument(kind: DocumentKind, bytes: Uint8Array, signal?: AbortSignal): Promise<ReadResult> {
  try {
    return kind === "pdf" ? await readPdf(bytes, signal) : checkText(await readDocx(bytes));
  } catch (e) {
    return { kind: "unreadable", reason: e instanceof Unreadable ? e.reason : READ_MESSAGES.failed };
  }
}
