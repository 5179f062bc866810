// Files in notes in the built app: a pasted image stored beside the note and previewed, and
// files dropped on the editor going through the dialog (content, links, attachments list),
// under the app's content policy, with the PDF reader's worker.
import { execFileSync } from "node:child_process";
import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { documentXml, makeCjkPdf, makeDocx, makePdf, paragraphs } from "../fixtures/documents.mjs";
import { formatAttachmentRow, formatAttachmentsSection } from "../../src/format/attachments";
import { asDropped, dropFiles, noteText, scrollStep, withNotesIn, type Seed } from "./editorNotes";
import { distDir, FakeNative, startHarness, waitForListener, type AppPage } from "./harness";

let h: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const withNotes = (seeds: Seed[], body: (app: AppPage, fake: FakeNative, paths: string[]) => Promise<void>) => withNotesIn(h.browser, h.origin, seeds, body);

/** A one-pixel PNG. */
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

const dialog = (app: AppPage) => app.page.locator(".file-drop-dialog");
const status = (app: AppPage) => app.page.locator("#file-drop-status").textContent();

describe("files in notes", { timeout: 90_000 }, () => {
  it("a pasted image is stored as imagen-1.png beside the note, linked at the cursor and shown", async () => {
    await withNotes([{ name: "Nota.md", content: "foto: " }], async (app, _fake, paths) => {
      await app.page.locator(".cm-content > .cm-line").first().click();
      await app.page.keyboard.press("End");
      await app.page.evaluate((data) => {
        const dt = new DataTransfer();
        dt.items.add(new File([new Uint8Array(data)], "image.png", { type: "image/png" }));
        dt.setData("text/plain", "");
        document.querySelector(".cm-content")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
      }, [...PNG]);
      await expect.poll(() => noteText(app)).toBe("foto: ![](Nota_files/imagen-1.png)");
      const stored = nodepath.join(nodepath.dirname(paths[0]), "Nota_files", "imagen-1.png");
      expect(nodefs.readFileSync(stored).equals(PNG)).toBe(true);
      await expect.poll(() => app.page.locator(".cm-note-image.is-loaded img").count()).toBe(1);
      expect(await app.page.locator(".cm-note-image img").getAttribute("alt")).toBe("Imagen adjunta");
    });
  });

  it("a paste with nothing in it takes the desktop clipboard's image; a text paste never asks for it", async () => {
    await withNotes([{ name: "Nota.md", content: "foto: " }], async (app, fake, paths) => {
      fake.clipboardImage = PNG.toString("base64");
      await app.page.locator(".cm-content > .cm-line").first().click();
      await app.page.keyboard.press("End");
      const pasteData = (text: string | null) =>
        app.page.evaluate((t) => {
          const dt = new DataTransfer();
          if (t !== null) dt.setData("text/plain", t);
          document.querySelector(".cm-content")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
        }, text);
      const reads = () => fake.calls.filter((c) => c.cmd === "plugin:clipboard|read_image").length;
      await pasteData("x");
      await expect.poll(() => noteText(app)).toBe("foto: x");
      expect(reads()).toBe(0);
      await pasteData(null);
      await expect.poll(() => noteText(app)).toBe("foto: x![](Nota_files/imagen-1.png)");
      expect(reads()).toBe(1);
      const stored = nodepath.join(nodepath.dirname(paths[0]), "Nota_files", "imagen-1.png");
      expect(nodefs.readFileSync(stored).equals(PNG)).toBe(true);
      // Nothing on the clipboard: nothing pasted, nothing said; a refusal is said as it comes.
      fake.clipboardImage = null;
      await pasteData(null);
      await expect.poll(reads).toBe(2);
      fake.override("plugin:clipboard|read_image", () => Promise.reject("La imagen del portapapeles es demasiado grande para pegarla."));
      await pasteData(null);
      await expect.poll(() => app.page.getByText("La imagen del portapapeles es demasiado grande para pegarla.").count()).toBe(1);
      expect(await noteText(app)).toBe("foto: x![](Nota_files/imagen-1.png)");
      expect(nodefs.readdirSync(nodepath.dirname(stored))).toEqual(["imagen-1.png"]);
    });
  });

  it("a .docx dropped with «Abrir contenido» pastes its text; a scan PDF disables it and names the file", async () => {
    await withNotes([{ name: "Nota.md", content: "inicio" }], async (app) => {
      const docx = makeDocx(documentXml(paragraphs(["Primera línea", "Segunda"])));
      await dropFiles(app, [asDropped("carta.docx", "", docx)]);
      await expect.poll(() => dialog(app).count()).toBe(1);
      expect(await app.page.locator(".file-drop-names li").allTextContents()).toEqual(["carta.docx"]);
      const content = app.page.getByRole("button", { name: "Abrir contenido" });
      await expect.poll(() => content.isEnabled()).toBe(true);
      await content.click();
      await expect.poll(() => dialog(app).count()).toBe(0);
      await expect.poll(() => noteText(app)).toBe("inicioPrimera línea\nSegunda");

      await dropFiles(app, [asDropped("a.txt", "text/plain", Buffer.from("hola")), asDropped("escaneo.pdf", "application/pdf", makePdf([null]))]);
      await expect.poll(() => status(app), { timeout: 20_000 }).toBe("«escaneo.pdf». Este PDF no tiene texto seleccionable.");
      expect(await content.isDisabled()).toBe(true);
      expect(await content.getAttribute("aria-describedby")).toBe("file-drop-status");
      await app.page.getByRole("button", { name: "Cancelar" }).click();
      await expect.poll(() => dialog(app).count()).toBe(0);
    });
  });

  it("a PDF with text is read in the app's own reader worker under the app's policy", async () => {
    await withNotes([{ name: "Nota.md", content: "" }], async (app) => {
      const workers: string[] = [];
      app.page.on("worker", (w) => workers.push(w.url()));
      await dropFiles(app, [asDropped("informe.pdf", "application/pdf", makePdf([["Hola desde el PDF"]]))]);
      const content = app.page.getByRole("button", { name: "Abrir contenido" });
      await expect.poll(() => content.isEnabled(), { timeout: 20_000 }).toBe(true);
      await content.click();
      await expect.poll(() => noteText(app)).toBe("Hola desde el PDF");
      // One worker of the app's own origin read it: the extractor started no worker of its own.
      expect(workers.map((u) => new URL(u).origin)).toEqual([h.origin]);
      expect(workers[0]).toMatch(/\/readerWorker-[^/]*\.js$/);
    });
  });

  it("a drag with files entering the window starts the reader worker before it reaches the note", async () => {
    await withNotes([{ name: "Nota.md", content: "" }], async (app) => {
      const workers: string[] = [];
      app.page.on("worker", (w) => workers.push(w.url()));
      await app.page.waitForTimeout(300);
      expect(workers).toEqual([]);
      await app.page.evaluate(() => {
        const dt = new DataTransfer();
        dt.items.add(new File(["%PDF-1.4"], "informe.pdf", { type: "application/pdf" }));
        document.body.dispatchEvent(new DragEvent("dragenter", { dataTransfer: dt, bubbles: true, cancelable: true }));
      });
      await expect.poll(() => workers.length).toBe(1);
      expect(workers[0]).toMatch(/\/readerWorker-[^/]*\.js$/);
    });
  });

  it("a Japanese PDF is read with the character map and standard font bundled with the app, from its own origin", async () => {
    await withNotes([{ name: "Nota.md", content: "" }], async (app) => {
      const fetched: string[] = [];
      app.page.on("requestfinished", (r) => {
        if (/\.(bcmap|pfb|ttf)$/.test(new URL(r.url()).pathname)) fetched.push(r.url());
      });
      await dropFiles(app, [asDropped("memo.pdf", "application/pdf", makeCjkPdf("日本語のメモ", "Hola"))]);
      const content = app.page.getByRole("button", { name: "Abrir contenido" });
      await expect.poll(() => content.isEnabled(), { timeout: 20_000 }).toBe(true);
      await content.click();
      await expect.poll(() => noteText(app).then((t) => (t ?? "").replace(/\s+/g, " ").trim())).toBe("日本語のメモ Hola");
      const names = fetched.map((u) => u.slice(u.lastIndexOf("/") + 1));
      expect(names.some((n) => /^UniJIS-UCS2-H-.*\.bcmap$/.test(n)), names.join()).toBe(true);
      expect(names.some((n) => /^LiberationSans-Regular-.*\.ttf$/.test(n)), names.join()).toBe(true);
      for (const u of fetched) expect(new URL(u).origin).toBe(h.origin);
    });
  });

  it("the licences of the extractor, its character maps and its fonts ship beside them", () => {
    const assets = nodepath.join(distDir(), "assets");
    const shipped = nodefs.readdirSync(assets);
    const pdfjs = nodepath.join(process.cwd(), "node_modules/pdfjs-dist");
    const licences: [RegExp, string, string][] = [
      [/^pdf\.worker-.*\.js$/, "LICENSE-pdfjs-dist.txt", "LICENSE"],
      [/\.bcmap$/, "LICENSE-pdfjs-dist-cmaps.txt", "cmaps/LICENSE"],
      [/^Foxit.*\.pfb$/, "LICENSE_FOXIT.txt", "standard_fonts/LICENSE_FOXIT"],
      [/^LiberationSans-.*\.ttf$/, "LICENSE_LIBERATION.txt", "standard_fonts/LICENSE_LIBERATION"],
    ];
    for (const [files, licence, source] of licences) {
      expect(shipped.some((f) => files.test(f)), String(files)).toBe(true);
      expect(nodefs.readFileSync(nodepath.join(assets, licence), "utf8")).toBe(nodefs.readFileSync(nodepath.join(pdfjs, source), "utf8"));
    }
  });

  it("«Guardar como adjunto» copies the files and lists them after the rows already there", async () => {
    const section = "\n\n<!-- tarvo-kelmot:adjuntos -->\n**Adjuntos**\n\n- [viejo.pdf](Nota_files/viejo.pdf) · 3 bytes";
    await withNotes([{ name: "Nota.md", content: "Hola" + section }], async (app, _fake, paths) => {
      expect(await app.page.locator(".note-attachments .note-file-open").allTextContents()).toEqual(["PDFviejo.pdf"]);
      await dropFiles(app, [asDropped("b.txt", "text/plain", Buffer.from("bb")), asDropped("a!.txt", "text/plain", Buffer.from("a"))]);
      await app.page.getByRole("button", { name: "Guardar como adjunto" }).click();
      await expect.poll(() => dialog(app).count()).toBe(0);
      await expect.poll(() => noteText(app)).toBe(
        "Hola" + section + "\n- [b.txt](Nota_files/b.txt) · 2 bytes\n- [a&#33;.txt](Nota_files/a%21.txt) · 1 bytes",
      );
      expect(nodefs.readdirSync(nodepath.join(nodepath.dirname(paths[0]), "Nota_files")).sort()).toEqual(["a!.txt", "b.txt"]);
      expect(await app.page.locator(".note-attachments li .note-file-size").allTextContents()).toEqual(["3 B", "2 B", "1 B"]);
      await app.page.getByRole("button", { name: "Quitar viejo.pdf" }).click();
      await expect.poll(() => noteText(app)).toBe(
        "Hola\n\n<!-- tarvo-kelmot:adjuntos -->\n**Adjuntos**\n\n- [b.txt](Nota_files/b.txt) · 2 bytes\n- [a&#33;.txt](Nota_files/a%21.txt) · 1 bytes",
      );
    });
  });

  it("text arriving in the note while the dialog is open makes «Pegar en documento» fail and leaves no files", async () => {
    await withNotes([{ name: "Nota.md", content: "texto" }], async (app, _fake, paths) => {
      await dropFiles(app, [asDropped("a.txt", "text/plain", Buffer.from("a"))]);
      await expect.poll(() => dialog(app).count()).toBe(1);
      // The dialog is modal, so the text comes as dictation does.
      await app.page.evaluate(() => window.dispatchEvent(new CustomEvent("editor-insert", { detail: "Z" })));
      await expect.poll(() => noteText(app)).not.toBe("texto");
      const changed = await noteText(app);
      await app.page.getByRole("button", { name: "Pegar en documento" }).click();
      await expect
        .poll(() => app.page.locator(".file-drop-error").textContent())
        .toBe("La nota cambió mientras preparaba los archivos. Volvé a soltarlos donde querés agregarlos.");
      expect(await noteText(app)).toBe(changed);
      const folder = nodepath.join(nodepath.dirname(paths[0]), "Nota_files");
      expect(nodefs.existsSync(folder) ? nodefs.readdirSync(folder) : []).toEqual([]);
    });
  });

  it("«Pegar en documento» after an exclamation mark puts a space before the chip, and the chip can be dragged", async () => {
    await withNotes([{ name: "Nota.md", content: "ver!\notra línea" }], async (app) => {
      await dropFiles(app, [asDropped("informe.pdf", "application/pdf", makePdf([["x"]]))]);
      await app.page.getByRole("button", { name: "Pegar en documento" }).click();
      await expect.poll(() => noteText(app)).toBe('ver! [informe.pdf](Nota_files/informe.pdf "tarvo-kelmot:archivo")\notra línea');
      const chip = app.page.locator(".cm-dropped-file");
      expect(await chip.textContent()).toBe("PDFinforme.pdf");
      const box = await app.page.locator(".cm-content > .cm-line").nth(1).boundingBox();
      await chip.dragTo(app.page.locator(".cm-content > .cm-line").nth(1), { targetPosition: { x: box!.width - 2, y: box!.height / 2 } });
      await expect.poll(() => noteText(app)).toBe('ver! \notra línea[informe.pdf](Nota_files/informe.pdf "tarvo-kelmot:archivo")');
    });
  });
});

/** A note of `lines` short lines with an attachments list of `rows` files named by `name`. */
function noteWithFiles(lines: number, rows: number, name: (i: number) => string): string {
  const text = Array.from({ length: lines }, (_, i) => `línea ${i}`).join("\n");
  return text + formatAttachmentsSection(Array.from({ length: rows }, (_, i) => formatAttachmentRow(name(i), `Larga_files/${i}.pdf`, 1000 + i)));
}

/** A name long enough to wrap its button over several rows. */
const longName = (i: number) => `${i} ${"informe trimestral de ventas revisado ".repeat(8)}.pdf`;

describe("the attachments list at the end of a long note", { timeout: 90_000 }, () => {
  /** Scrolls a screen at a time to the bottom; each step's moves, and whether the list was reached. */
  async function scrollDown(app: AppPage) {
    const first = await scrollStep(app, 0);
    const steps = [];
    for (let at = first.screen; steps.length < 100; at += first.screen) {
      const r = await scrollStep(app, at);
      steps.push(r);
      if (r.top >= r.max - 1) break;
    }
    return steps;
  }

  it.each([
    ["as the note opened", 0],
    ["after the window narrowed (measured again at the new width)", 760],
  ])("comes on screen without the content under the screen's top or the scroll height jumping, though its names wrap: %s", async (_name, narrowTo) => {
    await withNotes([{ name: "Larga.md", content: noteWithFiles(300, 12, longName) }], async (app) => {
      if (narrowTo) {
        await app.page.waitForTimeout(500);
        await app.page.setViewportSize({ width: narrowTo, height: app.page.viewportSize()!.height });
      }
      // The user reads the top a moment before scrolling.
      await app.page.waitForTimeout(500);
      const steps = await scrollDown(app);
      expect(steps.length).toBeGreaterThan(5);
      expect(await app.page.locator(".note-attachments li").count()).toBe(12);
      // The list does wrap: its rows are taller than a button's 44 px.
      expect((await app.page.locator(".note-attachments li").first().boundingBox())!.height).toBeGreaterThan(44);
      expect(steps.map((s) => Math.max(s.moved, s.grew)).filter((m) => m > 2)).toEqual([]);
    });
  });

  it("drawn tall in one note, it is not assumed as tall in another: going to the end lands where it stays", async () => {
    const seeds = [
      { name: "Anchos.md", content: noteWithFiles(20, 12, longName) },
      { name: "Larga.md", content: noteWithFiles(300, 12, (i) => `adjunto ${i}.pdf`) },
    ];
    const opened = async (app: AppPage, _fake: FakeNative, paths: string[]) => {
      // The first note's list on screen: its rows, tall with their wrapped names, are the last seen.
      await app.page.locator(".note-attachments").scrollIntoViewIfNeeded();
      await app.page.locator(`.tree-row[data-path="${paths[1]}"]`).click();
      await expect.poll(() => app.page.locator(".cm-content > .cm-line").first().textContent()).toBe("línea 0");
      await app.page.waitForTimeout(500);
      // Straight to the end (the scroll bar dragged down): the content there stays put once drawn.
      const end = await scrollStep(app, 1e7);
      expect(Math.max(end.moved, end.grew)).toBeLessThanOrEqual(2);
      expect(await app.page.locator(".note-attachments li").count()).toBe(12);
    };
    await withNotesIn(h.browser, h.origin, seeds, opened, { sidebarOpen: true });
  });
});

describe("files dropped from the file manager", { timeout: 90_000 }, () => {
  it("reach the editor as a drop with files (read through the file-system plugin) and the sidebar, which copies the notes", async () => {
    const seeds = [{ name: "Nota.md", content: "inicio" }];
    await withNotesIn(
      h.browser,
      h.origin,
      seeds,
      async (app, fake, paths) => {
        const txt = nodepath.join(fake.desktop, "leeme.txt");
        const docx = nodepath.join(fake.desktop, "carta.docx");
        nodefs.writeFileSync(txt, "del archivo");
        nodefs.writeFileSync(docx, makeDocx(documentXml(paragraphs(["de Word"]))));
        await waitForListener(app, "marco:archivos-soltados");
        const line = await app.page.locator(".cm-content > .cm-line").first().boundingBox();
        await app.emit("marco:archivos-soltados", { paths: [txt, docx], x: line!.x + line!.width - 1, y: line!.y + line!.height / 2 });
        await expect.poll(() => app.page.locator(".file-drop-names li").allTextContents()).toEqual(["leeme.txt", "carta.docx"]);
        const content = app.page.getByRole("button", { name: "Abrir contenido" });
        await expect.poll(() => content.isEnabled()).toBe(true);
        await content.click();
        await expect.poll(() => noteText(app)).toBe("iniciodel archivo\nde Word");

        const vault = nodepath.dirname(paths[0]);
        const sidebar = await app.page.locator(".sidebar-body").boundingBox();
        await app.emit("marco:archivos-soltados", { paths: [txt, docx], x: sidebar!.x + 20, y: sidebar!.y + sidebar!.height - 10 });
        await expect.poll(() => nodefs.existsSync(nodepath.join(vault, "leeme.txt"))).toBe(true);
        expect(nodefs.readFileSync(nodepath.join(vault, "leeme.txt"), "utf8")).toBe("del archivo");
        expect(nodefs.existsSync(nodepath.join(vault, "carta.docx"))).toBe(false);
      },
      { sidebarOpen: true },
    );
  });

  it("a drag moving over the sidebar highlights where the files would go, and leaving or dropping clears it", async () => {
    await withNotesIn(
      h.browser,
      h.origin,
      [{ name: "Nota.md", content: "inicio" }],
      async (app, fake, paths) => {
        const txt = nodepath.join(fake.desktop, "leeme.txt");
        nodefs.writeFileSync(txt, "del archivo");
        await waitForListener(app, "marco:arrastre-archivos");
        /** The sidebar's drop marks, as "name: class" (the same a drag inside the page shows). */
        const marks = () =>
          app.page.evaluate(() =>
            [...document.querySelectorAll(".sidebar .drop-target, .sidebar .drop-before, .sidebar .drop-after")].map(
              (el) => `${el.textContent?.trim() || el.className.split(" ")[0]}: ${[...el.classList].filter((c) => c.startsWith("drop-")).join(" ")}`,
            ),
          );
        const body = (await app.page.locator(".sidebar-body").boundingBox())!;
        const row = (await app.page.locator(".tree-row", { hasText: "Nota" }).boundingBox())!;
        const line = (await app.page.locator(".cm-content > .cm-line").first().boundingBox())!;
        const belowRows = { x: body.x + 20, y: body.y + body.height - 10 };
        // Over the editor, no mark in the sidebar; below the rows, a line after the last one;
        // on the upper half of the row, a line before it.
        await app.emit("marco:arrastre-archivos", { x: line.x + 5, y: line.y + 5 });
        expect(await marks()).toEqual([]);
        await app.emit("marco:arrastre-archivos", belowRows);
        await expect.poll(marks).toEqual(["Nota: drop-after"]);
        await app.emit("marco:arrastre-archivos", { x: row.x + 30, y: row.y + 2 });
        await expect.poll(marks).toEqual(["Nota: drop-before"]);
        await app.emit("marco:arrastre-archivos", { x: line.x + 5, y: line.y + 5 });
        await expect.poll(marks).toEqual([]);
        await app.emit("marco:arrastre-archivos", belowRows);
        await expect.poll(marks).toEqual(["Nota: drop-after"]);
        await app.emit("marco:arrastre-archivos", null);
        await expect.poll(marks).toEqual([]);
        // As the desktop sends a drop: moves, the leave, then the drop, which copies the file.
        await app.emit("marco:arrastre-archivos", belowRows);
        await expect.poll(marks).toEqual(["Nota: drop-after"]);
        await app.emit("marco:arrastre-archivos", null);
        await app.emit("marco:archivos-soltados", { paths: [txt], ...belowRows });
        const vault = nodepath.dirname(paths[0]);
        await expect.poll(() => nodefs.existsSync(nodepath.join(vault, "leeme.txt"))).toBe(true);
        expect(await marks()).toEqual([]);
      },
      { sidebarOpen: true },
    );
  });
});

describe("links and drops that fail say so in the app's words", { timeout: 90_000 }, () => {
  const toast = (app: AppPage) => app.page.locator(".toast").textContent();

  it("«Cancelar» while «Guardar enlace» prepares the target ends it: the link stays and no copy is left", async () => {
    await withNotes([{ name: "Nota.md", content: "ver [Doc](Otra.md) fin" }], async (app, fake, paths) => {
      const pdf = nodepath.join(fake.desktop, "informe.pdf");
      nodefs.writeFileSync(pdf, "%PDF-1.4");
      // The copy of the target waits until the dialog has been cancelled, then lands.
      let release = () => {};
      const cancelled = new Promise<void>((r) => (release = r));
      fake.override("plugin:fs|copy_file", async (args) => {
        await cancelled;
        nodefs.copyFileSync(String(args.fromPath), String(args.toPath), nodefs.constants.COPYFILE_EXCL);
        return null;
      });
      await app.page.getByRole("button", { name: "Editar enlace Doc" }).click();
      const dialog = app.page.getByRole("dialog", { name: "Editar enlace" });
      await dialog.getByLabel("Archivo de destino").fill("../Escritorio/informe.pdf");
      await dialog.getByRole("button", { name: "Guardar enlace" }).click();
      await expect.poll(() => fake.callsOf("plugin:fs|copy_file").length).toBe(1);
      await dialog.getByRole("button", { name: "Cancelar" }).click();
      await expect.poll(() => dialog.count()).toBe(0);
      release();
      // What the preparation did after the cancel has settled once the page is idle again.
      await app.page.waitForTimeout(400);
      expect(await noteText(app)).toBe("ver [Doc](Otra.md) fin");
      const folder = nodepath.join(nodepath.dirname(paths[0]), "Nota_files");
      expect(nodefs.existsSync(folder) ? nodefs.readdirSync(folder) : []).toEqual([]);
    });
  });

  it("a Ctrl-click on a link outside the window's reach, and a target the system cannot copy, get sentences", async () => {
    const seeds = [{ name: "Nota.md", content: 'ver [x](file:///etc/hostname "t") fin\n[Doc](Otra.md)' }];
    await withNotes(seeds, async (app, fake) => {
      await app.page.locator(".cm-line", { hasText: "ver" }).locator("text=hostname").click({ modifiers: ["Control"] });
      await expect.poll(() => toast(app)).toBe("No encontré el archivo enlazado.");

      const big = nodepath.join(fake.desktop, "grande.pdf");
      nodefs.writeFileSync(big, "%PDF-1.4");
      fake.override("plugin:fs|copy_file", () => {
        throw "No space left on device (os error 28)";
      });
      await app.page.getByRole("button", { name: "Editar enlace Doc" }).click();
      const dialog = app.page.getByRole("dialog", { name: "Editar enlace" });
      await dialog.getByLabel("Archivo de destino").fill("../Escritorio/grande.pdf");
      await dialog.getByRole("button", { name: "Guardar enlace" }).click();
      await expect.poll(() => dialog.getByRole("alert").textContent()).toBe("No pude preparar el archivo de destino.");
    });
  });

  it("a named pipe dropped from the file manager is a file that could not be read", async () => {
    await withNotes([{ name: "Nota.md", content: "inicio" }], async (app, fake) => {
      const pipe = nodepath.join(fake.desktop, "tubo.txt");
      execFileSync("mkfifo", [pipe]);
      await waitForListener(app, "marco:archivos-soltados");
      const line = await app.page.locator(".cm-content > .cm-line").first().boundingBox();
      await app.emit("marco:archivos-soltados", { paths: [pipe], x: line!.x + line!.width - 1, y: line!.y + line!.height / 2 });
      await expect.poll(() => app.page.locator(".file-drop-names li").allTextContents()).toEqual(["tubo.txt"]);
      await expect.poll(() => status(app)).toBe("No pude leer el contenido de este archivo.");
      expect(await app.page.getByRole("button", { name: "Abrir contenido" }).isEnabled()).toBe(false);
    });
  });
});
