// A long wrapped line folds its rest from its gutter marker, shows "…" at the end of its first
// row, and unfolds from it; the note's text never changes.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { text, withNotesIn } from "./editorNotes";
import { startHarness } from "./harness";

let h: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const LONG = Array(160).fill("palabra").join(" ");

describe("wrapped lines", { timeout: 90_000 }, () => {
  it("fold to their first row and unfold from the placeholder", async () => {
    await withNotesIn(h.browser, h.origin, [{ name: "Larga.md", content: `corta\n${LONG}\nfin` }], async (app) => {
      const line = app.page.locator(".cm-content > .cm-line").nth(1);
      const height = async () => (await line.boundingBox())!.height;
      const row = (await app.page.locator(".cm-content > .cm-line").first().boundingBox())!.height;
      expect(await height()).toBeGreaterThan(2 * row);
      const marker = async () => {
        const top = (await line.boundingBox())!.y;
        const all = await app.page.locator(".cm-foldGutter .cm-gutterElement").all();
        for (const g of all) {
          const b = await g.boundingBox();
          if (b && b.height > 0 && Math.abs(b.y - top) < 3 && (await g.locator(".cm-fold-toggle--open").count()) > 0) return g;
        }
        return null;
      };
      await expect.poll(async () => (await marker()) !== null, { timeout: 20_000 }).toBe(true);
      await (await marker())!.locator(".cm-fold-toggle").click();
      await expect.poll(height).toBeLessThan(1.5 * row);
      expect(await app.page.locator(".cm-foldPlaceholder.cm-foldPlaceholder-line").count()).toBe(1);
      expect(await text(app)).toContain("fin");
      await app.page.locator(".cm-foldPlaceholder").click();
      await expect.poll(height).toBeGreaterThan(2 * row);
      expect(await app.page.locator(".cm-foldPlaceholder").count()).toBe(0);
    });
  });

  it("on a pill header, the gutter marker folds only the wrapped title, never the body", async () => {
    const seed = `:::pill [ ] ${LONG}\n  cuerpo uno\n  cuerpo dos\nfuera`;
    await withNotesIn(h.browser, h.origin, [{ name: "Pildora.md", content: seed }], async (app) => {
      const page = app.page;
      const header = page.locator(".cm-content > .cm-line.cm-pill-header").first();
      const row = (await page.locator(".cm-content > .cm-line").last().boundingBox())!.height;
      const height = async () => (await header.boundingBox())!.height;
      expect(await height()).toBeGreaterThan(2 * row);
      // The header's row in the fold gutter: marked open once the title's wrap is measured.
      const gutterRow = async (cls: string) => {
        const top = (await header.boundingBox())!.y;
        for (const g of await page.locator(`.cm-foldGutter .cm-gutterElement.${cls}`).all()) {
          const b = await g.boundingBox();
          if (b && b.height > 0 && Math.abs(b.y - top) < 3) return g;
        }
        return null;
      };
      await expect.poll(async () => (await gutterRow("cm-pill-wrap-open")) !== null, { timeout: 20_000 }).toBe(true);
      const marker = (await gutterRow("cm-pill-wrap-open"))!.locator(".cm-fold-toggle");
      expect(await marker.evaluate((e) => getComputedStyle(e).visibility)).toBe("visible");
      await marker.click();
      await expect.poll(height).toBeLessThan(1.5 * row);
      await expect.poll(async () => (await gutterRow("cm-pill-wrap-closed")) !== null).toBe(true);
      // The body is still there: only the title's rest folded.
      expect(await text(app)).toContain("cuerpo dos");
      expect(await page.locator(".cm-pill-collapsed-indicator").count()).toBe(0);
      await (await gutterRow("cm-pill-wrap-closed"))!.locator(".cm-fold-toggle").click();
      await expect.poll(height).toBeGreaterThan(2 * row);
      await expect.poll(async () => (await gutterRow("cm-pill-wrap-open")) !== null).toBe(true);
      expect(await text(app)).toContain("cuerpo uno");
    });
  });

  it("a pill header whose title fits shows no gutter marker", async () => {
    await withNotesIn(h.browser, h.origin, [{ name: "Corta.md", content: ":::pill [ ] Compras\n  pan\nfuera" }], async (app) => {
      const page = app.page;
      await page.locator(".cm-pill-header").first().waitFor();
      await page.waitForTimeout(500);
      const visible = await page.evaluate(() =>
        Array.from(document.querySelectorAll(".cm-foldGutter .cm-pill-header-gutter .cm-fold-toggle")).filter((e) => getComputedStyle(e).visibility === "visible").length,
      );
      expect(visible).toBe(0);
      expect(await page.locator(".cm-pill-wrap-open, .cm-pill-wrap-closed").count()).toBe(0);
    });
  });
});
