// Builds test/app/mirrorDisk.ts into one script that a journey injects into the running app
// (through WebDriver), and writes it to the path given: node test/app/bundle.mjs OUT.js
import { writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) throw new Error("usage: node test/app/bundle.mjs OUT.js");
const result = await build({
  configFile: false,
  logLevel: "warn",
  root: resolve(here, "../.."),
  build: {
    write: false,
    minify: false,
    lib: { entry: resolve(here, "mirrorDisk.ts"), formats: ["iife"], name: "__espejoModulo", fileName: "espejo" },
  },
});
const chunk = (Array.isArray(result) ? result[0] : result).output.find((o) => o.type === "chunk");
writeFileSync(out, chunk.code);
