import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Plugin } from "vite";

// The licences of third-party files the app ships as they are: the PDF extractor's code and
// its character maps and standard fonts (all in assets/). They land beside them, so every copy
// of the app carries them.
const PDFJS = resolve(import.meta.dirname, "../node_modules/pdfjs-dist");
export const SHIPPED_LICENCES: Record<string, string> = {
  "assets/LICENSE-pdfjs-dist.txt": resolve(PDFJS, "LICENSE"),
  "assets/LICENSE-pdfjs-dist-cmaps.txt": resolve(PDFJS, "cmaps/LICENSE"),
  "assets/LICENSE_FOXIT.txt": resolve(PDFJS, "standard_fonts/LICENSE_FOXIT"),
  "assets/LICENSE_LIBERATION.txt": resolve(PDFJS, "standard_fonts/LICENSE_LIBERATION"),
};

export function thirdPartyLicences(): Plugin {
  return {
    name: "third-party-licences",
    apply: "build",
    generateBundle() {
      for (const [fileName, from] of Object.entries(SHIPPED_LICENCES)) this.emitFile({ type: "asset", fileName, source: readFileSync(from) });
    },
  };
}
