// What the editor benches share: Debian's Chromium, and the two sides (plain CodeMirror and the
// note editor) measured in turn over several rounds.
import { chromium } from "playwright-core";

/** Debian's Chromium without a sandbox, a GPU or background traffic, with `extra` flags. */
export function launchChromium(extra = []) {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", ...extra, "--no-first-run", "--disable-background-networking"],
  });
}

/**
 * `measure(kind)` for both sides over BENCH_ROUNDS rounds (3 by default), the side that goes first
 * alternating (the machine may be shared and loaded); each measure is printed as it comes.
 */
export async function alternateSides(measure) {
  const rounds = Number(process.env.BENCH_ROUNDS ?? 3);
  const runs = { plain: [], ours: [] };
  for (let r = 0; r < rounds; r++) {
    for (const kind of r % 2 === 0 ? ["plain", "ours"] : ["ours", "plain"]) {
      const m = await measure(kind);
      runs[kind].push(m);
      console.log(`round ${r + 1} ${JSON.stringify(m)}`);
    }
  }
  return { rounds, runs };
}
