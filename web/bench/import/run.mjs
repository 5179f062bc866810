// Import bench: `npm run bench:import [rounds]`. Builds the bench page, opens it in Debian's
// Chromium and times the drop dialog reading a dropped file, from the drop to the dialog ready
// («Abrir contenido» enabled): a 20-page PDF and a 1 MB Word document (both read in the reader
// worker), against the baseline of a text file holding the PDF's text (read on the page). Each
// round is a fresh page (the first drop of a session, the worker loading the PDF reader), and
// the order of the three turns over the rounds; then the PDF is dropped once more on the same
// page ("pdf again": the reader loaded); and in a fresh page a PDF dropped half a second after
// the drag came over the editor ("pdf after drag": the reader's loading started by the drag).
// Prints medians with their spread, the ratios to the baseline, and the page's main-thread
// tasks over 50 ms while each file was read: by CPU time from a trace (what the budget judges)
// and by wall time from the long-task entries.
/* global window */
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";
import { serveBuilt } from "../serve.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), "tarvo-bench-import-"));
const rounds = Number(process.argv[2] ?? 7);
const BUDGET = { readyMs: 1000, taskMs: 50 };
const KINDS = ["pdf", "docx", "txt"];

const median = (list) => {
  const s = [...list].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
/**
 * The page's main-thread tasks in a trace, as their thread CPU time in ms. On this shared,
 * loaded machine a task's wall time also counts the time the thread waited for a core, so the
 * long-task entries overstate what the page itself did; the CPU time is what blocked it.
 */
function threadTasks(events, threadName) {
  const threads = new Set(events.filter((e) => e.name === "thread_name" && e.args?.name === threadName).map((e) => `${e.pid}:${e.tid}`));
  return events
    .filter((e) => e.ph === "X" && (e.name === "RunTask" || e.name === "ThreadControllerImpl::RunTask") && threads.has(`${e.pid}:${e.tid}`))
    .map((e) => (e.tdur ?? e.dur) / 1000);
}

/** One drop on the page, with the CPU time of every main-thread task while it was read. */
async function tracedDrop(browser, page, kind) {
  await browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline"] });
  const m = await page.evaluate((k) => window.__bench.drop(k), kind);
  const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents ?? [];
  const cpuTasks = threadTasks(events, "CrRendererMain");
  // The reader worker's own CPU time: about what the reading takes on an idle machine.
  const workerCpuMs = threadTasks(events, "DedicatedWorker thread").reduce((a, b) => a + b, 0);
  return { ...m, cpuTasks: cpuTasks.filter((d) => d > BUDGET.taskMs), longestCpuMs: Math.max(0, ...cpuTasks), workerCpuMs };
}

const spread = (list) => `${median(list).toFixed(0)} (${Math.min(...list).toFixed(0)}–${Math.max(...list).toFixed(0)})`;

try {
  await build({ configFile: join(here, "vite.config.ts"), root: here, base: "./", logLevel: "warn", build: { outDir: out, emptyOutDir: true, target: "es2022" } });
  const { origin, close: closeServer } = await serveBuilt(out);
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  const res = Object.fromEntries([...KINDS, "pdf again", "pdf after drag"].map((k) => [k, []]));
  for (let r = 0; r < rounds; r++) {
    const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
    page.on("pageerror", (e) => console.error("page:", e.message));
    await page.goto(`${origin}/index.html`);
    await page.waitForFunction(() => "__bench" in window);
    const order = KINDS.map((_, i) => KINDS[(i + r) % KINDS.length]);
    for (const k of order) {
      const m = await tracedDrop(browser, page, k);
      if (!m.ready) throw new Error(`${k}: the dialog did not get the content: ${m.status}`);
      res[k].push(m);
    }
    res["pdf again"].push(await tracedDrop(browser, page, "pdf"));
    await page.close();
    const dragged = await browser.newPage({ viewport: { width: 1100, height: 800 } });
    await dragged.goto(`${origin}/index.html`);
    await dragged.waitForFunction(() => "__bench" in window);
    await dragged.evaluate(() => window.__bench.dragOver());
    await dragged.waitForTimeout(500);
    res["pdf after drag"].push(await tracedDrop(browser, dragged, "pdf"));
    await dragged.close();
  }
  await browser.close();
  closeServer();
  const base = median(res.txt.map((x) => x.ms));
  const rows = [...KINDS, "pdf again", "pdf after drag"].map((k) => {
    const tasks = res[k].flatMap((x) => x.longTasks);
    return {
      file: k,
      bytes: res[k][0].bytes,
      readyMs: spread(res[k].map((x) => x.ms)),
      ratio: (median(res[k].map((x) => x.ms)) / base).toFixed(2),
      wallTasksOver50: tasks.length,
      longestWallMs: tasks.length ? Math.max(...tasks).toFixed(0) : "—",
      cpuTasksOver50: res[k].flatMap((x) => x.cpuTasks).length,
      longestCpuMs: Math.max(...res[k].map((x) => x.longestCpuMs)).toFixed(0),
      workerCpuMs: spread(res[k].map((x) => x.workerCpuMs)),
    };
  });
  console.table(rows);
  console.log(`load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}; rounds ${rounds}`);
  const pdfMs = median(res.pdf.map((x) => x.ms));
  const docxMs = median(res.docx.map((x) => x.ms));
  const over = (list) => list.flatMap((x) => x.cpuTasks).length;
  const pdfTasks = over(res.pdf) + over(res["pdf again"]) + over(res["pdf after drag"]) + over(res.docx);
  const ms = (k) => median(res[k].map((x) => x.ms)).toFixed(0);
  console.log(
    `ready medians: PDF ${ms("pdf")} ms on the first drop, ${ms("pdf after drag")} ms after the drag, ${ms("pdf again")} ms once loaded; ` +
      `.docx ${ms("docx")} ms (budget ${BUDGET.readyMs})`,
  );
  console.log(
    `main-thread tasks over ${BUDGET.taskMs} ms of CPU: ${over(res.pdf)} on the first PDF drops (loading the reader), ` +
      `${over(res["pdf after drag"])} after the drag, ${over(res["pdf again"])} once loaded; ${over(res.docx)} for the .docx ` +
      `(both read in the reader worker; wall-clock long tasks are listed above for comparison)`,
  );
  process.exitCode = pdfMs <= BUDGET.readyMs && docxMs <= BUDGET.readyMs && pdfTasks === 0 ? 0 : 1;
} finally {
  rmSync(out, { recursive: true, force: true });
}
