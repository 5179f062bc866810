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

describe("the menus over the rest of the window", { timeout: 90_000 }, () => {
  const LONG: Seed = { name: "Larga.md", content: Array.from({ length: 80 }, (_, i) => `línea ${i}`).join("\n") };

  it("with the find bar open, every button of the quick menu's bottom row is on top and takes the click", async () => {
    await withNote(
      async (app) => {
        await app.page.keyboard.press("Control+f");
        await app.page.locator(".find-bar").waitFor();
        const editor = (await app.page.locator(".cm-content").boundingBox())!;
        await app.page.mouse.click(editor.x + 80, 800 - 60, { button: "right" });
        await app.page.locator(".quick-action-menu").waitFor();
        const bar = (await app.page.locator(".find-bar").boundingBox())!;
        const hits = await app.page.locator(".quick-action-row--bottom .quick-action").evaluateAll((buttons) =>
          buttons.map((b) => {
            const r = b.getBoundingClientRect();
            return { bottom: r.bottom, hit: document.elementFromPoint(r.left + r.width / 2, r.bottom - 4)?.closest(".quick-action") === b };
          }),
        );
        // The row reaches into the find bar, and is still what the pointer meets there.
        expect(hits.some((h) => h.bottom > bar.y + 4)).toBe(true);
        expect(hits.map((h) => h.hit)).toEqual(hits.map(() => true));
        await app.page.locator(".quick-action[aria-label='Duplicar']").click({ timeout: 5000 });
        await expect.poll(() => app.page.locator(".tb-note-title").first().textContent()).toContain("Copia de Larga");
      },
      [LONG],
    );
  });

  it("the quick menu wears the context-menu material: it rises and grows under the pointer, shrinks when pressed; red close, dark help", async () => {
    await withNote(async (app) => {
      await openQuick(app);
      const look = (sel: string, props: string[]) =>
        app.page.locator(sel).first().evaluate((el, props) => {
          const cs = getComputedStyle(el);
          return Object.fromEntries(props.map((p) => [p, cs.getPropertyValue(p)]));
        }, props);
      /** What the context-menu colour at `alpha` over transparent computes to on this page. */
      const material = (alpha: string) =>
        app.page.evaluate((alpha) => {
          const probe = document.createElement("div");
          probe.style.background = `color-mix(in srgb, var(--context-menu) ${alpha}, transparent)`;
          document.body.append(probe);
          const c = getComputedStyle(probe).backgroundColor;
          probe.remove();
          return c;
        }, alpha);
      const button = app.page.locator(".quick-action[aria-label='Duplicar']");
      expect((await look(".quick-action", ["background-color"]))["background-color"]).toBe(await material("var(--context-menu-alpha, 58%)"));
      expect((await look(".quick-action", ["color"])).color).toBe("rgb(250, 248, 237)");
      expect((await look(".quick-action-row--clipboard", ["background-color", "border-radius"]))).toEqual({
        "background-color": await material("var(--context-menu-alpha, 60%)"),
        "border-radius": "10px",
      });
      expect((await look(".quick-action-text", ["font-size"]))["font-size"]).toBe("12px");
      // The close button opens under the pointer: away from it, then onto it.
      await app.page.mouse.move(5, 5);
      await expect.poll(() => look(".quick-action-close", ["background-color", "width"])).toEqual({ "background-color": "rgba(190, 47, 57, 0.7)", width: "28px" });
      await app.page.locator(".quick-action-close").hover();
      await expect.poll(async () => (await look(".quick-action-close", ["background-color"]))["background-color"]).toBe("rgba(211, 54, 65, 0.86)");
      await button.hover();
      await expect.poll(async () => (await look(".quick-action[aria-label='Duplicar']", ["transform"])).transform).toBe("matrix(1.04, 0, 0, 1.04, 0, -2)");
      expect((await look(".quick-action[aria-label='Duplicar']", ["background-color"]))["background-color"]).toBe(await material("var(--context-menu-alpha-hover, 76%)"));
      expect(await look(".quick-action-help", ["background-color", "max-width", "font-size"])).toEqual({
        "background-color": "rgba(4, 4, 5, 0.79)",
        "max-width": "290px",
        "font-size": "10.5px",
      });
      expect(await look(".quick-action-help strong", ["color", "font-size", "font-weight"])).toEqual({ color: "rgb(239, 163, 76)", "font-size": "11px", "font-weight": "700" });
      await app.page.mouse.down();
      await expect.poll(async () => (await look(".quick-action[aria-label='Duplicar']", ["transform"])).transform).toBe("matrix(0.96, 0, 0, 0.96, 0, 0)");
      await app.page.mouse.up();
    });
  });

  it("«Copiar todo» says it could not copy when the clipboard and the copy command both refuse", async () => {
    const refuse = `
      Object.defineProperty(navigator, "clipboard", { value: { writeText: () => Promise.reject(new DOMException("no", "NotAllowedError")) } });
      document.execCommand = () => false;`;
    await withNotesIn(
      h.browser,
      h.origin,
      [NOTE],
      async (app) => {
        await app.page.keyboard.down("Shift");
        await app.page.locator(".cm-content > .cm-line").first().click({ button: "right" });
        await app.page.keyboard.up("Shift");
        await app.page.locator(".radial-sector", { hasText: "Copiar todo" }).click();
        await expect.poll(() => toast(app)).toBe("No se pudo copiar.");
      },
      { initScript: refuse },
    );
  });
});
