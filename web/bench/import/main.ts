// Bench page: the drop dialog over a bare editor, reading one dropped file. `__bench.drop(kind)`
// opens the dialog for a 20-page PDF, a 1 MB Word document or, as the baseline, a text file
// of the PDF's text, and resolves when the dialog has read it («Abrir contenido» enabled),
// with the time taken and every main-thread task over 50 ms seen meanwhile. `__bench.dragOver()`
// does what a drag with files over the editor does first (loading the PDF reader).
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { fileDropDialog } from "../../src/editor/drop/dropDialog";
import { preparePdfReader } from "../../src/editor/drop/readers";
import type { DropFile } from "../../src/editor/drop/applyDrop";
import { makeDocx, makePdf, paragraphs, documentXml } from "../../test/fixtures/documents.mjs";
import "../../src/appearance/styles.css";

const view = new EditorView({ state: EditorState.create({ doc: "" }), parent: document.getElementById("root")! });

/** Seeded words, so every round reads the same documents. */
function words(seed: number, count: number): string[] {
  let s = seed;
  const out: string[] = [];
  for (let i = 0; i < count; i++) {
    let w = "";
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    const len = 2 + (s % 9);
    for (let j = 0; j < len; j++) {
      s = (Math.imul(s, 1103515245) + 12345) >>> 0;
      w += "abcdefghijklmnopqrstuvwxyzáéíóúñ"[(s >>> 16) % 32];
    }
    out.push(w);
  }
  return out;
}

const lines = (seed: number, n: number) => {
  const w = words(seed, n * 12);
  return Array.from({ length: n }, (_, i) => w.slice(i * 12, i * 12 + 12).join(" "));
};

// 20 pages of 50 lines each.
const pdfPages = Array.from({ length: 20 }, (_, p) => lines(p + 1, 50));
const pdf = makePdf(pdfPages);
const txt = new TextEncoder().encode(pdfPages.map((p) => p.join("\n")).join("\n"));
// Paragraphs of seeded words until the archive reaches 1 MB.
const docx = (() => {
  let n = 8000;
  for (;;) {
    const zip = makeDocx(documentXml(paragraphs(lines(99, n))));
    if (zip.length >= 1_000_000) return zip;
    n = Math.ceil((n * 1_000_000) / zip.length) + 200;
  }
})();

const FILES: Record<string, [string, string, Uint8Array]> = {
  pdf: ["informe.pdf", "application/pdf", pdf],
  docx: ["informe.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", docx],
  txt: ["informe.txt", "text/plain", txt],
};

const longTasks: number[] = [];
new PerformanceObserver((list) => {
  for (const e of list.getEntries()) longTasks.push(e.duration);
}).observe({ type: "longtask", buffered: false });

async function drop(kind: string) {
  const [name, type, bytes] = FILES[kind];
  const file: DropFile = { name, type, size: bytes.length, arrayBuffer: async () => bytes.slice().buffer };
  longTasks.length = 0;
  const start = performance.now();
  const d = fileDropDialog({ view, doc: view.state.doc, tabId: "t", path: null, position: 0, files: [file] }, () => {});
  const content = d.querySelector("button")!;
  const status = d.querySelector("#file-drop-status")!;
  const checking = status.textContent;
  await new Promise<void>((done) => {
    const check = () => (content.disabled && status.textContent === checking ? requestAnimationFrame(check) : done());
    check();
  });
  const ms = performance.now() - start;
  // Tasks still queued when the dialog was ready are counted too.
  await new Promise((r) => setTimeout(r, 100));
  const said = status.textContent ?? "";
  (d.querySelector(".slash-modal-actions button") as HTMLButtonElement).click();
  return { ms, status: said, ready: !content.disabled, longTasks: [...longTasks], bytes: bytes.length };
}

/** What a drag with files over the editor does before the drop. */
const dragOver = () => preparePdfReader();

Object.assign(window, { __bench: { drop, dragOver } });
