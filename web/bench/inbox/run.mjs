// Inbox bench: `npm run bench:inbox [rounds]`. Builds the bench page, opens it in Debian's
// Chromium and, alternating the inbox panel and a plain list of the same 1,000 texts over
// the rounds, measures the time from the list's answer to the frame that shows it, and
// keydown-to-frame times of 20 search keystrokes. Prints medians with their spread.
/* global window */
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";
import { serveBuilt } from "../serve.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), "tarvo-bench-inbox-"));
const rounds = Number(process.argv[2] ?? 5);
const BUDGET = { drawMs: 100, keyP95: 16 };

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
  const draw = await page.evaluate((k) => window.__bench.open(k), kind);
  await page.locator(".kelmot-search").click();
  for (const ch of "cafe num") {
    await page.keyboard.type(ch);
    await page.waitForTimeout(30);
  }
  for (const key of ["Backspace", "Backspace", "Backspace", "Backspace", "r", "o", "Backspace", "Backspace", "Backspace", "Backspace", "Backspace", "Backspace"]) {
    await page.keyboard.press(key);
    await page.waitForTimeout(30);
  }
  await page.waitForTimeout(100);
  const keys = await page.evaluate(() => window.__bench.keys());
  await page.close();
  return { draw, keyP95: pct(keys, 95), keys: keys.length };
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
    drawMs: spread(res[k].map((x) => x.draw)),
    keyP95Ms: spread(res[k].map((x) => x.keyP95)),
    keysPerRound: res[k][0].keys,
  });
  console.table([row("ours"), row("plain")]);
  const draw = pct(res.ours.map((x) => x.draw), 50);
  const key = pct(res.ours.map((x) => x.keyP95), 50);
  const ratio = draw / pct(res.plain.map((x) => x.draw), 50);
  console.log(`load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}; rounds ${rounds}`);
  console.log(`inbox draw median ${draw.toFixed(1)} ms (budget ${BUDGET.drawMs}), ${ratio.toFixed(2)}× the plain list; search key p95 median ${key.toFixed(1)} ms (budget ${BUDGET.keyP95})`);
  process.exitCode = draw <= BUDGET.drawMs && key <= BUDGET.keyP95 ? 0 : 1;
} finally {
  rmSync(out, { recursive: true, force: true });
}
