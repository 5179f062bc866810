// Realtime bench: `npm run bench:inbox-realtime [changes]`. Starts the local platform service on
// its own PostgreSQL, signs an account with 1,000 items in to the inbox panel (the app's client
// and realtime channel) in Debian's Chromium, and has another device add items through the
// procedure, one at a time. For each change it measures, from the moment the procedure's answer
// is read: the "cambio" push reaching a bare socket on the same channel (the baseline), and the
// new item drawn on screen (the panel re-reads the list 300 ms after the last push, by design).
// Prints medians, p95 and spread. Target: on screen ≤ 1 s after the procedure returns.
/* global window */
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";
import { serveBuilt } from "../serve.mjs";
import { startPlatform } from "../../../platform/testing/instance.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), "tarvo-bench-realtime-"));
const changes = Number(process.argv[2] ?? 15);
const BUDGET_MS = 1000;

const pct = (list, p) => {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};
const fmt = (list) => `median ${pct(list, 50).toFixed(0)} ms, p95 ${pct(list, 95).toFixed(0)} ms (${Math.min(...list).toFixed(0)}–${Math.max(...list).toFixed(0)})`;

const platform = await startPlatform();
let browser = null;
let closeServer = () => {};
try {
  const ana = await platform.admin.seedUser({ name: "Ana" });
  for (let i = 0; i < 1000; i += 250) {
    await platform.admin.insertRows(
      "kelmot_items",
      Array.from({ length: 250 }, (_, j) => ({
        user_id: ana.userId,
        institution_id: ana.institutionId,
        kind: "note",
        content: `Nota ${i + j}: ${"texto de prueba ".repeat(6)}`,
        created_at: new Date(Date.UTC(2026, 0, 1) + (i + j) * 60_000).toISOString(),
      })),
    );
  }
  const other = await platform.admin.signInElsewhere(ana.authId);
  await build({ root: join(here, "realtime"), base: "./", logLevel: "warn", build: { outDir: out, emptyOutDir: true, target: "es2022" } });
  const served = await serveBuilt(out);
  closeServer = served.close;
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
  page.on("pageerror", (e) => console.error("page:", e.message));
  await page.goto(`${served.origin}/index.html`);
  await page.waitForFunction(() => "__bench" in window);
  const n = await page.evaluate(
    (s) => window.__bench.open(s),
    { url: platform.url, key: platform.anonKey, email: ana.email, password: ana.password, userId: ana.userId, institutionId: ana.institutionId, otherToken: other.access_token },
  );
  if (n !== 1000) throw new Error(`the panel shows ${n} items`);
  // Give the channel time to join before the first change.
  await page.waitForTimeout(1500);
  const push = [];
  const screen = [];
  for (let i = 0; i < changes; i++) {
    const r = await page.evaluate((t) => window.__bench.change(t), `desde el teléfono ${i}`);
    push.push(r.push);
    screen.push(r.screen);
    // Apart from each other, so that no two changes share one re-read.
    await page.waitForTimeout(600);
  }
  console.log(`load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}; changes ${changes}; list of 1,000 items`);
  console.log(`push reaches the channel (baseline)  ${fmt(push)}`);
  console.log(`new item on screen                   ${fmt(screen)}; of which 300 ms is the panel's wait for more pushes`);
  const med = pct(screen, 50);
  console.log(`target on screen ≤ ${BUDGET_MS} ms after the procedure returns: median ${med <= BUDGET_MS ? "met" : "NOT met"}, p95 ${pct(screen, 95) <= BUDGET_MS ? "met" : "NOT met"}`);
  process.exitCode = pct(screen, 95) <= BUDGET_MS ? 0 : 1;
} finally {
  await browser?.close();
  closeServer();
  await platform.stop();
  rmSync(out, { recursive: true, force: true });
}
