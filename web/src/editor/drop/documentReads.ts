// What the reader worker does with a document: the text of a PDF or a Word document as a
// reading result. Kept apart from the worker's entry so tests run it in-process. A PDF
// reading that unpacks past the limits of `streamBudget` ends as unreadable, whatever the
// extractor made of the stop.
import { readDocx } from "./docx";
import { readPdf } from "./pdf";
import { checkText, READ_MESSAGES, Unreadable, type ReadResult } from "./readText";
import { endBudget, overBudget, startBudget } from "./streamBudget";

export type DocumentKind = "pdf" | "docx";

export async function readDocument(kind: DocumentKind, bytes: Uint8Array, signal?: AbortSignal): Promise<ReadResult> {
  if (kind === "docx") return settled(async () => checkText(await readDocx(bytes)));
  startBudget();
  try {
    const result = await settled(() => readPdf(bytes, signal));
    return overBudget() ? { kind: "unreadable", reason: READ_MESSAGES.failed } : result;
  } finally {
    endBudget();
  }
}

async function settled(read: () => Promise<ReadResult>): Promise<ReadResult> {
  try {
    return await read();
  } catch (e) {
    return { kind: "unreadable", reason: e instanceof Unreadable ? e.reason : READ_MESSAGES.failed };
  }
}
