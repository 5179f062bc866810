// The reader worker: reads dropped PDF and Word documents off the page's thread, one
// message per document, and stops a reading when the page cancels it. "prepare" loads the
// PDF extractor ahead of a drop.
import { readDocument, type DocumentKind } from "./documentReads";
import { loadPdfLibrary } from "./pdf";

export type ReaderRequest = { kind: DocumentKind; id: number; bytes: Uint8Array } | { kind: "cancel"; id: number } | { kind: "prepare" };

interface WorkerScope {
  onmessage: ((e: MessageEvent<ReaderRequest>) => void) | null;
  postMessage(message: unknown): void;
}

const scope = self as unknown as WorkerScope;
const readings = new Map<number, AbortController>();

scope.onmessage = (e) => {
  const request = e.data;
  if (request.kind === "prepare") {
    void loadPdfLibrary().catch(() => {});
    return;
  }
  if (request.kind === "cancel") {
    readings.get(request.id)?.abort();
    return;
  }
  const reading = new AbortController();
  readings.set(request.id, reading);
  void readDocument(request.kind, request.bytes, reading.signal).then((result) => {
    readings.delete(request.id);
    if (!reading.signal.aborted) scope.postMessage({ id: request.id, result });
  });
};
