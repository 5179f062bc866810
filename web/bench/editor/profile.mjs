// Profiles the note editor while typing at line 5,000 of the bench note (OPEN=1: while it
// opens, up to its first painted frame; with WARM=1, its second opening in the page): prints the functions with the most self time (not
// minified), to find which part of the editor costs per key or at opening.
/* global window */
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";
import { serveBuilt } from "../serve.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const out = process.env.BUILD_OUT ?? mkdtempSync(join(tmpdir(), "tarvo-bench-profile-"));
try {
  await build({ configFile: join(here, "../../vite.config.ts"), root: here, base: "./", logLevel: "warn", build: { outDir: out, emptyOutDir: true, target: "es2022", minify: false } });
  const { origin, close } = await serveBuilt(out);
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-gpu-vsync", "--disable-frame-rate-limit"] });
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  await page.goto(`${origin}/index.html`);
  await page.waitForFunction(() => "__bench" in window);
  const kind = process.env.KIND ?? "ours";
  // OPEN=1: the opening itself is profiled (up to the first painted frame), not typing.
  const opening = Boolean(process.env.OPEN);
  if (!opening) await page.evaluate((k) => window.__bench.open(k), kind);
  // OPEN=1 WARM=1: the second opening of the note (another tab, once the first is closed).
  if (opening && process.env.WARM) {
    await page.evaluate((k) => window.__bench.open(k), kind);
    await page.evaluate(() => window.__bench.close());
    await page.waitForTimeout(300);
  }
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  // EARLY=1: the profile starts with the cursor's placing, so it holds what runs in the wait too.
  if (process.env.EARLY && !opening) await cdp.send("Profiler.start");
  if (!opening) {
    await page.evaluate(() => window.__bench.place(5000));
    await page.waitForTimeout(Number(process.env.WAIT ?? 3000));
  }
  // TRACE=1: the renderer's own work (style, layout, paint…) per key, from a trace.
  if (process.env.TRACE) await browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", ...(process.env.TRACE === "2" ? ["disabled-by-default-devtools.timeline.invalidationTracking"] : []), ...(process.env.TRACE === "3" ? ["disabled-by-default-devtools.timeline.stack"] : [])] });
  if (!process.env.EARLY || opening) await cdp.send("Profiler.start");
  const keys = opening ? 0 : Number(process.env.KEYS ?? 60);
  if (opening) console.log("open ms", (await page.evaluate((k) => window.__bench.open(k), kind)).toFixed(1));
  for (let i = 0; i < keys; i++) {
    await page.keyboard.type("abcdefghij "[i % 11]);
    await page.waitForFunction((n) => window.__bench.keyCount() >= n, i + 1, { polling: 5 });
  }
  const { profile } = await cdp.send("Profiler.stop");
  if (process.env.TRACE) {
    const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
    // Self time: an event's duration less its children's on the same thread.
    const byName = new Map();
    const spans = events.filter((e) => e.ph === "X" && e.dur).sort((a, b) => a.tid - b.tid || a.ts - b.ts || b.dur - a.dur);
    const stack = [];
    const self = new Map();
    for (const e of spans) {
      while (stack.length && (stack.at(-1).tid !== e.tid || stack.at(-1).ts + stack.at(-1).dur <= e.ts)) stack.pop();
      if (stack.length) self.set(stack.at(-1), (self.get(stack.at(-1)) ?? stack.at(-1).dur) - e.dur);
      stack.push(e);
    }
    for (const e of spans) byName.set(e.name, (byName.get(e.name) ?? [0, 0]).map((v, j) => v + (j ? 1 : (self.get(e) ?? e.dur) / 1000)));
    // Where style and layout run: the events around each (a forced one carries its script's stack).
    const parents = new Map();
    const open = [];
    for (const e of spans) {
      while (open.length && (open.at(-1).tid !== e.tid || open.at(-1).ts + open.at(-1).dur <= e.ts)) open.pop();
      parents.set(e, [...open]);
      open.push(e);
    }
    const where = new Map();
    for (const e of spans) {
      if (e.name !== "UpdateLayoutTree" && e.name !== "Layout") continue;
      const chain = parents.get(e).filter((p) => p.name !== "RunTask").map((p) => p.args?.data?.functionName || p.args?.data?.type || p.name);
      const top = (e.args?.beginData?.stackTrace ?? e.args?.data?.stackTrace ?? [])[0];
      const k = `${e.name} <- ${chain.slice(-4).join(" > ")}${top ? ` @ ${top.functionName}:${top.lineNumber}` : ""}`;
      where.set(k, (where.get(k) ?? 0) + 1);
    }
    // What asked for them: the script stack of each style or layout invalidation.
    const asked = new Map();
    for (const e of events) {
      if (e.name !== "ScheduleStyleRecalculation" && e.name !== "InvalidateLayout" && e.name !== "StyleRecalcInvalidationTracking") continue;
      const stack = (e.args?.data?.stackTrace ?? []).slice(0, 3).map((f) => `${f.functionName}:${f.lineNumber}`).join(" < ");
      const k = `${e.name} ${stack || "(no script)"}${e.name === "StyleRecalcInvalidationTracking" ? ` [${e.args?.data?.reason ?? ""} ${e.args?.data?.nodeName ?? ""}]` : ""}`;
      asked.set(k, (asked.get(k) ?? 0) + 1);
    }
    // TRACE=3: each style and layout run in order, its length, size and the script that forced it.
    if (process.env.TRACE === "3") {
      for (const e of spans) {
        if (e.name !== "UpdateLayoutTree" && e.name !== "Layout") continue;
        const top = (e.args?.beginData?.stackTrace ?? e.args?.data?.stackTrace ?? []).slice(0, 3).map((f) => `${f.functionName}:${f.lineNumber}`).join(" < ");
        const size = e.args?.elementCount ?? e.args?.beginData?.dirtyObjects ?? "";
        console.log((e.dur / 1000).toFixed(1).padStart(8), e.name, size, parents.get(e).filter((p) => p.name !== "RunTask").map((p) => p.args?.data?.functionName || p.name).slice(-3).join(" > "), top);
      }
    }
    console.log("invalidations by script (count)");
    for (const [k, n] of [...asked].sort((a, b) => b[1] - a[1]).slice(0, 30)) console.log(String(n).padStart(6), k);
    console.log("style and layout by place (count)");
    for (const [k, n] of [...where].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(String(n).padStart(6), k);
    console.log("trace ms (count)");
    for (const [k, [ms, n]] of [...byName].sort((a, b) => b[1][0] - a[1][0]).slice(0, 25)) console.log(ms.toFixed(1).padStart(8), k, `(${n})`);
  }
  const r = await page.evaluate(() => window.__bench.results());
  const s = [...r.keyTimes].sort((a, b) => a - b);
  if (s.length) console.log("keys", s.length, "p50", s[Math.floor(s.length / 2)].toFixed(1), "p95", s[Math.ceil(0.95 * s.length) - 1].toFixed(1));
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
  // Inclusive time: each function counted once per sample whose stack holds it.
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const incl = new Map();
  for (let i = 0; i < profile.samples.length; i++) {
    const seen = new Set();
    for (let id = profile.samples[i]; id !== undefined; id = parent.get(id)) {
      const f = byId.get(id).callFrame;
      const k = `${f.functionName || "(anon)"} ${f.url.split("/").pop()}:${f.lineNumber}`;
      if (seen.has(k)) continue;
      seen.add(k);
      incl.set(k, (incl.get(k) ?? 0) + (dt[i] ?? 0) / 1000);
    }
  }
  console.log("inclusive");
  for (const [k, v] of [...incl].sort((a, b) => b[1] - a[1]).slice(0, Number(process.env.TOP ?? 40))) console.log(v.toFixed(1).padStart(8), k);
  if (process.env.PROFILE_OUT) writeFileSync(process.env.PROFILE_OUT, JSON.stringify(profile));
  await browser.close();
  close();
} finally {
  if (!process.env.BUILD_OUT) rmSync(out, { recursive: true, force: true });
}
