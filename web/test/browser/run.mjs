// Browser tests: builds the page (with the test pages) into a temporary folder,
// runs test/browser/**/*.test.ts with Vitest in Node (each drives Debian's Chromium
// through playwright-core), and prints "N passed, N failed".
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, "../..");
const out = mkdtempSync(join(tmpdir(), "tarvo-web-build-"));
const report = join(out, "..", `${out.split("/").pop()}-report.json`);
let passed = 0;
let failed = 0;
let status = 1;
try {
  await build({
    configFile: join(here, "vite.config.ts"),
    logLevel: "warn",
    build: { outDir: out, emptyOutDir: true },
  });
  const r = spawnSync(
    join(web, "node_modules/.bin/vitest"),
    ["run", "--config", join(here, "vitest.config.ts"), "--reporter=default", "--reporter=json", `--outputFile.json=${report}`,
      ...process.argv.slice(2)],
    { cwd: web, stdio: "inherit", env: { ...process.env, TARVO_TEST_DIST: out } },
  );
  try {
    const j = JSON.parse(readFileSync(report, "utf8"));
    passed = j.numPassedTests ?? 0;
    failed = j.numFailedTests ?? 0;
    // A file that failed to load has no failing test of its own: count it once.
    for (const f of j.testResults ?? []) {
      if (f.status === "failed" && !(f.assertionResults ?? []).some((a) => a.status === "failed")) failed++;
    }
  } catch {
    failed = Math.max(failed, 1);
  }
  status = r.status === 0 && failed === 0 && passed > 0 ? 0 : 1;
  if (status !== 0 && failed === 0) failed = 1;
} catch (e) {
  console.error(e);
  failed = Math.max(failed, 1);
} finally {
  rmSync(out, { recursive: true, force: true });
  rmSync(report, { force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(status);
