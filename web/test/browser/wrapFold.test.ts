// A long wrapped line folds its rest from its gutter marker, shows "…" at the end of its first
// row, and unfolds from it; the note's text never changes.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { formatAttachmentRow, formatAttachmentsSection } from "../../src/format/attachments";
import { scrollStep, text, withNotesIn } from "./editorNotes";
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
  it("of a long note get at opening the same markers a full measure gives them", async () => {
    const content = Array.from({ length: 150 }, (_, i) => (i % 3 === 0 ? `${i} ${LONG}` : `corta ${i}`)).join("\n");
    await withNotesIn(h.browser, h.origin, [{ name: "Muchas.md", content }], async (app) => {
      const page = app.page;
      // Where each open marker stands in the document, and how tall the screen is.
      const markers = () =>
        page.evaluate(() => {
          const scroller = document.querySelector(".cm-scroller")!;
          const top = scroller.getBoundingClientRect().top - scroller.scrollTop;
          const at = [...document.querySelectorAll(".cm-foldGutter .cm-gutterElement")]
            .filter((g) => g.querySelector(".cm-fold-toggle--open"))
            .map((g) => Math.round(g.getBoundingClientRect().top - top));
          return { at, screen: scroller.clientHeight };
        });
      // Lines drawn below the screen are measured too: some markers stand past its bottom.
      await expect.poll(async () => ((m) => m.at.some((y) => y > m.screen))(await markers()), { timeout: 20_000 }).toBe(true);
      const opened = (await markers()).at;
      expect(opened.length).toBeGreaterThan(3);
      // A fold and an unfold measure every line drawn again.
      await page.locator(".cm-foldGutter .cm-fold-toggle--open").first().click();
      await expect.poll(() => page.locator(".cm-foldPlaceholder").count()).toBe(1);
      await page.locator(".cm-foldPlaceholder").click();
      await expect.poll(() => page.locator(".cm-foldPlaceholder").count()).toBe(0);
      await expect.poll(async () => (await markers()).at).toEqual(opened);
    });
  });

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

  it("after typing inside the first row and past it, the fold still leaves exactly one row", async () => {
    await withNotesIn(h.browser, h.origin, [{ name: "Larga.md", content: `corta\n${LONG}\nfin` }], async (app) => {
      const page = app.page;
      const line = page.locator(".cm-content > .cm-line").nth(1);
      const height = async () => (await line.boundingBox())!.height;
      const row = (await page.locator(".cm-content > .cm-line").first().boundingBox())!.height;
      const openMarker = async () => {
        const top = (await line.boundingBox())!.y;
        for (const g of await page.locator(".cm-foldGutter .cm-gutterElement").all()) {
          const b = await g.boundingBox();
          if (b && b.height > 0 && Math.abs(b.y - top) < 3 && (await g.locator(".cm-fold-toggle--open").count()) > 0) return g;
        }
        return null;
      };
      await expect.poll(async () => (await openMarker()) !== null, { timeout: 20_000 }).toBe(true);
      // Words past the first row leave it as it was; words at the line start push it along.
      await line.click();
      await page.keyboard.press("End");
      await page.keyboard.type(" final de la línea");
      await line.click({ position: { x: 1, y: row / 2 } });
      await page.keyboard.type("unas cuantas palabras nuevas al principio ");
      await page.waitForTimeout(300);
      await expect.poll(async () => (await openMarker()) !== null, { timeout: 20_000 }).toBe(true);
      await (await openMarker())!.locator(".cm-fold-toggle").click();
      await expect.poll(height).toBeLessThan(1.5 * row);
      const box = (await line.boundingBox())!;
      const ph = (await page.locator(".cm-foldPlaceholder-line").boundingBox())!;
      expect(ph.x + ph.width).toBeLessThanOrEqual(box.x + box.width);
      expect(await text(app)).toMatch(/^corta\nunas cuantas palabras nuevas al principio palabra/);
    });
  });

  it("on a pill header, the gutter marker folds only the wrapped title, never the body", async () => {
    const seed = `:::pill [ ] ${LONG}\n  cuerpo uno\n  cuerpo dos\nfuera`;
    await withNotesIn(h.browser, h.origin, [{ name: "Pildora.md", content: seed }], async (app) => {
      const page = app.page;
      const header = page.locator(".cm-content > .cm-line.cm-pill-header").first();
      // One row: the plain line after the pill, once drawn (right after opening the editor may
      // have drawn only the header, its first guess at what fills the screen).
      const plain = page.locator(".cm-content > .cm-line", { hasText: /^fuera$/ });
      await plain.waitFor();
      const row = (await plain.boundingBox())!.height;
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

  it("after words typed on many kinds of line, the fold gutter shows the markers a fresh reading gives", async () => {
    const lines = [
      "# Parte uno",
      "renglón del párrafo",
      "que sigue en otro",
      "## Sección",
      "texto de la sección",
      "    código sangrado",
      "",
      ":::pill [ ] revisar",
      "  - cuerpo",
      `${LONG}`,
      "# Parte dos",
      "final",
    ];
    await withNotesIn(h.browser, h.origin, [{ name: "Tipos.md", content: lines.join("\n") }], async (app) => {
      const page = app.page;
      /** Each marker: its row's place under the top of the document and whether it folds or unfolds. */
      const gutter = () =>
        page.evaluate(() => {
          const scroller = document.querySelector(".cm-scroller")!;
          const top = scroller.getBoundingClientRect().top - scroller.scrollTop;
          return [...document.querySelectorAll(".cm-foldGutter .cm-gutterElement")]
            .filter((g) => g.querySelector(".cm-fold-toggle"))
            .map((g) => `${Math.round(g.getBoundingClientRect().top - top)}:${g.querySelector(".cm-fold-toggle--open") ? "open" : "closed"}`);
        });
      await expect.poll(async () => (await gutter()).length).toBeGreaterThan(3);
      /** The markers once the rows have stopped moving (heights measured after typing settle later). */
      const settled = async () => {
        let last = "";
        await expect
          .poll(
            async () => {
              const now = JSON.stringify(await gutter());
              const same = now === last;
              last = now;
              return same;
            },
            { interval: 400, timeout: 15_000 },
          )
          .toBe(true);
        return JSON.parse(last) as string[];
      };
      const endOf = async (words: string, typed: string) => {
        await page.locator(".cm-line", { hasText: words }).first().click();
        await page.keyboard.press("End");
        await page.keyboard.type(typed);
      };
      await endOf("Parte uno", " y más");
      await endOf("renglón del párrafo", " largo");
      await endOf("texto de la sección", " nueva");
      await endOf("cuerpo", " breve");
      await endOf("final", " feliz");
      await expect.poll(() => text(app)).toContain("final feliz");
      const typed = await settled();
      // A fresh reading: scrolled away and back, every line drawn is asked again.
      const fresh = async () => {
        await page.evaluate(async () => {
          const s = document.querySelector(".cm-scroller")!;
          const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          const content = document.querySelector<HTMLElement>(".cm-content")!;
          content.style.paddingBottom = "6000px";
          await frames();
          s.scrollTop = 5000;
          await frames();
          s.scrollTop = 0;
          content.style.paddingBottom = "";
          await frames();
        });
        return gutter();
      };
      expect(await fresh()).toEqual(typed);
      // A heading typed at a line start (it ends the paragraph above), then words on it.
      await page.locator(".cm-line", { hasText: "que sigue en otro" }).click();
      await page.keyboard.press("Home");
      await page.keyboard.type("### ");
      await page.keyboard.press("End");
      await page.keyboard.type(" y sigue");
      await expect.poll(() => text(app)).toContain("### que sigue en otro y sigue");
      const headed = await settled();
      expect(headed).not.toEqual(typed);
      expect(await fresh()).toEqual(headed);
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

/**
 * A long note whose paragraphs wrap into rows of uneven length, under headings and in lists;
 * with `links`, every fifth line also ends in a link to another note (drawn as a button).
 */
function longNote(links = false): string {
  const words = ["sol", "extraordinariamente", "de", "paralelepípedo", "y", "mar", "desafortunadamente", "la", "otorrinolaringólogo", "en"];
  const para = (n: number, len: number) => Array.from({ length: len }, (_, i) => words[(n * 7 + i * 3) % words.length]).join(" ");
  const out: string[] = [];
  for (let n = 0; out.length < 400; n++) {
    if (n % 9 === 0) out.push(`## Sección ${n} ${para(n, 30)}`);
    else if (n % 3 === 0) out.push(`- ${para(n, 40 + (n % 5) * 25)}`);
    else if (n % 4 === 0) out.push("");
    else out.push(`Línea ${n}: ${para(n, 20 + (n % 7) * 30)}`);
    if (links && n % 5 === 1) out[out.length - 1] += ` [nota ${n} ${para(n, 4)}](Otra%20nota%20${n}.md)`;
  }
  // The attachments list at the end: drawn in place of its lines, as tall as its rows.
  const rows = Array.from({ length: 30 }, (_, i) => formatAttachmentRow(`adjunto ${i}.pdf`, `Larga_files/adjunto%20${i}.pdf`, 1000 + i));
  return out.join("\n") + formatAttachmentsSection(rows);
}

describe("long wrapped notes", { timeout: 120_000 }, () => {
  it.each([
    ["", false],
    [" (with link buttons in many of its lines)", true],
  ])("scroll top to bottom and back without the line at the top jumping, and the editor goes quiet%s", async (_name, links) => {
    await withNotesIn(h.browser, h.origin, [{ name: "Larga.md", content: longNote(links) }], async (app) => {
      const page = app.page;
      if (links) await expect.poll(() => page.locator(".cm-file-link").count()).toBeGreaterThan(0);
      // Estimates land on the lines once measured off screen.
      await expect.poll(() => page.locator(".cm-line-height-estimate").count(), { timeout: 30_000 }).toBeGreaterThan(5);
      const quiet = () =>
        page.evaluate(
          () =>
            new Promise<number>((resolve) => {
              let n = 0;
              // The cursor's blink shows and hides its layer; nothing else may move.
              const blink = (r: MutationRecord) => r.type === "attributes" && (r.target as Element).classList.contains("cm-cursorLayer");
              const o = new MutationObserver((m) => (n += m.filter((r) => !blink(r)).length));
              o.observe(document.querySelector(".cm-editor")!, { subtree: true, childList: true, attributes: true, characterData: true });
              setTimeout(() => (o.disconnect(), resolve(n)), 1500);
            }),
        );
      // Settled: a second and a half without the editor touching its DOM (but for the cursor's blink).
      await expect.poll(quiet, { timeout: 30_000, interval: 0 }).toBe(0);
      // Lines typed near the top move every line below to another number: the heights assumed
      // for the lines off screen follow them.
      await page.locator(".cm-content > .cm-line").nth(2).click();
      await page.keyboard.press("End");
      for (const added of ["una línea nueva que empuja a las demás", "otra más, larga: " + "palabra ".repeat(40)]) {
        await page.keyboard.press("Enter");
        await page.keyboard.insertText(added);
      }
      await expect.poll(quiet, { timeout: 30_000, interval: 0 }).toBe(0);
      // Each step: the line at the top right after the scroll stays put once the editor has
      // measured what came on screen, and the scroll height holds.
      const step = (top: number) => scrollStep(app, top);
      const first = await step(0);
      const moves: number[] = [];
      const growth: number[] = [];
      let mark: { top: number; text: string } | null = null;
      for (let at = first.screen; moves.length < 200; at += first.screen) {
        const r = await step(at);
        moves.push(r.moved);
        growth.push(r.grew);
        if (moves.length === 3) mark = { top: r.top, text: r.text };
        if (r.top >= r.max - 1) break;
      }
      expect(moves.length).toBeGreaterThan(10);
      expect(Math.max(...moves)).toBeLessThanOrEqual(2);
      expect(Math.max(...growth)).toBeLessThanOrEqual(2);
      // Back up to a place passed on the way down: the same line is at the top.
      const back = await step(mark!.top);
      expect(back.text).toBe(mark!.text);
      expect(back.moved).toBeLessThanOrEqual(2);
    });
  });
});

describe("a long note of lines around a row's width", { timeout: 120_000 }, () => {
  it("scrolls top to bottom without the scroll height moving: a line that wraps is never taken for one row", async () => {
    // Plain words, so a line's height follows from its length alone: from a few words to two rows.
    const out: string[] = [];
    for (let n = 0; out.length < 600; n++) {
      const words = Array.from({ length: 2 + ((n * 7) % 29) }, (_, i) => ["casa", "río", "palabras", "de", "monte"][(n + i) % 5]).join(" ");
      if (n % 10 === 0) out.push(`## Título ${n} ${words}`);
      else if (n % 4 === 0) out.push(`- ${words}`);
      else out.push(words);
    }
    await withNotesIn(h.browser, h.origin, [{ name: "Filas.md", content: out.join("\n") }], async (app) => {
      const page = app.page;
      await expect.poll(() => page.locator(".cm-line-height-estimate").count(), { timeout: 30_000 }).toBeGreaterThan(5);
      const first = await scrollStep(app, 0);
      const growth: number[] = [];
      for (let at = first.screen; growth.length < 200; at += first.screen) {
        const r = await scrollStep(app, at);
        growth.push(r.grew);
        if (r.top >= r.max - 1) break;
      }
      expect(growth.length).toBeGreaterThan(10);
      expect(Math.max(...growth)).toBeLessThanOrEqual(2);
    });
  });
});

describe("a long note's first screen", { timeout: 90_000 }, () => {
  it("shows every fold marker of its lines with its first frame", async () => {
    // The smallest font and line height: the first screen holds more text than the language reads
    // at once when the editor is made, and its last lines are list items that fold.
    const narrow = Array.from({ length: 20 }, (_, i) => `${i} `.padEnd(150, "abc ")).join("\n");
    const items = Array.from({ length: 10 }, (_, i) => `- punto ${i}\n  - detalle ${i}`).join("\n");
    // The rows of the fold gutter that show a marker, by their line numbers, on screen.
    const snapshot = `() => {
      const box = document.querySelector(".cm-scroller").getBoundingClientRect();
      // (Each gutter's first element is a hidden spacer.)
      const rows = (gutter) => [...document.querySelectorAll(gutter + " .cm-gutterElement")].filter((g) => g.style.visibility !== "hidden");
      const numbers = rows(".cm-lineNumbers");
      return rows(".cm-foldGutter")
        .filter((g) => g.querySelector(".cm-fold-toggle"))
        .map((g) => g.getBoundingClientRect())
        .filter((r) => r.top >= box.top && r.bottom <= box.bottom)
        .map((r) => numbers.find((n) => Math.abs(n.getBoundingClientRect().top - r.top) < 1)?.textContent ?? "?");
    }`;
    // The markers of the first frame the editor is in (taken before that frame is drawn).
    const initScript = `new MutationObserver((_, o) => {
      if (!document.querySelector(".cm-foldGutter .cm-gutterElement")) return;
      o.disconnect();
      requestAnimationFrame(() => (window.__firstMarkers = (${snapshot})()));
    }).observe(document, { childList: true, subtree: true });`;
    await withNotesIn(
      h.browser,
      h.origin,
      [{ name: "Estrecha.md", content: `${narrow}\n${items}\n` }],
      async (app) => {
        const page = app.page;
        await page.waitForFunction(() => "__firstMarkers" in window);
        const first = await page.evaluate(() => (window as unknown as { __firstMarkers: string[] }).__firstMarkers);
        // The list items on screen fold: some of them stand past what was read at once.
        expect(first.filter((n) => Number(n) > 20).length).toBeGreaterThan(3);
        // Once the page has been idle a while, no marker has come or gone.
        await page.waitForTimeout(1500);
        expect(await page.evaluate(`(${snapshot})()`)).toEqual(first);
      },
      { initScript, storage: { tarvo_editor_appearance: JSON.stringify({ fontSize: 11, lineHeight: 1.3 }) } },
    );
  });
});
