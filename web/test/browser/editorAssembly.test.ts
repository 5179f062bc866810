// The note editor's assembly in the built app: a click on a pill header folds it, gutter
// numbers sit on their text's baseline, the note picker's commands and their messages,
// the focus ring when the window comes back, appearance changes and the menu's paste.
import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { noteText, text, withNotesIn, type NotesOptions, type Seed } from "./editorNotes";
import { FakeNative, openApp, startHarness, waitForListener, type AppPage } from "./harness";

let h: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

function withNotes(seeds: Seed[], body: (app: AppPage, fake: FakeNative, paths: string[]) => Promise<void>, options?: NotesOptions) {
  return withNotesIn(h.browser, h.origin, seeds, body, options);
}

const line = (app: AppPage, n: number) => app.page.locator(".cm-content > .cm-line").nth(n - 1);

/** Clicks line n at a fraction of its width, away from any text. */
async function clickLineAt(app: AppPage, n: number, fraction: number) {
  const box = (await line(app, n).boundingBox())!;
  await app.page.mouse.click(box.x + box.width * fraction, box.y + box.height / 2);
}

describe("pill header", () => {
  it("a click on the header folds the pill, shows its statistics, and a second click unfolds it; a click on the title does not fold", async () => {
    await withNotes([{ name: "Pildora.md", content: ":::pill [ ] Compras\n  - [ ] pan\n  - [x] leche\nfuera" }], async (app) => {
      const lines = () => app.page.locator(".cm-content > .cm-line").count();
      await clickLineAt(app, 1, 0.5);
      await expect.poll(lines).toBe(2);
      await expect.poll(() => line(app, 1).getAttribute("class")).toContain("cm-pill-collapsed");
      expect(await line(app, 2).textContent()).toBe("fuera");
      expect(await app.page.locator(".cm-pill-stats").getAttribute("aria-label")).toBe("2 líneas, 1 check vacío, 1 check lleno");
      expect(await app.page.locator(".cm-pill-collapsed-indicator").textContent()).toBe(">>>");
      // The body's fold placeholder stays hidden in the header: the mark and the statistics stand for it.
      expect(await app.page.locator(".cm-pill-header .cm-foldPlaceholder").isVisible()).toBe(false);
      await expect.poll(() => app.page.locator(".cm-pill-fold-toggle").getAttribute("aria-label")).toBe("Desplegar píldora");
      await clickLineAt(app, 1, 0.5);
      await expect.poll(lines).toBe(4);
      expect(await line(app, 1).getAttribute("class")).not.toContain("cm-pill-collapsed");
      await app.page.locator(".cm-pill-title").click();
      await app.page.waitForTimeout(300);
      expect(await lines()).toBe(4);
      // The toggle at the line end folds too.
      await app.page.locator(".cm-pill-fold-toggle").click();
      await expect.poll(lines).toBe(2);
    });
  });

  it("an empty title shows the placeholder, which a click turns into the cursor at the title start", async () => {
    await withNotes([{ name: "Vacia.md", content: "antes\n:::pill [ ] \n  cuerpo" }], async (app) => {
      await line(app, 1).click();
      const ph = app.page.locator(".cm-pill-title-placeholder");
      await expect.poll(() => ph.textContent()).toBe("Título de la píldora…");
      await ph.click();
      await expect.poll(() => ph.count()).toBe(0);
      await app.page.keyboard.type("Hola");
      await expect.poll(() => text(app)).toBe("antes\nHola\n  cuerpo");
    });
  });
});

describe("gutter", () => {
  it("a heading's fold marker comes and goes with the levels of the lines below it", async () => {
    await withNotes([{ name: "Plegar.md", content: "# Tema\ntexto" }], async (app) => {
      // The gutter keeps one hidden marker for its width; count the shown ones.
      const shown = ".cm-foldGutter .cm-gutterElement:not([style*='visibility']) .cm-fold-toggle";
      const markers = () => app.page.locator(shown).count();
      await line(app, 2).click();
      await app.page.waitForTimeout(200);
      expect(await markers()).toBe(0);
      await app.page.keyboard.press("Tab");
      await expect.poll(markers).toBe(1);
      expect(await app.page.locator(shown).getAttribute("title")).toBe("Plegar");
      await app.page.keyboard.press("Shift+Tab");
      await expect.poll(markers).toBe(0);
    });
  });

  it("each line number sits on the baseline of its text line, headings included", async () => {
    const initScript = `document.addEventListener("DOMContentLoaded", () => document.documentElement.style.setProperty("--heading-2-scale", "1.6"));`;
    await withNotes(
      [{ name: "Gutter.md", content: "texto simple\n## Un título grande\notra línea que es bastante larga para ver cómo se alinea" }],
      async (app) => {
        await expect.poll(() => app.page.locator(".cm-lineNumbers .cm-gutterElement").count()).toBeGreaterThan(3);
        const measure = () => app.page.evaluate(() => {
          const ctx = document.createElement("canvas").getContext("2d")!;
          // The baseline of the first glyph box of a text node: its box top plus the font's ascent.
          const baseline = (node: Text) => {
            const r = document.createRange();
            r.setStart(node, 0);
            r.setEnd(node, 1);
            const rect = r.getClientRects()[0];
            const cs = getComputedStyle(node.parentElement!);
            ctx.font = `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
            return rect.top + ctx.measureText(node.data[0]).fontBoundingBoxAscent;
          };
          const firstText = (el: Element) => {
            const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT, { acceptNode: (n) => ((n as Text).data.trim() ? 1 : 3) });
            return w.nextNode() as Text;
          };
          const numbers = Array.from(document.querySelectorAll(".cm-lineNumbers .cm-gutterElement")).filter((g) => /^\d+$/.test(g.textContent ?? ""));
          const lines = Array.from(document.querySelectorAll(".cm-content > .cm-line"));
          return lines.map((l, i) => {
            const g = numbers.find((n) => n.textContent === String(i + 1))!;
            return { line: baseline(firstText(l)), number: baseline(firstText(g)) };
          });
        });
        const worst = async () => {
          const pairs = await measure();
          return pairs.length === 3 ? Math.max(...pairs.map((p) => Math.abs(p.line - p.number))) : Infinity;
        };
        // The gutter follows the lines' heights at CodeMirror's next measure, a frame or two after
        // the first draw; from then on every number sits on its line.
        await expect.poll(worst, { timeout: 2_000 }).toBeLessThanOrEqual(1);
      },
      { initScript },
    );
  });
});

/** Types a slash command at the end of line n and confirms it with Enter. */
async function slash(app: AppPage, n: number, command: string) {
  await line(app, n).click();
  await app.page.keyboard.press("End");
  await app.page.keyboard.type(command);
  await app.page.keyboard.press("Enter");
  await app.page.locator(".slash-modal").waitFor();
}

const pickerError = (app: AppPage) => app.page.locator(".slash-modal-error").textContent();

describe("note picker", () => {
  it("links a note found by search, and refuses the note itself, a file that is no note, a missing note and a note no longer on show", async () => {
    const seeds: Seed[] = [
      { name: "Actual.md", content: "ver " },
      { name: "Otra.md", content: "otra" },
    ];
    await withNotes(seeds, async (app, fake, paths) => {
      const vault = nodepath.dirname(paths[0]);
      nodefs.mkdirSync(nodepath.join(vault, "Sub"));
      nodefs.writeFileSync(nodepath.join(vault, "Sub", "CANCIÓN.md"), "la la");
      await slash(app, 1, "/note");
      expect(await app.page.locator(".slash-modal").getAttribute("aria-label")).toBe("Enlazar otra nota");
      expect(await text(app)).toBe("ver ");
      await expect.poll(() => app.page.locator(".slash-note-option").allTextContents()).toEqual(["OtraOtra.md", "CANCIÓNSub/CANCIÓN.md"]);
      await app.page.keyboard.type("cancion");
      await expect.poll(() => app.page.locator(".slash-note-option").count()).toBe(1);
      await app.page.keyboard.press("Enter");
      await expect.poll(() => app.page.locator(".slash-modal").count()).toBe(0);
      await expect.poll(() => noteText(app)).toBe("ver [CANCIÓN.md](Sub/CANCI%C3%93N.md)");

      // "Elegir otra nota…" with answers that are refused; the picker stays with the sentence.
      await slash(app, 1, " /note");
      for (const [answer, message] of [
        [paths[0], "Elegí otra nota."],
        [nodepath.join(vault, "informe.pdf"), "Elegí una nota .md, .markdown o .txt."],
        [nodepath.join(vault, "NoEsta.md"), "No encontré esa nota en el disco."],
      ]) {
        fake.answerDialog(answer);
        await app.page.getByRole("button", { name: "Elegir otra nota…" }).click();
        await expect.poll(() => pickerError(app)).toBe(message);
      }
      // Another note comes on show while the picker is open: the command must be asked again.
      await waitForListener(app, "editor-open-files");
      fake.handedFiles.set("main", [paths[1]]);
      await app.emit("editor-open-files", null);
      await expect.poll(() => text(app)).toBe("otra");
      await app.page.locator(".slash-note-option").first().click();
      await expect.poll(() => pickerError(app)).toBe("Volvé a abrir el comando en la nota actual.");
      await app.page.keyboard.press("Escape");
      await expect.poll(() => app.page.locator(".slash-modal").count()).toBe(0);
    });
  });

  it("an unsaved note asks where to save before attaching; cancelling refuses, a place attaches and links the files", async () => {
    const fake = new FakeNative();
    const tabs = [{ id: "t1", path: null, title: "Sin título", content: "adjunto:", dirty: true, indentLevels: [], indentModelVersion: 3 }];
    const storage = {
      tarvo_editor_carpeta_elegida: "despues",
      tarvo_editor_tabs: JSON.stringify({ vaultPath: null, sidebarOpen: false, activeTabId: "t1", tabs, layoutsByPath: {} }),
    };
    const app = await openApp(h.browser, h.origin, fake, { storage });
    try {
      await app.page.locator(".cm-content").waitFor();
      await slash(app, 1, " /FILE");
      expect(await app.page.locator(".slash-modal").getAttribute("aria-label")).toBe("Adjuntar archivos");
      await app.page.locator(".slash-modal input[type=file]").setInputFiles({ name: "datos.txt", mimeType: "text/plain", buffer: Buffer.from("hola") });
      await expect.poll(() => app.page.locator(".slash-selected-files li").allTextContents()).toEqual(["datos.txt"]);
      fake.answerDialog(null);
      await app.page.getByRole("button", { name: "Adjuntar" }).click();
      await expect.poll(() => pickerError(app)).toBe("Guardá esta nota primero para poder enlazar archivos.");
      const place = nodepath.join(fake.home, "Nota.md");
      fake.answerDialog(place);
      await app.page.getByRole("button", { name: "Adjuntar" }).click();
      await expect.poll(() => app.page.locator(".slash-modal").count()).toBe(0);
      await expect.poll(() => noteText(app)).toBe("adjunto: [datos.txt](Nota_files/datos.txt)");
      expect(nodefs.readFileSync(nodepath.join(fake.home, "Nota_files", "datos.txt"), "utf8")).toBe("hola");
      // The picker gave the focus back (on the next frame): typing goes on in the note.
      await expect.poll(() => app.page.evaluate(() => document.activeElement?.classList.contains("cm-content"))).toBe(true);
      await app.page.keyboard.type("!");
      await expect.poll(() => noteText(app)).toBe("adjunto: [datos.txt](Nota_files/datos.txt)!");
    } finally {
      await app.context.close();
      fake.cleanup();
    }
  }, 60_000);
});

const focusReturn = (app: AppPage) => app.page.evaluate(() => window.dispatchEvent(new Event("editor-focus-return")));

describe("focus ring", () => {
  it("shows a ring at the cursor when the window comes back, gone after its time; not with the notice off", async () => {
    await withNotes([{ name: "Anillo.md", content: "uno dos tres" }], async (app) => {
      await line(app, 1).click();
      await app.page.keyboard.press("End");
      await focusReturn(app);
      const ring = app.page.locator(".focus-return-ring");
      await expect.poll(() => ring.count()).toBe(1);
      const box = await app.page.evaluate(() => {
        const r = document.querySelector(".focus-return-ring") as HTMLElement;
        const c = document.querySelector(".cm-cursor")!.getBoundingClientRect();
        return { aria: r.getAttribute("aria-hidden"), left: parseFloat(r.style.left), top: parseFloat(r.style.top), w: parseFloat(r.style.width), h: parseFloat(r.style.height), cursor: { left: c.left, mid: (c.top + c.bottom) / 2 } };
      });
      expect(box.aria).toBe("true");
      expect(box.w).toBe(box.h);
      expect(box.w).toBeGreaterThanOrEqual(84);
      expect(box.w).toBeLessThanOrEqual(150);
      expect(Math.abs(box.left + box.w / 2 - box.cursor.left)).toBeLessThanOrEqual(2);
      expect(Math.abs(box.top + box.h / 2 - box.cursor.mid)).toBeLessThanOrEqual(2);
      // A second return replaces the first ring.
      await focusReturn(app);
      expect(await ring.count()).toBe(1);
      await expect.poll(() => ring.count(), { timeout: 2500 }).toBe(0);
      await app.page.evaluate(() => localStorage.setItem("tarvo_editor_aviso_cursor", "apagado"));
      await focusReturn(app);
      await app.page.waitForTimeout(200);
      expect(await ring.count()).toBe(0);
    });
  });
});

describe("appearance and menu paste", () => {
  it("a change of the layout variables re-measures (the first line's data-medida flips); the same values do not", async () => {
    await withNotes([{ name: "Medida.md", content: "uno\ndos" }], async (app) => {
      const medida = () => line(app, 1).getAttribute("data-medida");
      expect(await medida()).toBe("0");
      const changed = (size: string) =>
        app.page.evaluate((s) => {
          document.documentElement.style.setProperty("--editor-font-size", s);
          window.dispatchEvent(new Event("editor-appearance-changed"));
        }, size);
      await changed("18px");
      await expect.poll(medida).toBe("1");
      await changed("18px");
      await app.page.waitForTimeout(200);
      expect(await medida()).toBe("1");
      await changed("20px");
      await expect.poll(medida).toBe("0");
    });
  });

  it("the menu's paste reads the clipboard item by item and keeps the lines' levels", async () => {
    await withNotes([{ name: "Pegar.md", content: "fin" }], async (app) => {
      await app.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: h.origin });
      await line(app, 1).click();
      await app.page.keyboard.press("Home");
      await app.page.evaluate(async () => {
        const payload = JSON.stringify({ text: "uno\ndos\n", levels: [2, 3] });
        await navigator.clipboard.write([
          new ClipboardItem({
            "text/plain": new Blob(["uno\ndos\n"], { type: "text/plain" }),
            "web application/x-tarvo-editor-indent": new Blob([payload], { type: "web application/x-tarvo-editor-indent" }),
          }),
        ]);
      });
      await app.page.evaluate(() => window.dispatchEvent(new CustomEvent("editor-clipboard", { detail: "paste" })));
      await expect.poll(() => text(app)).toBe("uno\ndos\nfin");
      const levels = await app.page.evaluate(() => Array.from(document.querySelectorAll(".cm-content > .cm-line"), (l) => /cm-indent-(\d)/.exec(l.className)?.[1] ?? "0"));
      expect(levels).toEqual(["2", "3", "0"]);
    });
  });
});
