// The extractor's worker code, loaded as a module into the reader worker, where the
// extractor runs its worker side on the same thread.
declare module "pdfjs-dist/legacy/build/pdf.worker.mjs" {
  export const WorkerMessageHandler: unknown;
}
declare module "pdfjs-dist/legacy/build/pdf.min.mjs" {
  export function getDocument(src: Record<string, unknown>): unknown;
}
