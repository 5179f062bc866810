// Hostile files through the real readers and drops of the built app: decompression bombs end
// with their sentence within seconds, a cancelled reading stops for real, pictures claiming
// huge sizes are never decoded, and a control character in a dropped name never breaks a save.
import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import type { Worker } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { makePdf } from "../fixtures/documents.mjs";
import { makeDocxBomb, makeHugePng, makePdfBomb } from "../fixtures/hostile.mjs";
import { PICTURE_TOO_LARGE } from "../../src/editor/attach/imageTypes";
import { asDropped, dropFiles, noteText, startStallProbe, stopStallProbe, withNotesIn, type Seed } from "./editorNotes";
import { FakeNative, startHarness, type AppPage } from "./harness";

let h: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const withNotes = (seeds: Seed[], body: (app: AppPage, fake: FakeNative, paths: string[]) => Promise<void>) => withNotesIn(h.browser, h.origin, seeds, body);
const dialog = (app: AppPage) => app.page.locator(".file-drop-dialog");
const status = (app: AppPage) => app.page.locator("#file-drop-status").textContent();
const contentButton = (app: AppPage) => app.page.getByRole("button", { name: "Abrir contenido" });

/** The longest the page went without running a task while `during` ran. */
async function longestStall(app: AppPage, during: () => Promise<unknown>): Promise<number> {
  await startStallProbe(app);
  await during();
  return stopStallProbe(app);
}

describe("hostile files dropped on a note", { timeout: 120_000 }, () => {
  it.each([
    ["a PDF whose page unpacks to 1.2 GB", () => asDropped("bomba.pdf", "application/pdf", makePdfBomb(1200)), "No pude leer el contenido de este archivo."],
    // Word's text has a 32 MiB limit of its own: past it there is no text to paste.
    ["a Word document that unpacks to 1 GB while its headers say 4 KB", () => asDropped("bomba.docx", "", makeDocxBomb(1024)), "No encontré texto para pegar."],
    ["a PNG of 20000 × 20000 pixels", () => asDropped("enorme.png", "image/png", makeHugePng(20000, 20000)), PICTURE_TOO_LARGE],
  ])("%s ends within seconds with its sentence, the page answering meanwhile", async (_name, file, sentence) => {
    await withNotes([{ name: "Nota.md", content: "inicio" }], async (app, _fake, paths) => {
      const started = Date.now();
      await dropFiles(app, [file()]);
      const stall = await longestStall(app, () => expect.poll(() => status(app), { timeout: 30_000 }).toBe(sentence));
      // Seconds on an idle machine; the bound leaves room for a loaded one (the reading took minutes).
      expect(Date.now() - started).toBeLessThan(30_000);
      // On this shared machine a timer may wait for a core; a decode on the page took 10 s and more.
      expect(stall).toBeLessThan(2_000);
      expect(await contentButton(app).isDisabled()).toBe(true);
      await app.page.getByRole("button", { name: "Cancelar" }).click();
      await expect.poll(() => dialog(app).count()).toBe(0);
      expect(await noteText(app)).toBe("inicio");
      expect(nodefs.existsSync(nodepath.join(nodepath.dirname(paths[0]), "Nota_files"))).toBe(false);
    });
  });

  it("«Cancelar» ends the reading itself: its worker is stopped, and the next PDF is read by a new one", async () => {
    await withNotes([{ name: "Nota.md", content: "" }], async (app) => {
      const workers: { worker: Worker; closed: boolean }[] = [];
      app.page.on("worker", (worker) => {
        const w = { worker, closed: false };
        worker.on("close", () => (w.closed = true));
        workers.push(w);
      });
      // Thousands of pages: a reading that goes on for a good while.
      const long = makePdf(Array.from({ length: 3000 }, (_, i) => [`Página ${i + 1}`]));
      await dropFiles(app, [asDropped("largo.pdf", "application/pdf", long)]);
      await expect.poll(() => workers.length).toBe(1);
      expect(await status(app)).toBe("Revisando si puedo leer el contenido…");
      await app.page.getByRole("button", { name: "Cancelar" }).click();
      await expect.poll(() => workers[0].closed, { timeout: 5_000 }).toBe(true);

      await dropFiles(app, [asDropped("corto.pdf", "application/pdf", makePdf([["Hola de nuevo"]]))]);
      await expect.poll(() => contentButton(app).isEnabled(), { timeout: 20_000 }).toBe(true);
      expect(workers.length).toBe(2);
      await contentButton(app).click();
      await expect.poll(() => noteText(app)).toBe("Hola de nuevo");
    });
  });
});

describe("pictures over the pixel limit", { timeout: 120_000 }, () => {
  const huge = makeHugePng(20000, 20000);
  /** A one-pixel PNG. */
  const small = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

  it("a pasted one is refused with its sentence and nothing is stored", async () => {
    await withNotes([{ name: "Nota.md", content: "foto: " }], async (app, _fake, paths) => {
      await app.page.locator(".cm-content > .cm-line").first().click();
      await app.page.keyboard.press("End");
      await app.page.evaluate((b64) => {
        const dt = new DataTransfer();
        dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], "image.png", { type: "image/png" }));
        dt.setData("text/plain", "");
        document.querySelector(".cm-content")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
      }, Buffer.from(huge).toString("base64"));
      await expect.poll(() => app.page.getByText(PICTURE_TOO_LARGE).count()).toBe(1);
      expect(await noteText(app)).toBe("foto: ");
      expect(nodefs.existsSync(nodepath.join(nodepath.dirname(paths[0]), "Nota_files"))).toBe(false);
    });
  });

  it("one already in a note is never decoded: its text stays, while a small one beside it shows", async () => {
    await withNotes([{ name: "Nota.md", content: "![](Nota_files/enorme.png)\n\n![](Nota_files/chica.png)" }], async (app, _fake, paths) => {
      const files = nodepath.join(nodepath.dirname(paths[0]), "Nota_files");
      nodefs.mkdirSync(files);
      nodefs.writeFileSync(nodepath.join(files, "enorme.png"), huge);
      nodefs.writeFileSync(nodepath.join(files, "chica.png"), small);
      // The files came after the note opened: showing it again reads them.
      await app.page.reload();
      await expect.poll(() => app.page.locator(".cm-note-image.is-loaded").count(), { timeout: 20_000 }).toBe(1);
      const images = await app.page.locator(".cm-note-image").evaluateAll((els) =>
        els.map((el) => ({ loaded: el.classList.contains("is-loaded"), src: el.querySelector("img")?.getAttribute("src") ?? null, text: el.querySelector(".cm-note-image-source")?.textContent })),
      );
      expect(images).toEqual([
        { loaded: false, src: null, text: "![](Nota_files/enorme.png)" },
        { loaded: true, src: expect.stringMatching(/^blob:/), text: "![](Nota_files/chica.png)" },
      ]);
    });
  });
});

describe("a dropped file whose name holds control characters", { timeout: 120_000 }, () => {
  it("is listed without them, and the note keeps saving", async () => {
    await withNotes([{ name: "Nota.md", content: "inicio" }], async (app, _fake, paths) => {
      await dropFiles(app, [asDropped("informe\u0000final\u0007.txt", "text/plain", Buffer.from("hola"))]);
      await expect.poll(() => dialog(app).count()).toBe(1);
      expect(await dialog(app).locator("li").allTextContents()).toEqual(["informe final .txt"]);
      await app.page.getByRole("button", { name: "Guardar como adjunto" }).click();
      await expect.poll(() => dialog(app).count()).toBe(0);
      const listed = "inicio\n\n<!-- tarvo-kelmot:adjuntos -->\n**Adjuntos**\n\n- [informe final .txt](Nota_files/informefinal.txt) · 4 bytes";
      await expect.poll(() => noteText(app)).toBe(listed);
      // Typing goes on being saved into the note's file.
      await app.page.locator(".cm-content > .cm-line").first().click();
      await app.page.keyboard.press("End");
      await app.page.keyboard.type(" y más");
      await expect.poll(() => nodefs.readFileSync(paths[0], "utf8"), { timeout: 15_000 }).toBe(listed.replace("inicio", "inicio y más"));
      expect(await app.page.locator(".tb-save-status.failed").count()).toBe(0);
    });
  });
});
