// Where a search key's and a warm draw's time goes: `node bench/inbox/profile.mjs [keys|draw]`.
// Builds the bench page unminified, opens the panel twice, then records a CPU profile of the
// search keystrokes (or of three warm draws) and prints the functions with the most self time.
// TRACE=1 records a Chromium trace instead and prints the main thread's self time by event
// (script, style, layout, paint); KEEP=dir keeps the built page there, to read its lines.
/* global window */
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";
import { serveBuilt } from "../serve.mjs";
import { typeKeys } from "./keys.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const out = process.env.KEEP ?? mkdtempSync(join(tmpdir(), "tarvo-bench-inbox-prof-"));
const what = process.argv[2] ?? "keys";
try {
  await build({ root: here, base: "./", logLevel: "warn", build: { outDir: out, emptyOutDir: true, target: "es2022", minify: false } });
  const { origin, close } = await serveBuilt(out);
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-gpu-vsync", "--disable-frame-rate-limit"],
  });
  const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
  await page.goto(`${origin}/index.html`);
  await page.waitForFunction(() => "__bench" in window);
  await page.evaluate(() => window.__bench.open("ours"));
  await page.waitForTimeout(200);
  await page.evaluate(() => window.__bench.open("ours"));
  await page.waitForTimeout(300);
  const tracing = process.env.TRACE === "1";
  if (tracing) await browser.startTracing(page, { categories: ["toplevel", "devtools.timeline", "blink", "v8.execute", "__metadata"] });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  if (!tracing) await cdp.send("Profiler.start");
  if (what === "draw") {
    for (let i = 0; i < 3; i++) {
      console.log("draw", await page.evaluate(() => window.__bench.open("ours")));
      await page.waitForTimeout(100);
    }
  } else {
    await page.locator(".kelmot-search").click();
    await typeKeys(page, 100);
    console.log("keys", (await page.evaluate(() => window.__bench.keys())).map((x) => x.toFixed(1)).join(" "));
  }
  const { profile } = tracing ? { profile: { nodes: [], samples: [], timeDeltas: [] } } : await cdp.send("Profiler.stop");
  if (tracing) {
    // Thread time by event name on the page's main thread (nested events are in their parents' time too).
    const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
    const main = events.find((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain");
    // Self time: an event's thread time less that of the events nested in it.
    const list = events.filter((e) => e.ph === "X" && e.pid === main.pid && e.tid === main.tid && e.tdur !== undefined).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
    const by = new Map();
    const stack = [];
    const self = new Map();
    for (const e of list) {
      while (stack.length && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= e.ts) stack.pop();
      const parent = stack[stack.length - 1];
      if (parent) self.set(parent, (self.get(parent) ?? parent.tdur) - e.tdur);
      self.set(e, self.get(e) ?? e.tdur);
      stack.push(e);
    }
    for (const [e, t] of self) by.set(e.name, (by.get(e.name) ?? 0) + t / 1000);
    for (const [n, ms] of [...by].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log("trace", ms.toFixed(1).padStart(8), n);
  }
  const self = new Map();
  const dt = profile.timeDeltas;
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  profile.samples.forEach((id, i) => {
    const n = byId.get(id);
    const f = n.callFrame;
    const name = `${f.functionName || "(anon)"} ${f.url.split("/").pop()}:${f.lineNumber}`;
    self.set(name, (self.get(name) ?? 0) + (dt[i + 1] ?? 0) / 1000);
  });
  // Total time: each function counted once per sample in whose stack it stands.
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const total = new Map();
  profile.samples.forEach((id, i) => {
    const seen = new Set();
    for (let n = id; n !== undefined; n = parent.get(n)) {
      const f = byId.get(n).callFrame;
      const name = `${f.functionName || "(anon)"} ${f.url.split("/").pop()}:${f.lineNumber}`;
      if (seen.has(name)) continue;
      seen.add(name);
      total.set(name, (total.get(name) ?? 0) + (dt[i + 1] ?? 0) / 1000);
    }
  });
  // CHILDREN=name: the total time of each function called straight from that one.
  if (process.env.CHILDREN) {
    const under = new Map();
    profile.samples.forEach((id, i) => {
      let child = null;
      for (let n = id; n !== undefined; n = parent.get(n)) {
        const f = byId.get(n).callFrame;
        if (f.functionName === process.env.CHILDREN && child) {
          const c = byId.get(child).callFrame;
          const name = `${c.functionName || "(anon)"} ${c.url.split("/").pop()}:${c.lineNumber}`;
          under.set(name, (under.get(name) ?? 0) + (dt[i + 1] ?? 0) / 1000);
          break;
        }
        child = n;
      }
    });
    for (const [n, ms] of [...under].sort((a, b) => b[1] - a[1]).slice(0, 15)) console.log("child", ms.toFixed(1).padStart(8), n);
  }
  if (process.env.TOTAL) for (const [n, ms] of [...total].filter(([n]) => n.includes(".js:")).sort((a, b) => b[1] - a[1]).slice(0, 60)) console.log("total", ms.toFixed(1).padStart(8), n);
  const top = [...self].filter(([n]) => !n.startsWith("(idle)") && !n.startsWith("(program)")).sort((a, b) => b[1] - a[1]).slice(0, 40);
  for (const [n, ms] of top) console.log(ms.toFixed(1).padStart(8), n);
  console.log("idle", (self.get("(idle) :-1") ?? 0).toFixed(1), "program", (self.get("(program) :-1") ?? 0).toFixed(1), "gc", (self.get("(garbage collector) :-1") ?? 0).toFixed(1));
  await browser.close();
  close();
} finally {
  if (!process.env.KEEP) rmSync(out, { recursive: true, force: true });
}
