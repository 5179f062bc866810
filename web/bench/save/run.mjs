// Saving bench in the real program: `npm run bench:save`.
// Builds the web pages with the bench page (web/test/browser/pages/bench-save.html), a program
// that embeds them (in ../build-bench-save, or TARVO_BENCH_BUILD), then runs bench/notas/guardar.py
// under Xvfb. TARVO_APP skips the build and uses that program (it must embed the bench page).
import { spawnSync } from "node:child_process";
import { availableParallelism } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const web = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const repo = resolve(web, "..");
const run = (cmd, args, opts = {}) => {
  const r = spawnSync(cmd, args, { stdio: "inherit", ...opts });
  if (r.status !== 0) process.exit(r.status ?? 1);
};

let app = process.env.TARVO_APP;
if (!app) {
  const out = resolve(process.env.TARVO_BENCH_BUILD ?? join(repo, "build-bench-save"));
  const dist = join(out, "dist");
  await build({
    configFile: join(web, "test/browser/vite.config.ts"),
    logLevel: "warn",
    build: { outDir: dist, emptyOutDir: true },
  });
  run("cmake", ["-S", repo, "-B", out, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", `-DTARVO_DIST=${dist}`], { stdio: ["ignore", "ignore", "inherit"] });
  run("cmake", ["--build", out, "-j", String(availableParallelism()), "--target", "tarvo-editor"], { stdio: ["ignore", "ignore", "inherit"] });
  app = join(out, "tarvo-editor");
}
const bench = [join(repo, "bench/notas/guardar.py"), "--app", app];
if (process.env.DISPLAY) run("python3", bench);
else run("dbus-run-session", ["--", "xvfb-run", "-a", "-s", "-screen 0 1280x800x24", "python3", ...bench]);
