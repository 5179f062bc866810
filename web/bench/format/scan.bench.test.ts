// Link scanning and rewriting on a 10,000-line note. Target: scanLinks median of 20 runs ≤ 5 ms.
// Run: cd web && npx vitest run --config bench/format/vitest.config.ts
// Prints one JSON line; "wholeReadMs" is the same scan with the Markdown reader over the whole note, the
// baseline measured in the same run.
import { cpus, loadavg } from "node:os";
import { expect, it } from "vitest";
import { isolateHistory } from "@codemirror/commands";
import { EditorState } from "@codemirror/state";
import { findPills } from "../../src/format/pills";
import { scanLinks, scanLinksWith } from "../../src/format/scan";
import { rewriteLinks } from "../../src/format/links";
import { editorHistory, editorHistorySlot, rewriteEditorHistory } from "../../src/format/history";
import { longNote } from "./fixture";

let fastest = 0;

/** Median of `times` runs after `warmUp` runs; the fastest run is kept in `fastest`. */
function median(run: () => unknown, times = 20, warmUp = 3): number {
  for (let i = 0; i < warmUp; i++) run();
  const samples: number[] = [];
  for (let i = 0; i < times; i++) {
    const start = performance.now();
    run();
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  fastest = samples[0];
  return (samples[(times - 1) >> 1] + samples[times >> 1]) / 2;
}

const ms = (value: number) => +value.toFixed(2);

it("scans and rewrites the links of a 10,000-line note", () => {
  const note = longNote();
  const entries = scanLinks(note);
  // First runs right after loading, then once the engine has optimised the scanner, as in an editor
  // that has been open for a while.
  const scanLinksMs = ms(median(() => scanLinks(note)));
  const scanLinksWarmMs = ms(median(() => scanLinks(note), 20, 50));
  // On a busy machine the median carries other processes' time; the fastest run is the scanner's own.
  const scanLinksFastestMs = ms(fastest);
  expect(scanLinksWith(note, true)).toEqual(entries);

  let state = EditorState.create({ doc: note, extensions: [editorHistorySlot.of(editorHistory())] });
  for (let i = 0; i < 200; i++) {
    state = state.update({
      changes: { from: state.doc.length, insert: `\n[paso ${i}](../otra/Paso%20${i}.md)` },
      annotations: isolateHistory.of("full"),
    }).state;
  }
  const moves = [{ from: "/n/proyectos", to: "/n/archivo/proyectos" }];

  const report = {
    cores: cpus().length,
    loadAverage: +loadavg()[0].toFixed(1),
    lines: note.split("\n").length,
    characters: note.length,
    entries: entries.length,
    scanLinksMs,
    scanLinksWarmMs,
    scanLinksFastestMs,
    wholeReadMs: ms(median(() => scanLinksWith(note, true), 5)),
    findPillsMs: ms(median(() => findPills(note))),
    rewriteLinksMs: ms(median(() => rewriteLinks(note, "/n/a/Larga.md", "/n/b/c/Larga.md"))),
    rewriteHistory200StepsMs: ms(median(() => rewriteEditorHistory(state, "/n/a/Larga.md", "/n/a/Larga.md", moves), 3)),
    scanBudgetMs: 5,
  };
  console.log(JSON.stringify({ ...report, speedup: +(report.wholeReadMs / report.scanLinksMs).toFixed(1) }));
}, 600_000);
