import type { Plugin } from "vite";
import { GROWTH_HOOK } from "../src/editor/drop/streamBudget.ts";

// The PDF extractor unpacks a document's streams (page contents, fonts) into buffers that it
// doubles as they fill, with no upper bound: a small file whose page unpacks into gigabytes
// fills the reader worker's memory for minutes. Its parser offers no limit, so the build adds
// one call where a stream's buffer grows: the reader worker answers it and stops the reading
// when one stream or the document as a whole unpacks past its limits (`streamBudget.ts`). The
// build stops when the extractor's code no longer has the place the call goes, so an update of
// the package cannot drop the limit unnoticed.
const WORKER = /\/pdfjs-dist\/legacy\/build\/pdf\.worker\.mjs$/;
const GROWTH = `  ensureBuffer(requested) {
    const buffer = this.buffer;
    if (requested <= buffer.byteLength) {
      return buffer;
    }
`;

export function pdfStreamLimits(): Plugin {
  return {
    name: "pdf-stream-limits",
    enforce: "pre",
    transform(code, id) {
      if (!WORKER.test(id.split("?")[0])) return null;
      const at = code.indexOf(GROWTH);
      if (at < 0 || code.indexOf(GROWTH, at + 1) >= 0) {
        this.error("pdf-stream-limits: the PDF extractor's stream buffer code changed; the reader's unpacking limit would be lost");
      }
      const hook = `    globalThis.${GROWTH_HOOK}?.(requested, buffer.byteLength);\n`;
      return { code: code.slice(0, at + GROWTH.length) + hook + code.slice(at + GROWTH.length), map: null };
    },
  };
}
