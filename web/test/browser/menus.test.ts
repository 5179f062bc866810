// The radial and quick menus over the editor: opened by the pointer and by the menu key,
// where they sit, what each item does and how they close.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { text, withNotesIn, type Seed } from "./editorNotes";
import { startHarness, type AppPage, type FakeNative } from "./harness";

let h: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const NOTE: Seed = { name: "Menu.md", content: "uno\ndos" };
const withNote = (body: (app: AppPage, fake: FakeNative) => Promise<void>, seeds: Seed[] = [NOTE]) => withNotesIn(h.browser, h.origin, seeds, body);

/** Records the editor window events the menus fire. */
const recordEvents = (app: AppPage) =>
  app.page.evaluate(() => {
    const w = window as unknown as { __seen: string[] };
    w.__seen = [];
    for (const name of ["editor-open-appearance", "editor-clipboard"]) {
      window.addEventListener(name, (e) => w.__seen.push(`${name}:${String((e as CustomEvent).detail)}`));
    }
  });
const seen = (app: AppPage) => app.page.evaluate(() => (window as unknown as { __seen: string[] }).__seen);

async function openQuick(app: AppPage, line = 1) {
  await app.page.locator(".cm-content > .cm-line").nth(line - 1).click({ button: "right" });
  await app.page.locator(".quick-action-menu").waitFor();
}

const toast = (app: AppPage) => app.page.locator(".toast").textContent();

describe("quick menu", { timeout: 90_000 }, () => {
  it("opens at the pointer on a right click, with its rows, icons and help", async () => {
    await withNote(async (app) => {
      await openQuick(app);
      const labels = await app.page.locator(".quick-action").evaluateAll((bs) => bs.map((b) => b.getAttribute("aria-label")));
      expect(labels).toEqual([
        "Nuevo check", "Nueva píldora", "Cambiar fuente", "Cambiar claro u oscuro", "Cambiar colores",
        "Nuevo", "Guardar como", "Duplicar", "Enviar a Tablero", "Enviar por email", "Enviar por WhatsApp",
      ]);
      expect(await app.page.locator(".quick-action.is-placeholder").count()).toBe(2);
      expect(await app.page.locator(".quick-action-row--clipboard button").allTextContents()).toEqual(["Copiar", "Cortar", "Pegar"]);
      expect(await app.page.locator(".quick-action-font").textContent()).toBe("Aa");
      expect(await app.page.locator(".quick-action").nth(7).evaluate((b) => getComputedStyle(b).getPropertyValue("--quick-delay"))).toBe("98ms");
      await app.page.locator(".quick-action[aria-label='Duplicar']").hover();
      const help = app.page.locator(".quick-action-help");
      await expect.poll(() => help.textContent()).toBe("DuplicarCrea una nota nueva con una copia del contenido actual.");
      // The close button sits under the pointer.
      const close = (await app.page.locator(".quick-action-close").boundingBox())!;
      const line = (await app.page.locator(".cm-content > .cm-line").first().boundingBox())!;
      expect(Math.abs(close.y + close.height / 2 - (line.y + line.height / 2))).toBeLessThan(2);
    });
  });

  it("opens at the cursor with the menu key", async () => {
    await withNote(async (app) => {
      await app.page.locator(".cm-content > .cm-line").nth(1).click();
      await app.page.keyboard.press("ContextMenu");
      await app.page.locator(".quick-action-menu").waitFor();
      await app.page.keyboard.press("Escape");
      await expect.poll(() => app.page.locator(".quick-action-menu").count()).toBe(0);
    });
  });

  it("Nuevo check and Nueva píldora insert at the cursor", async () => {
    await withNote(async (app) => {
      await openQuick(app, 2);
      await app.page.locator(".quick-action[aria-label='Nuevo check']").click();
      await expect.poll(() => text(app)).toContain("dos");
      await expect.poll(() => app.page.locator(".cm-task-checkbox").count()).toBe(1);
      await expect.poll(() => app.page.locator(".quick-action-menu").count()).toBe(0);
      await openQuick(app, 1);
      await app.page.locator(".quick-action[aria-label='Nueva píldora']").click();
      await expect.poll(() => app.page.locator(".cm-pill-header-widget").count()).toBe(1);
    });
  });

  it("the look items and the clipboard row fire their editor events", async () => {
    await withNote(async (app) => {
      await recordEvents(app);
      for (const label of ["Cambiar fuente", "Cambiar claro u oscuro", "Cambiar colores"]) {
        await openQuick(app);
        await app.page.locator(`.quick-action[aria-label='${label}']`).click();
        // The look's popover that opened closes again.
        await app.page.keyboard.press("Escape");
        await app.page.mouse.click(600, 500);
      }
      for (const label of ["Copiar", "Cortar", "Pegar"]) {
        await openQuick(app);
        await app.page.locator(".quick-action-row--clipboard button", { hasText: label }).click();
      }
      expect(await seen(app)).toEqual(expect.arrayContaining([
        "editor-open-appearance:font", "editor-open-appearance:style", "editor-open-appearance:palette",
        "editor-clipboard:copy", "editor-clipboard:cut", "editor-clipboard:paste",
      ]));
    });
  });

  it("Nuevo and Duplicar open new notes; the placeholders only announce themselves; the board asks for an account", async () => {
    await withNote(async (app) => {
      await openQuick(app);
      await app.page.locator(".quick-action[aria-label='Duplicar']").click();
      await expect.poll(() => text(app)).toBe("uno\ndos");
      await expect.poll(() => app.page.locator(".tb-note-title").first().textContent()).toContain("Copia de Menu");
      await openQuick(app);
      await app.page.locator(".quick-action[aria-label='Nuevo']").click();
      await expect.poll(() => app.page.locator(".cm-placeholder").count()).toBe(1);
      await openQuick(app);
      await app.page.locator(".quick-action[aria-label='Enviar por email']").click();
      await expect.poll(() => toast(app)).toBe("Enviar por email estará disponible próximamente.");
      await openQuick(app);
      await app.page.locator(".quick-action[aria-label='Enviar por WhatsApp']").click();
      await expect.poll(() => toast(app)).toBe("Enviar por WhatsApp estará disponible próximamente.");
    });
  });

  it("typing a letter closes it and the letter reaches the note; a resize and an outside press close it", async () => {
    await withNote(async (app) => {
      await app.page.locator(".cm-content > .cm-line").nth(1).click();
      await app.page.keyboard.press("End");
      await openQuick(app, 2);
      await app.page.keyboard.press("End");
      await app.page.keyboard.type("x");
      await expect.poll(() => app.page.locator(".quick-action-menu").count()).toBe(0);
      await expect.poll(() => text(app)).toBe("uno\ndosx");
      await openQuick(app);
      await app.page.setViewportSize({ width: 1000, height: 700 });
      await expect.poll(() => app.page.locator(".quick-action-menu").count()).toBe(0);
      await openQuick(app);
      await app.page.mouse.click(5, 650);
      await expect.poll(() => app.page.locator(".quick-action-menu").count()).toBe(0);
    });
  });

  it("in a narrow window the rows are centred on the window", async () => {
    await withNote(async (app) => {
      await app.page.setViewportSize({ width: 500, height: 700 });
      await openQuick(app);
      const box = (await app.page.locator(".cm-content > .cm-line").first().boundingBox())!;
      const shift = await app.page.locator(".quick-action-menu").evaluate((m) => (m as HTMLElement).style.getPropertyValue("--quick-row-shift"));
      const x = box.x + box.width / 2;
      expect(Math.abs(parseFloat(shift) - (250 - x))).toBeLessThan(1.5);
    });
  });
});

describe("radial menu", { timeout: 90_000 }, () => {
  it("opens on Shift with a right click, four sectors clockwise from the top", async () => {
    await withNote(async (app) => {
      await app.page.keyboard.down("Shift");
      await app.page.locator(".cm-content > .cm-line").first().click({ button: "right" });
      await app.page.keyboard.up("Shift");
      const labels = await app.page.locator(".radial-sector .radial-label").allTextContents();
      expect(labels).toEqual(["Enviar al tablero", "Copiar todo", "Dictar", "Elegir micrófono"]);
      expect(await app.page.locator(".radial-close").textContent()).toBe("Cerrar");
      await app.page.locator(".radial-sector", { hasText: "Copiar todo" }).click();
      await expect.poll(() => app.page.locator(".radial-menu").count()).toBe(0);
      await expect.poll(() => toast(app)).toBe("Copiado al portapapeles.");
    });
  });

  it("closes on Escape and on its centre", async () => {
    await withNote(async (app) => {
      const open = async () => {
        await app.page.keyboard.down("Shift");
        await app.page.locator(".cm-content > .cm-line").first().click({ button: "right" });
        await app.page.keyboard.up("Shift");
        await app.page.locator(".radial-menu").waitFor();
      };
      await open();
      await app.page.keyboard.press("Escape");
      await expect.poll(() => app.page.locator(".radial-menu").count()).toBe(0);
      await open();
      await app.page.locator(".radial-center circle").click();
      await expect.poll(() => app.page.locator(".radial-menu").count()).toBe(0);
    });
  });

  it("Enviar al tablero without an account opens the sign-in", async () => {
    await withNote(async (app) => {
      await app.page.keyboard.down("Shift");
      await app.page.locator(".cm-content > .cm-line").first().click({ button: "right" });
      await app.page.keyboard.up("Shift");
      await app.page.locator(".radial-sector", { hasText: "Enviar al tablero" }).click();
      await expect.poll(() => app.page.locator(".login-modal").count()).toBe(1);
    });
  });
});
