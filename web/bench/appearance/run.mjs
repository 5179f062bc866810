// Appearance bench: `npm run bench:appearance`. Builds two pages with the note editor on a
// 10,000-line note in the app's layout, one with the one style sheet and one with the
// rules it replaced, and in Debian's Chromium measures, alternating the two over several
// rounds: the first contentful paint of each (the sheet's cost, as a ratio), and on the
// new page the script and style time of a skin change, alternating with the bare restyle
// that any write of a root variable causes (its floor). Prints medians with their spread.
/* global window */
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir, loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";
import { serveBuilt } from "../serve.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), "tarvo-bench-appearance-"));
const ROUNDS = Number(process.env.ROUNDS ?? 7);
const BUDGET = { skinMs: 16, paintRatio: 1.05 };

const median = (l) => {
  const s = [...l].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const spread = (l) => [Math.min(...l), Math.max(...l)].map((x) => +x.toFixed(1));

async function firstPaint(browser, origin, page) {
  const p = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  await p.goto(`${origin}/${page}.html`);
  await p.waitForFunction(() => "__bench" in window && window.__bench.ready() && window.__bench.firstPaint() !== null);
  const t = await p.evaluate(() => window.__bench.firstPaint());
  return { p, t };
}

try {
  await build({
    root: here,
    base: "./",
    logLevel: "warn",
    build: {
      outDir: out,
      emptyOutDir: true,
      target: "es2022",
      modulePreload: { polyfill: false },
      rollupOptions: { input: { new: join(here, "new.html"), old: join(here, "old.html") } },
    },
  });
  const { origin, close: closeServer } = await serveBuilt(out);
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  const paint = { new: [], old: [] };
  const skin = [];
  const bare = [];
  for (let round = 0; round < ROUNDS; round++) {
    for (const page of round % 2 ? ["old", "new"] : ["new", "old"]) {
      const { p, t } = await firstPaint(browser, origin, page);
      paint[page].push(t);
      if (page === "new") {
        await p.evaluate(() => window.__bench.skinChange(0));
        for (let i = 1; i <= 13; i++) {
          skin.push(await p.evaluate((k) => window.__bench.skinChange(k), i));
          bare.push(await p.evaluate((k) => window.__bench.bareRestyle(k), i));
        }
      }
      await p.close();
    }
  }
  await browser.close();
  closeServer();
  const ratios = paint.new.map((n, i) => n / paint.old[i]);
  const result = {
    rounds: ROUNDS,
    load: loadavg().map((x) => +x.toFixed(1)),
    lines: 10000,
    skinChangeMs: { median: +median(skin).toFixed(2), spread: spread(skin), n: skin.length },
    bareRestyleMs: { median: +median(bare).toFixed(2), spread: spread(bare), n: bare.length },
    skinOverBare: { median: +median(skin.map((s, i) => s / bare[i])).toFixed(2) },
    firstPaintMs: {
      new: { median: +median(paint.new).toFixed(1), spread: spread(paint.new) },
      old: { median: +median(paint.old).toFixed(1), spread: spread(paint.old) },
    },
    paintRatio: { median: +median(ratios).toFixed(3), spread: spread(ratios.map((r) => r * 1000)).map((x) => x / 1000) },
  };
  result.skinOk = result.skinChangeMs.median <= BUDGET.skinMs;
  result.paintOk = result.paintRatio.median <= BUDGET.paintRatio;
  console.log(JSON.stringify(result, null, 1));
} finally {
  rmSync(out, { recursive: true, force: true });
}
