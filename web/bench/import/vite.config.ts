import { defineConfig } from "vite";
import { pdfStreamLimits } from "../../build-tools/pdfStreamLimits.ts";

// The bench page reads documents in the app's reader worker, with the extractor's limit as the app has it.
export default defineConfig({ worker: { format: "es", plugins: () => [pdfStreamLimits()] } });
