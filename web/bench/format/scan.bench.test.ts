// Time to scan the links of a 10,000-line note (target: median of 20 runs ≤ 5 ms).
// Run: npx vitest run --config bench/format/vitest.config.ts
import { expect, it } from "vitest";
import { findPills } from "../../src/format/pills";
import { scanLinks, scanLinksWith } from "../../src/format/scan";
import { rewriteLinks } from "../../src/format/links";
import { longNote } from "./fixture";

function median(run: () => unknown, times = 20): number {
  for (let i = 0; i < 3; i++) run();
  const samples: number[] = [];
  for (let i = 0; i < times; i++) {
    const start = performance.now();
    run();
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  return (samples[(times >> 1) - 1] + samples[times >> 1]) / 2;
}

it("scans a 10,000-line note", () => {
  const note = longNote();
  const entries = scanLinks(note);
  expect(scanLinksWith(note, true)).toEqual(entries);
  const scan = median(() => scanLinks(note));
  const whole = median(() => scanLinksWith(note, true), 5);
  const pills = median(() => findPills(note));
  const rewrite = median(() => rewriteLinks(note, "/n/a/Larga.md", "/n/b/c/Larga.md"));
  const report = {
    lines: note.split("\n").length,
    characters: note.length,
    entries: entries.length,
    scanLinksMedianMs: +scan.toFixed(2),
    wholeReadMedianMs: +whole.toFixed(2),
    speedup: +(whole / scan).toFixed(1),
    findPillsMedianMs: +pills.toFixed(2),
    rewriteLinksMedianMs: +rewrite.toFixed(2),
    budgetMs: 5,
  };
  console.log(JSON.stringify(report));
});
