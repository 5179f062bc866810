// The note editor's assembly in the built app: a click on a pill header folds it, gutter
// numbers sit on their text's baseline, the note picker's commands and their messages,
// the focus ring when the window comes back, appearance changes and the menu's paste.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { text, withNotesIn, type NotesOptions, type Seed } from "./editorNotes";
import { FakeNative, startHarness, type AppPage } from "./harness";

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
  it("each line number sits on the baseline of its text line, headings included", async () => {
    const initScript = `document.addEventListener("DOMContentLoaded", () => document.documentElement.style.setProperty("--heading-2-scale", "1.6"));`;
    await withNotes(
      [{ name: "Gutter.md", content: "texto simple\n## Un título grande\notra línea que es bastante larga para ver cómo se alinea" }],
      async (app) => {
        await expect.poll(() => app.page.locator(".cm-lineNumbers .cm-gutterElement").count()).toBeGreaterThan(3);
        const pairs = await app.page.evaluate(() => {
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
        expect(pairs).toHaveLength(3);
        for (const p of pairs) expect(Math.abs(p.line - p.number)).toBeLessThanOrEqual(1);
      },
      { initScript },
    );
  });
});
