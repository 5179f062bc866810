// Editor bench: `npm run bench:editor`. Builds the bench page, opens it in Debian's
// Chromium, and for the note editor and a plain CodeMirror editor with the Markdown
// language (same seeded note: 10,000 lines with pills, links, long wrapped lines and
// 3,000 outline levels) measures the time to the first painted line and, for 300
// characters typed at line 5,000 once the note has settled, keystroke-to-frame times and long tasks. The two sides
// alternate over BENCH_ROUNDS rounds (3 by default). After the typing, each side scrolls from
// top to bottom a screen at a time; how far the scroll height moves per screen is the error
// of the line heights the editor had assumed; every screen is judged (the largest move of any
// screen in any round), not only the median. OPEN_ONLY=1 measures the opening alone: the first
// opening in a fresh page, then the same note opened again as another tab once the first is closed.
/* global window, document, requestAnimationFrame, setTimeout */
import { mkdtempSync, rmSync } from "node:fs";
import { availableParallelism, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { serveBuilt } from "../serve.mjs";
import { alternateSides, launchChromium } from "./sides.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), "tarvo-bench-editor-"));

const BUDGET = { open: 300, p95: 16, ratio: 1.5, longTask: 50, driftPerScreen: 2, driftMaxPerScreen: 2 };

function pct(list, p) {
  const s = [...list].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)] : NaN;
}

/** Waits 4 s, then (ours) until the line-height estimates on screen stop changing. */
async function settle(page, kind) {
  await page.waitForTimeout(4000);
  if (kind !== "ours") return;
  let last = -1;
  for (let i = 0; i < 30; i++) {
    const n = await page.evaluate(() => window.__bench.estimates());
    if (n === last && n > 0) break;
    last = n;
    await page.waitForTimeout(500);
  }
}

async function measure(browser, origin, kind) {
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  await page.goto(`${origin}/index.html`);
  await page.waitForFunction(() => "__bench" in window);
  const open = await page.evaluate((k) => window.__bench.open(k), kind);
  if (process.env.OPEN_ONLY) {
    // The same note opened again as another tab, once the first is closed: what opening costs
    // once the page has run the editor before (its code compiled, its fonts loaded).
    await page.evaluate(() => window.__bench.close());
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 200))));
    const again = await page.evaluate((k) => window.__bench.open(k), kind);
    await page.close();
    return { kind, openMs: +open.toFixed(1), openWarmMs: +again.toFixed(1) };
  }
  await page.evaluate(() => window.__bench.place(5000));
  // Typing starts once the note has settled as it does after any pause (the language has read
  // the lines on screen and ours has its line-height estimates in), both sides waiting alike.
  // BENCH_EARLY=1 types 500 ms after placing the cursor instead.
  if (process.env.BENCH_EARLY) await page.waitForTimeout(500);
  else await settle(page, kind);
  const typed = "el zorro marron salta sobre el perro perezoso ".repeat(7).slice(0, 300);
  let i = 0;
  for (const ch of typed) {
    await page.keyboard.type(ch);
    i++;
    await page.waitForFunction((n) => window.__bench.keyCount() >= n, i, { polling: 5, timeout: 5000 }).catch(async (e) => {
      console.error(await page.evaluate(() => ({ keys: window.__bench.keyCount(), active: document.activeElement?.className })));
      throw e;
    });
  }
  const r = await page.evaluate(() => window.__bench.results());
  // The estimates settle after a pause in typing; then the scroll from top to bottom.
  await settle(page, kind);
  const scroll = await page.evaluate(() => window.__bench.scroll());
  await page.close();
  return {
    kind,
    openMs: +open.toFixed(1),
    keys: r.keyTimes.length,
    p50: +pct(r.keyTimes, 50).toFixed(2),
    p95: +pct(r.keyTimes, 95).toFixed(2),
    max: +Math.max(...r.keyTimes).toFixed(2),
    longTasksOver50: r.longTasks.filter((d) => d > 50).length,
    longestTask: r.longTasks.length ? +Math.max(...r.longTasks).toFixed(1) : 0,
    storeLevels: r.storeLevels,
    screens: scroll.screens,
    driftMedian: pct(scroll.drifts, 50),
    driftP95: pct(scroll.drifts, 95),
    driftMax: Math.max(...scroll.drifts),
    jumps: scroll.jumps,
    worstScreen: scroll.worst,
  };
}

try {
  await build({
    // The page's own config, for its plugins (the icon pictures are rendered at build time).
    configFile: join(here, "../../vite.config.ts"),
    root: here,
    base: "./",
    logLevel: "warn",
    build: { outDir: out, emptyOutDir: true, target: "es2022", modulePreload: { polyfill: false } },
  });
  const { origin, close: closeServer } = await serveBuilt(out);
  // Frames as soon as work allows, so a keystroke's time is its work, not the wait for vsync.
  const browser = await launchChromium(["--disable-gpu-vsync", "--disable-frame-rate-limit"]);
  // The verdict is on the medians, and each figure is shown with its spread.
  const { rounds, runs } = await alternateSides((kind) => measure(browser, origin, kind));
  await browser.close();
  closeServer();
  const median = (list) => pct(list, 50);
  const summary = (kind) => {
    const out = { kind };
    for (const k of process.env.OPEN_ONLY ? ["openMs", "openWarmMs"] : ["openMs", "p50", "p95", "max", "longTasksOver50", "driftMedian", "driftP95", "driftMax"]) {
      const v = runs[kind].map((m) => m[k]);
      out[k] = { median: median(v), min: Math.min(...v), max: Math.max(...v) };
    }
    return out;
  };
  const plain = summary("plain");
  const ours = summary("ours");
  for (const r of [plain, ours]) console.log(JSON.stringify(r));
  const openRatio = ours.openMs.median / plain.openMs.median;
  if (process.env.OPEN_ONLY) {
    const warmRatio = ours.openWarmMs.median / plain.openWarmMs.median;
    console.log(JSON.stringify({ rounds, openOk: ours.openMs.median <= BUDGET.open, openRatio: +openRatio.toFixed(2), openWarmRatio: +warmRatio.toFixed(2) }));
  }
  else {
    const ratio = ours.p95.median / plain.p95.median;
    const verdict = {
      cores: availableParallelism(),
      rounds,
      openOk: ours.openMs.median <= BUDGET.open,
      p95Ok: ours.p95.median <= BUDGET.p95,
      ratio: +ratio.toFixed(2),
      ratioOk: ratio <= BUDGET.ratio,
      driftPerScreen: ours.driftMedian.median,
      driftPerScreenPlain: plain.driftMedian.median,
      // The worst screen of every round: one jump of a screen is what the user sees.
      driftMaxPerScreen: ours.driftMax.max,
      driftMaxPerScreenPlain: plain.driftMax.max,
      driftOk: ours.driftMedian.median <= BUDGET.driftPerScreen && ours.driftMax.max <= BUDGET.driftMaxPerScreen,
      openRatio: +openRatio.toFixed(2),
      longTasksOk: ours.longTasksOver50.median === 0,
    };
    console.log(JSON.stringify(verdict));
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
