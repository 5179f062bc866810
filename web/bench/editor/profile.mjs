// Profiles the note editor while typing at line 5,000 of the bench note: prints the functions
// with the most self time (not minified), to find which part of the editor costs per key.
/* global window */
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";
import { serveBuilt } from "../serve.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), "tarvo-bench-profile-"));
try {
  await build({ configFile: join(here, "../../vite.config.ts"), root: here, base: "./", logLevel: "warn", build: { outDir: out, emptyOutDir: true, target: "es2022", minify: false } });
  const { origin, close } = await serveBuilt(out);
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--headless", "--no-sandbox", "--disable-gpu"] });
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  await page.goto(`${origin}/index.html`);
  await page.waitForFunction(() => "__bench" in window);
  await page.evaluate(() => window.__bench.open("ours"));
  await page.evaluate(() => window.__bench.place(5000));
  await page.waitForTimeout(3000);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Profiler.start");
  const keys = Number(process.env.KEYS ?? 60);
  for (let i = 0; i < keys; i++) {
    await page.keyboard.type("abcdefghij "[i % 11]);
    await page.waitForFunction((n) => window.__bench.keyCount() >= n, i + 1, { polling: 5 });
  }
  const { profile } = await cdp.send("Profiler.stop");
  const r = await page.evaluate(() => window.__bench.results());
  const s = [...r.keyTimes].sort((a, b) => a - b);
  console.log("keys", s.length, "p50", s[Math.floor(s.length / 2)].toFixed(1), "p95", s[Math.ceil(0.95 * s.length) - 1].toFixed(1));
  const self = new Map();
  const dt = profile.timeDeltas;
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  for (let i = 0; i < profile.samples.length; i++) {
    const n = byId.get(profile.samples[i]);
    const f = n.callFrame;
    const k = `${f.functionName || "(anon)"} ${f.url.split("/").pop()}:${f.lineNumber}`;
    self.set(k, (self.get(k) ?? 0) + (dt[i] ?? 0) / 1000);
  }
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  console.log("total ms", total.toFixed(0));
  for (const [k, v] of [...self].sort((a, b) => b[1] - a[1]).slice(0, Number(process.env.TOP ?? 40))) console.log(v.toFixed(1).padStart(8), k);
  if (process.env.PROFILE_OUT) writeFileSync(process.env.PROFILE_OUT, JSON.stringify(profile));
  await browser.close();
  close();
} finally {
  rmSync(out, { recursive: true, force: true });
}
