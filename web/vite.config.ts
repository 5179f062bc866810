import { defineConfig } from "vitest/config";
import { iconPngs } from "./build-tools/iconPngs.ts";
import { keepOutOfEntry } from "./build-tools/keepOutOfEntry.ts";
import { pdfStreamLimits } from "./build-tools/pdfStreamLimits.ts";
import { thirdPartyLicences } from "./build-tools/thirdPartyLicences.ts";
import { earlyAppearanceScript } from "./src/appearance/early.ts";
import { namedFamilies } from "./src/appearance/families.ts";

// The page is served by the desktop app from its embedded asset table, so every
// path must be relative and the output lands in ../dist, which the native build embeds.
export default defineConfig({
  base: "./",
  plugins: [
    iconPngs(),
    keepOutOfEntry(["@codemirror", "@lezer"]),
    thirdPartyLicences(),
    {
      name: "early-appearance",
      transformIndexHtml: () => [{ tag: "script", children: earlyAppearanceScript(), injectTo: "head" }],
    },
    {
      // The families the page's font lists name, which the desktop app looks up at start.
      name: "font-families",
      generateBundle() {
        this.emitFile({ type: "asset", fileName: "font-families.json", source: JSON.stringify(namedFamilies()) });
      },
    },
  ],
  // The development page the desktop app may load instead of its embedded assets.
  server: { host: "127.0.0.1", port: 1430, strictPort: true },
  // The reader worker loads the PDF extractor on demand, so its bundle is split into modules;
  // the extractor gets its unpacking limit there.
  worker: { format: "es", plugins: () => [pdfStreamLimits()] },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "happy-dom",
    passWithNoTests: true,
    include: ["src/**/*.test.ts", "src/**/*.test.tsx", "test/unit/**/*.test.ts"],
  },
});
