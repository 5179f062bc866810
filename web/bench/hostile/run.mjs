// Hostile files bench: `npm run bench:hostile [rounds]`. Builds the app's page (as the browser
// tests do) and runs hostile.run.ts in Node, which drives Debian's Chromium with the fake native
// side: each round drops, on a fresh window, a benign small PDF (the baseline) and the hostile
// files (a PDF that unpacks to 1.2 GB, a Word document that unpacks to 1 GB, a PNG of
// 20000 × 20000 pixels), in an order that turns over the rounds. Reported per file, as medians
// with their spread: how far the page's renderer process (page and reader worker) is from where
// it was once the dialog is closed, the longest the page went without running a task while the
// file was read, and the time to the dialog's answer. Targets: back within 50 MiB, never more
// than 200 ms without answering.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, "../..");
const out = mkdtempSync(join(tmpdir(), "tarvo-bench-hostile-"));
let status = 1;
try {
  await build({ configFile: join(web, "test/browser/vite.config.ts"), logLevel: "warn", build: { outDir: out, emptyOutDir: true } });
  const r = spawnSync(join(web, "node_modules/.bin/vitest"), ["run", "--config", join(here, "vitest.config.ts")], {
    cwd: web,
    stdio: "inherit",
    env: { ...process.env, TARVO_TEST_DIST: out, TARVO_BENCH_ROUNDS: process.argv[2] ?? "5" },
  });
  status = r.status ?? 1;
} finally {
  rmSync(out, { recursive: true, force: true });
}
process.exit(status);
