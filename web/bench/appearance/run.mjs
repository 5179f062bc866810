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

/**
 * From a trace: for each "kind-i-a" … "kind-i-b" pair of marks, the CPU time of the renderer
 * main thread's top-level tasks that started between them, in ms.
 */
function mainThreadWork(trace) {
  const events = trace.traceEvents ?? trace;
  const main = events.find((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain");
  const marks = new Map();
  for (const e of events) if (/^(skin|bare)-\d+-[ab]$/.test(e.name) && !marks.has(e.name)) marks.set(e.name, e.ts);
  // Top-level tasks only: a task inside another (a nested run loop) is already in its time.
  const tasks = [];
  for (const e of events
    .filter((e) => e.ph === "X" && e.pid === main?.pid && e.tid === main?.tid && e.cat.includes("toplevel") && e.tdur !== undefined)
    .sort((x, y) => x.ts - y.ts)) {
    const last = tasks[tasks.length - 1];
    if (!last || e.ts >= last.ts + last.dur) tasks.push(e);
  }
  // Script and style work alone: script calls and style recalculations, each counted once
  // (a style recalculation forced from inside a script call is already in that call's time).
  const scriptStyle = [];
  for (const e of events
    .filter((e) => e.ph === "X" && e.pid === main?.pid && e.tid === main?.tid && e.tdur !== undefined)
    .filter((e) => ["FunctionCall", "EvaluateScript", "UpdateLayoutTree"].includes(e.name))
    .sort((x, y) => x.ts - y.ts)) {
    const last = scriptStyle[scriptStyle.length - 1];
    if (!last || e.ts >= last.ts + last.dur) scriptStyle.push(e);
  }
  const out = { skin: [], bare: [], skinScriptStyle: [], bareScriptStyle: [] };
  for (const [name, a] of marks) {
    const m = /^(skin|bare)-(\d+)-a$/.exec(name);
    const b = m && marks.get(`${m[1]}-${m[2]}-b`);
    if (!b) continue;
    // The task that ran the first mark started before it: it is counted whole.
    const inside = tasks.filter((t) => t.ts + t.dur >= a && t.ts <= b);
    out[m[1]].push(inside.reduce((s, t) => s + t.tdur, 0) / 1000);
    const work = scriptStyle.filter((t) => t.ts + t.dur >= a && t.ts <= b);
    out[`${m[1]}ScriptStyle`].push(work.reduce((s, t) => s + t.tdur, 0) / 1000);
  }
  if (process.env.BREAKDOWN) {
    const by = {};
    const [a, b] = [marks.get("skin-5-a"), marks.get("skin-5-b")];
    const [c, d] = [marks.get("bare-5-a"), marks.get("bare-5-b")];
    for (const e of events) if (e.ph === "X" && e.pid === main?.pid && e.tid === main?.tid && e.tdur !== undefined) {
      const k = e.ts >= a && e.ts <= b ? "skin" : e.ts >= c && e.ts <= d ? "bare" : null;
      if (k) by[k + ":" + e.name] = (by[k + ":" + e.name] ?? 0) + e.tdur / 1000;
    }
    console.log(Object.entries(by).sort((x, y) => y[1] - x[1]).slice(0, 40).map(([k, v]) => k + " " + v.toFixed(2)).join("\n"));
  }
  return out;
}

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
    // The app's own config, for its plugins (the icons' PNGs), with this page as the root.
    configFile: join(here, "../../vite.config.ts"),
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
  const skinCpu = [];
  const bareCpu = [];
  const skinScriptStyle = [];
  const bareScriptStyle = [];
  for (let round = 0; round < ROUNDS; round++) {
    for (const page of round % 2 ? ["old", "new"] : ["new", "old"]) {
      const { p, t } = await firstPaint(browser, origin, page);
      paint[page].push(t);
      if (page === "new") {
        // A skin is changed on a note that is already open: let the editor finish its start-up
        // work (parsing the note, measuring lines) so that it is not counted in either side.
        await p.evaluate(() => window.__bench.quiet());
        await p.evaluate(() => window.__bench.skinChange(0));
        for (let i = 1; i <= 13; i++) {
          skin.push(await p.evaluate((k) => window.__bench.skinChange(k), i));
          bare.push(await p.evaluate((k) => window.__bench.bareRestyle(k), i));
        }
        await browser.startTracing(p, { categories: ["toplevel", "blink.user_timing", "__metadata", "devtools.timeline", "blink", "v8.execute"] });
        for (let i = 1; i <= 13; i++) {
          await p.evaluate((k) => window.__bench.framed("skin", k), i);
          await p.evaluate((k) => window.__bench.framed("bare", k), i);
        }
        const cpu = mainThreadWork(JSON.parse((await browser.stopTracing()).toString()));
        skinCpu.push(...cpu.skin);
        bareCpu.push(...cpu.bare);
        skinScriptStyle.push(...cpu.skinScriptStyle);
        bareScriptStyle.push(...cpu.bareScriptStyle);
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
    // The same changes through to their frame, as the renderer main thread's CPU time.
    skinChangeCpuMs: { median: +median(skinCpu).toFixed(2), spread: spread(skinCpu), n: skinCpu.length },
    bareRestyleCpuMs: { median: +median(bareCpu).toFixed(2), spread: spread(bareCpu), n: bareCpu.length },
    // Of that, the script and style work the budget speaks of (paint and the test's own calls left out).
    skinScriptStyleMs: { median: +median(skinScriptStyle).toFixed(2), spread: spread(skinScriptStyle), n: skinScriptStyle.length },
    bareScriptStyleMs: { median: +median(bareScriptStyle).toFixed(2), spread: spread(bareScriptStyle), n: bareScriptStyle.length },
    skinOverBare: { median: +median(skin.map((s, i) => s / bare[i])).toFixed(2) },
    firstPaintMs: {
      new: { median: +median(paint.new).toFixed(1), spread: spread(paint.new) },
      old: { median: +median(paint.old).toFixed(1), spread: spread(paint.old) },
    },
    paintRatio: { median: +median(ratios).toFixed(3), spread: spread(ratios.map((r) => r * 1000)).map((x) => x / 1000) },
  };
  result.skinOk = result.skinScriptStyleMs.median <= BUDGET.skinMs;
  result.paintOk = result.paintRatio.median <= BUDGET.paintRatio;
  console.log(JSON.stringify(result, null, 1));
} finally {
  rmSync(out, { recursive: true, force: true });
}
