// The reader worker: reads dropped PDF and Word documents off the page's thread, one
// message per document, and the page ends a reading it gives up on by terminating the worker. "prepare" loads the
// PDF extractor ahead of a drop. What a reading may unpack is limited (`streamBudget`); a
// reading the page gives up on ends with the worker itself (the page terminates it).
import { readDocument, type DocumentKind } from "./documentReads";
import { loadPdfLibrary } from "./pdf";
import { installStreamBudget, overBudget } from "./streamBudget";

export type ReaderRequest = { kind: DocumentKind; id: number; bytes: Uint8Array } | { kind: "prepare" };

interface WorkerScope {
  onmessage: ((e: MessageEvent<ReaderRequest>) => void) | null;
  postMessage(message: unknown): void;
}

const scope = self as unknown as WorkerScope;
installStreamBudget(self as unknown as Parameters<typeof installStreamBudget>[0]);
scope.onmessage = (e) => {
  const request = e.data;
  if (request.kind === "prepare") {
    void loadPdfLibrary().catch(() => {});
    return;
  }
  // A reading stopped at the unpacking limit leaves the worker's memory full of what it unpacked:
  // the page then replaces the worker, which gives it all back at once.
  void readDocument(request.kind, request.bytes).then((result) => scope.postMessage({ id: request.id, result, retire: overBudget() }));
};
