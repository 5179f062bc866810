// What the editor does after the big note's first painted frame: `npm run bench:editor:after`.
// For the note editor and plain CodeMirror (the same note, as in run.mjs) over BENCH_ROUNDS
// alternating rounds (3 by default): the page's main-thread CPU in the AFTER_MS (3 s) after the
// first painted frame, and, sampled every frame of that time, how often the scroll height
// changed and how often the fold markers on screen differed from the first frame's.
// The editor should settle with its first screen: no height change or marker arriving after it.
/* global window */
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { serveBuilt } from "../serve.mjs";
import { alternateSides, launchChromium } from "./sides.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), "tarvo-bench-after-"));
const AFTER_MS = Number(process.env.AFTER_MS ?? 3000);
const BUDGET = { cpuRatio: 3 };

const median = (l) => {
  const s = [...l].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function measure(browser, origin, kind) {
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  await page.goto(`${origin}/index.html`);
  await page.waitForFunction(() => "__bench" in window);
  const cdp = await page.context().newCDPSession(page);
  // Durations in the main thread's own CPU time, not the wall clock (the machine may be shared).
  await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
  const cpu = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "ThreadTime").value * 1000;
  await page.evaluate((k) => window.__bench.open(k), kind);
  const before = await cpu();
  const watched = await page.evaluate((ms) => window.__bench.watch(ms), AFTER_MS);
  const cpuMs = (await cpu()) - before;
  await page.close();
  return { kind, cpuMs: Math.round(cpuMs), ...watched };
}

try {
  await build({
    configFile: join(here, "../../vite.config.ts"),
    root: here,
    base: "./",
    logLevel: "error",
    build: { outDir: out, emptyOutDir: true, target: "es2022", modulePreload: { polyfill: false } },
  });
  const { origin, close } = await serveBuilt(out);
  // Frames at the display's pace, as the user gets them.
  const browser = await launchChromium();
  const { rounds, runs } = await alternateSides((kind) => measure(browser, origin, kind));
  await browser.close();
  close();
  const summary = (kind) => {
    const s = { kind };
    for (const k of ["cpuMs", "heightChanges", "lastHeightChange", "markerChanges", "lastMarkerChange"]) {
      const v = runs[kind].map((m) => m[k]);
      s[k] = { median: median(v), min: Math.min(...v), max: Math.max(...v) };
    }
    return s;
  };
  const plain = summary("plain");
  const ours = summary("ours");
  for (const s of [plain, ours]) console.log(JSON.stringify(s));
  const cpuRatio = ours.cpuMs.median / plain.cpuMs.median;
  console.log(
    JSON.stringify({
      rounds,
      load: loadavg().map((x) => +x.toFixed(1)),
      cpuRatio: +cpuRatio.toFixed(2),
      cpuOk: cpuRatio <= BUDGET.cpuRatio,
      heightSettled: ours.heightChanges.max === 0,
      markersWithFirstScreen: ours.markerChanges.max === 0,
    }),
  );
} finally {
  rmSync(out, { recursive: true, force: true });
}
