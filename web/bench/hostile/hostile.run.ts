// The hostile files bench's rounds (see run.mjs). Not a test: it prints its figures.
import * as nodefs from "node:fs";
import { availableParallelism, loadavg } from "node:os";
import { afterAll, beforeAll, it } from "vitest";
import { makePdf } from "../../test/fixtures/documents.mjs";
import { makeDocxBomb, makeHugePng, makePdfBomb } from "../../test/fixtures/hostile.mjs";
import { asDropped, startStallProbe, stopStallProbe, withNotesIn, type Dropped } from "../../test/browser/editorNotes";
import { startHarness, type AppPage } from "../../test/browser/harness";

const ROUNDS = Number(process.env.TARVO_BENCH_ROUNDS ?? 5);
const MiB = 1 << 20;
const FILES: Record<string, Dropped> = {
  baseline: asDropped("informe.pdf", "application/pdf", makePdf([["Hola desde el PDF"], ["Segunda página"]])),
  "pdf bomb": asDropped("bomba.pdf", "application/pdf", makePdfBomb(1200)),
  "word bomb": asDropped("bomba.docx", "", makeDocxBomb(1024)),
  "png 20000²": asDropped("enorme.png", "image/png", makeHugePng(20000, 20000)),
};

let h: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

/** Resident memory of the browser's renderer processes (the page and its workers), in bytes. */
async function rendererBytes(): Promise<number> {
  const cdp = await h.browser.newBrowserCDPSession();
  const { processInfo } = (await cdp.send("SystemInfo.getProcessInfo")) as { processInfo: { type: string; id: number }[] };
  await cdp.detach();
  let total = 0;
  for (const p of processInfo.filter((p) => p.type === "renderer")) {
    const status = nodefs.readFileSync(`/proc/${p.id}/status`, "utf8");
    total += Number(/VmRSS:\s+(\d+) kB/.exec(status)?.[1] ?? 0) * 1024;
  }
  return total;
}

async function settledBytes(app: AppPage): Promise<number> {
  const cdp = await app.context.newCDPSession(app.page);
  await cdp.send("HeapProfiler.collectGarbage");
  await cdp.detach();
  await new Promise((r) => setTimeout(r, 1500));
  return rendererBytes();
}

interface Sample {
  deltaMiB: number;
  stallMs: number;
  answerMs: number;
}

async function round(kind: string): Promise<Sample> {
  let sample: Sample | null = null;
  await withNotesIn(h.browser, h.origin, [{ name: "Nota.md", content: "inicio" }], async (app) => {
    await new Promise((r) => setTimeout(r, 1000));
    // The file is made in the page before anything is measured: only the drop and its reading count.
    const box = (await app.page.locator(".cm-content > .cm-line").first().boundingBox())!;
    await app.page.evaluate((f) => {
      (window as unknown as { __benchFile: File }).__benchFile = new File([Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0))], f.name, { type: f.type });
    }, FILES[kind]);
    const before = await settledBytes(app);
    await startStallProbe(app);
    const started = Date.now();
    await app.page.evaluate(
      ({ x, y }) => {
        const dt = new DataTransfer();
        dt.items.add((window as unknown as { __benchFile: File }).__benchFile);
        const target = document.querySelector(".cm-content")!;
        for (const type of ["dragover", "drop"]) target.dispatchEvent(new DragEvent(type, { dataTransfer: dt, clientX: x, clientY: y, bubbles: true, cancelable: true }));
      },
      { x: box.x + box.width - 1, y: box.y + box.height / 2 },
    );
    const status = app.page.locator("#file-drop-status");
    await status.waitFor({ state: "attached" });
    for (;;) {
      const text = await status.textContent();
      const ready = kind === "baseline" ? await app.page.getByRole("button", { name: "Abrir contenido" }).isEnabled() : !!text && !text.startsWith("Revisando");
      if (ready) break;
      if (Date.now() - started > 300_000) throw new Error(`${kind}: no answer in 5 minutes`);
      await new Promise((r) => setTimeout(r, 20));
    }
    const answerMs = Date.now() - started;
    const stallMs = await stopStallProbe(app);
    await app.page.getByRole("button", { name: "Cancelar" }).click();
    const after = await settledBytes(app);
    sample = { deltaMiB: (after - before) / MiB, stallMs, answerMs };
  });
  return sample!;
}

const median = (list: number[]) => {
  const s = [...list].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const spread = (list: number[], digits = 0) => `${median(list).toFixed(digits)} (${Math.min(...list).toFixed(digits)} to ${Math.max(...list).toFixed(digits)})`;

it("hostile files", async () => {
  const kinds = Object.keys(FILES);
  const samples: Record<string, Sample[]> = Object.fromEntries(kinds.map((k) => [k, []]));
  const loads: number[] = [];
  for (let r = 0; r < ROUNDS; r++) {
    // The order turns over the rounds, so no file is always the first on a fresh machine state.
    const order = kinds.map((_, i) => kinds[(i + r) % kinds.length]);
    for (const kind of order) {
      loads.push(loadavg()[0]);
      samples[kind].push(await round(kind));
    }
  }
  const base = samples.baseline;
  console.log(`hostile files bench: ${ROUNDS} rounds, ${availableParallelism()} cores, load average ${spread(loads, 1)}`);
  console.log("file | renderer memory after − before, MiB | longest page stall, ms | answer, ms | stall ÷ baseline");
  for (const kind of kinds) {
    const s = samples[kind];
    const ratio = median(s.map((x) => x.stallMs)) / Math.max(1, median(base.map((x) => x.stallMs)));
    console.log(`${kind} | ${spread(s.map((x) => x.deltaMiB), 1)} | ${spread(s.map((x) => x.stallMs))} | ${spread(s.map((x) => x.answerMs))} | ${ratio.toFixed(2)}`);
  }
  console.log("targets: memory back within 50 MiB; no stall over 200 ms");
});
