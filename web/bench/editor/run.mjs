// Editor bench: `npm run bench:editor`. Builds the bench page, opens it in Debian's
// Chromium, and for the note editor and a plain CodeMirror editor with the Markdown
// language (same seeded note: 10,000 lines with pills, links, long wrapped lines and
// 3,000 outline levels) measures the time to the first painted line and, for 300
// characters typed at line 5,000, keystroke-to-frame times and long tasks, then how far the
// scroll height moves per screen while scrolling from top to bottom (the error of the assumed
// line heights). The two sides alternate over several rounds (ROUNDS, default 3); medians
// and spreads are reported.
/* global window, document */
import { mkdtempSync, rmSync } from "node:fs";
import { availableParallelism, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";
import { serveBuilt } from "../serve.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), "tarvo-bench-editor-"));

const BUDGET = { open: 300, p95: 16, ratio: 1.5, longTask: 50, driftPerScreen: 2 };
const ROUNDS = Number(process.env.ROUNDS ?? 3);

const median = (xs) => pct(xs, 50);
const spread = (xs) => [+Math.min(...xs).toFixed(2), +Math.max(...xs).toFixed(2)];

function pct(list, p) {
  const s = [...list].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)] : NaN;
}

async function measure(browser, origin, kind) {
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  await page.goto(`${origin}/index.html`);
  await page.waitForFunction(() => "__bench" in window);
  const open = await page.evaluate((k) => window.__bench.open(k), kind);
  await page.evaluate(() => window.__bench.place(5000));
  await page.waitForTimeout(500);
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
  await page.waitForTimeout(kind === "ours" ? 4000 : 1000);
  if (kind === "ours") {
    let last = -1;
    for (let i = 0; i < 30; i++) {
      const n = await page.evaluate(() => window.__bench.estimates());
      if (n === last && n > 0) break;
      last = n;
      await page.waitForTimeout(500);
    }
  }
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
    driftMedian: +median(scroll.drifts).toFixed(2),
    driftP95: +pct(scroll.drifts, 95).toFixed(2),
    driftMax: +Math.max(...scroll.drifts).toFixed(2),
  };
}

try {
  await build({
    root: here,
    base: "./",
    logLevel: "warn",
    build: { outDir: out, emptyOutDir: true, target: "es2022", modulePreload: { polyfill: false } },
  });
  const { origin, close: closeServer } = await serveBuilt(out);
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    // Frames as soon as work allows, so a keystroke's time is its work, not the wait for vsync.
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-gpu-vsync", "--disable-frame-rate-limit", "--no-first-run", "--disable-background-networking"],
  });
  const rounds = { plain: [], ours: [] };
  for (let i = 0; i < ROUNDS; i++) {
    // Alternating sides, first one then the other, so the machine's load falls on both alike.
    const order = i % 2 === 0 ? ["plain", "ours"] : ["ours", "plain"];
    for (const kind of order) {
      const r = await measure(browser, origin, kind);
      rounds[kind].push(r);
      console.log(JSON.stringify({ round: i + 1, ...r }));
    }
  }
  await browser.close();
  closeServer();
  const sum = (kind) => {
    const rs = rounds[kind];
    const f = (k) => ({ median: +median(rs.map((r) => r[k])).toFixed(2), spread: spread(rs.map((r) => r[k])) });
    return { kind, rounds: rs.length, openMs: f("openMs"), p95: f("p95"), max: f("max"), longTasksOver50: f("longTasksOver50"), driftMedian: f("driftMedian"), driftP95: f("driftP95"), driftMax: f("driftMax") };
  };
  const plain = sum("plain");
  const ours = sum("ours");
  for (const r of [plain, ours]) console.log(JSON.stringify(r));
  const ratios = rounds.ours.map((r, i) => r.p95 / rounds.plain[i].p95);
  const ratio = median(ratios);
  const verdict = {
    cores: availableParallelism(),
    openOk: ours.openMs.median <= BUDGET.open,
    p95: ours.p95.median,
    p95Ok: ours.p95.median <= BUDGET.p95,
    ratio: +ratio.toFixed(2),
    ratioSpread: spread(ratios),
    ratioOk: ratio <= BUDGET.ratio,
    longTasksOk: ours.longTasksOver50.median === 0,
    driftPerScreen: ours.driftMedian.median,
    driftPerScreenPlain: plain.driftMedian.median,
    driftOk: ours.driftMedian.median <= BUDGET.driftPerScreen,
  };
  console.log(JSON.stringify(verdict));
} finally {
  rmSync(out, { recursive: true, force: true });
}
