// Inbox bench: `npm run bench:inbox [rounds]`. Builds the bench page, opens it in Debian's
// Chromium and, alternating the inbox panel and a plain list of the same 1,000 texts over
// the rounds (a fresh page for each side in each round), measures the time from the list's
// answer to the frame that shows it, and keydown-to-frame times of 20 search keystrokes.
//
// A user opens the inbox inside an app that is already running, so the judged draw is a
// warm one: in the same page the panel (or the plain list) is closed and opened again with a
// newly answered list, WARM_OPENS times, and the median of those is the round's draw. The
// page's first draw, which also pays for compiling the code on its first run, is reported
// beside it as "cold". The keystrokes are typed into the last warm open, then typed once more
// under a Chromium trace for the main thread's CPU time per key. Prints medians over the
// rounds with their spread.
/* global window */
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";
import { serveBuilt } from "../serve.mjs";
import { KEYS, typeKeys } from "./keys.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), "tarvo-bench-inbox-"));
const rounds = Number(process.argv[2] ?? 5);
const BUDGET = { drawMs: 100, keyP95: 16 };
const WARM_OPENS = 5;

const pct = (list, p) => {
  const s = [...list].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)] : NaN;
};
const spread = (list) => `${pct(list, 50).toFixed(1)} (${Math.min(...list).toFixed(1)}–${Math.max(...list).toFixed(1)})`;

async function measure(browser, origin, kind) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
  page.on("pageerror", (e) => console.error("page:", e.message, e.stack));
  page.on("crash", () => console.error("page crashed"));
  await page.goto(`${origin}/index.html`);
  await page.waitForFunction(() => "__bench" in window);
  const cold = await page.evaluate((k) => window.__bench.open(k), kind);
  const warm = [];
  for (let i = 0; i < WARM_OPENS; i++) {
    await page.waitForTimeout(100);
    warm.push(await page.evaluate((k) => window.__bench.open(k), kind));
  }
  await page.locator(".kelmot-search").click();
  await typeKeys(page);
  const keys = await page.evaluate(() => window.__bench.keys());
  // The same keys again under a trace: the main thread's CPU time over them, all the page's work
  // (deferred work included) divided by the keys; CPU time is less swayed by a loaded machine.
  await browser.startTracing(page, { categories: ["toplevel", "__metadata"] });
  await typeKeys(page);
  const cpu = mainThreadCpu(JSON.parse((await browser.stopTracing()).toString())) / KEYS;
  await page.close();
  return { cold, draw: pct(warm, 50), keyP95: pct(keys, 95), keys: keys.length, cpu };
}

/** The renderer main thread's CPU time in a trace's top-level tasks, in ms. */
function mainThreadCpu(trace) {
  const events = trace.traceEvents ?? trace;
  // The browser's other renderers are in the trace too: the page's is the busiest main thread.
  const mains = events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain");
  let most = 0;
  for (const main of mains) {
    let total = 0;
    let end = -Infinity;
    for (const e of events
      .filter((e) => e.ph === "X" && e.pid === main.pid && e.tid === main.tid && e.cat.includes("toplevel") && e.tdur !== undefined)
      .sort((x, y) => x.ts - y.ts)) {
      // A task nested in another is already in its time.
      if (e.ts < end) continue;
      total += e.tdur / 1000;
      end = e.ts + e.dur;
    }
    most = Math.max(most, total);
  }
  return most;
}

try {
  await build({ root: here, base: "./", logLevel: "warn", build: { outDir: out, emptyOutDir: true, target: "es2022", minify: process.env.BENCH_MINIFY !== "0" } });
  const { origin, close: closeServer } = await serveBuilt(out);
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-gpu-vsync", "--disable-frame-rate-limit", "--no-first-run", "--disable-background-networking"],
  });
  const res = { ours: [], plain: [] };
  for (let r = 0; r < rounds; r++) {
    const order = r % 2 ? ["plain", "ours"] : ["ours", "plain"];
    for (const k of order) res[k].push(await measure(browser, origin, k));
  }
  await browser.close();
  closeServer();
  const row = (k) => ({
    kind: k,
    coldDrawMs: spread(res[k].map((x) => x.cold)),
    warmDrawMs: spread(res[k].map((x) => x.draw)),
    keyP95Ms: spread(res[k].map((x) => x.keyP95)),
    cpuPerKeyMs: spread(res[k].map((x) => x.cpu)),
    keysPerRound: res[k][0].keys,
  });
  console.table([row("ours"), row("plain")]);
  const draw = pct(res.ours.map((x) => x.draw), 50);
  const key = pct(res.ours.map((x) => x.keyP95), 50);
  const med = (k, f) => pct(res[k].map(f), 50);
  const ratio = draw / med("plain", (x) => x.draw);
  const coldRatio = med("ours", (x) => x.cold) / med("plain", (x) => x.cold);
  const keyRatio = key / med("plain", (x) => x.keyP95);
  const cpu = med("ours", (x) => x.cpu);
  console.log(`load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}; rounds ${rounds}, ${WARM_OPENS} warm opens a round`);
  console.log(
    `inbox warm draw median ${draw.toFixed(1)} ms (budget ${BUDGET.drawMs}), ${ratio.toFixed(2)}× the plain list; ` +
      `cold first draw ${coldRatio.toFixed(2)}× the plain list's; search key p95 median ${key.toFixed(1)} ms (budget ${BUDGET.keyP95}), ${keyRatio.toFixed(2)}× the plain list's; ` +
      `main-thread CPU per key ${cpu.toFixed(1)} ms, ${(cpu / med("plain", (x) => x.cpu)).toFixed(2)}× the plain list's`,
  );
  process.exitCode = draw <= BUDGET.drawMs && key <= BUDGET.keyP95 ? 0 : 1;
} finally {
  rmSync(out, { recursive: true, force: true });
}
