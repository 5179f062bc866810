import { resolve } from "node:path";
import { readdirSync } from "node:fs";
import { defineConfig, mergeConfig } from "vite";
import base from "../../vite.config.ts";

// The production build plus the test pages under test/browser/pages (each mounts the
// real shell with test parts plugged in). Never used for the shipped build.
const web = resolve(import.meta.dirname, "../..");
const pages = readdirSync(resolve(import.meta.dirname, "pages")).filter((f) => f.endsWith(".html"));

export default mergeConfig(base, defineConfig({
  root: web,
  build: {
    rollupOptions: {
      input: Object.fromEntries([
        ["index", resolve(web, "index.html")],
        ...pages.map((f) => [f.replace(/\.html$/, ""), resolve(import.meta.dirname, "pages", f)]),
      ]),
    },
  },
}));
