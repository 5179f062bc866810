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
});
