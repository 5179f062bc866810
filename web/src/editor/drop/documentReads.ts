// What the reader worker does with a document: the text of a PDF or a Word document as a
// reading result. Kept apart from the worker's entry so tests run it in-process. What a
// reading unpacks counts against `streamBudget`; a PDF reading past it ends as unreadable,
// whatever the extractor made of the stop.
import { readDocx } from "./docx";
import { readPdf } from "./pdf";
import { checkText, READ_MESSAGES, Unreadable, type ReadResult } from "./readText";
import { endBudget, overBudget, startBudget } from "./streamBudget";

export type DocumentKind = "pdf" | "docx";

export async function readDocument(kind: DocumentKind, bytes: Uint8Array, signal?: AbortSignal): Promise<ReadResult> {
  startBudget();
  try {
    // A Word document past its own limit has no text, as it always had; a PDF past the budget is unreadable.
    if (kind === "docx") return await settled(async () => checkText(await readDocx(bytes)));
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
