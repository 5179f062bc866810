// The look in the built app: the variables restyle the window live, previews come and go,
// skins are viewed, saved, replaced and deleted with their messages, the record survives a
// reload, the older palettes move over once, and reduced motion stops the animations.
import { execFileSync } from "node:child_process";
import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { LINUX_MONO_FONTS } from "../../src/appearance/families";
import { FakeNative, openApp, startHarness, type AppPage } from "./harness";

// Each test opens the whole app and walks through several panels.
vi.setConfig({ testTimeout: 60_000 });

let h: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const NOTE = "# Plan de la semana\n\nTexto normal\n- [ ] una tarea\n";

async function withApp(
  extra: Record<string, string>,
  body: (app: AppPage, fake: FakeNative) => Promise<void>,
  o: { reducedMotion?: boolean; width?: number } = {},
) {
  const fake = new FakeNative();
  const vault = nodepath.join(fake.home, "Notas");
  nodefs.mkdirSync(vault);
  const path = nodepath.join(vault, "Plan.md");
  nodefs.writeFileSync(path, NOTE);
  const tabs = [{ id: "t1", path, title: "Plan.md", content: NOTE, dirty: false, indentLevels: [], indentModelVersion: 3 }];
  const storage = {
    tarvo_editor_carpeta_elegida: "despues",
    tarvo_editor_tabs: JSON.stringify({ vaultPath: vault, sidebarOpen: true, activeTabId: "t1", tabs, layoutsByPath: {} }),
    ...extra,
  };
  const app = await openApp(h.browser, h.origin, fake, { storage });
  try {
    if (o.reducedMotion) await app.page.emulateMedia({ reducedMotion: "reduce" });
    if (o.width) await app.page.setViewportSize({ width: o.width, height: 700 });
    await app.page.locator(".cm-content").waitFor();
    await body(app, fake);
    expect(app.errors).toEqual([]);
  } finally {
    await app.context.close();
    fake.cleanup();
  }
}

/** Computed colours of the places a user looks at. */
const looks = (app: AppPage) =>
  app.page.evaluate(() => {
    const css = (sel: string, prop: string) => {
      const el = document.querySelector(sel);
      return el ? getComputedStyle(el).getPropertyValue(prop) : null;
    };
    const layer = getComputedStyle(document.getElementById("root")!, "::before").backgroundColor;
    return {
      background: layer,
      topbar: css(".topbar", "background-color"),
      sidebar: css(".sidebar", "background-color"),
      text: css(".cm-content", "color"),
      heading: css(".cm-line.cm-heading-1", "color"),
      editorFont: css(".cm-scroller", "font-family"),
      editorSize: css(".cm-content", "font-size"),
      openNote: css(".tree-row.active", "background-color"),
    };
  });

const stored = (app: AppPage, key: string) => app.page.evaluate((k) => localStorage.getItem(k), key);
const button = (app: AppPage, name: string) => app.page.getByRole("button", { name, exact: true });

describe("the style sheet reads the variables", () => {
  it("each variable on the root restyles the window at once", async () => {
    await withApp({}, async (app) => {
      const before = await looks(app);
      expect(before.background).toBe("rgb(13, 13, 13)");
      expect(before.editorFont).toContain("Menlo");
      const cases: [string, string, keyof typeof before, string][] = [
        ["--bg", "#102030", "background", "rgb(16, 32, 48)"],
        ["--fg", "#112233", "text", "rgb(17, 34, 51)"],
        ["--heading-1", "#ff0000", "heading", "rgb(255, 0, 0)"],
        ["--open-note", "#00ff00", "openNote", "rgb(0, 255, 0)"],
        ["--editor-font-size", "21px", "editorSize", "21px"],
        ["--editor-font", '"Mi letra"', "editorFont", '"Mi letra"'],
      ];
      for (const [name, value, where, want] of cases) {
        await app.page.evaluate(([n, v]) => document.documentElement.style.setProperty(n, v), [name, value]);
        await expect.poll(async () => (await looks(app))[where], { message: name }).toBe(want);
      }
      await app.page.evaluate(() => document.documentElement.style.setProperty("--bg-2", "#000080"));
      await expect.poll(async () => (await looks(app)).sidebar).toMatch(/^(rgba\(0, 0, 128, 0\.92\)|color\(srgb 0 0 0\.50\d* \/ 0\.92\))$/);
    });
  });

  it("a narrow window shows the styles modal in one column; overlays stack as they should", async () => {
    await withApp({}, async (app) => {
      await button(app, "Colores").click();
      const cols = () => app.page.evaluate(() => getComputedStyle(document.querySelector(".styles-body")!).display);
      expect(await cols()).toBe("grid");
      await app.page.setViewportSize({ width: 860, height: 700 });
      expect(await cols()).toBe("block");
      const z = await app.page.evaluate(() =>
        [".styles-overlay", ".topbar", ".sidebar", ".editor-host"].map((s) => getComputedStyle(document.querySelector(s)!).zIndex),
      );
      expect(z).toEqual(["620", "60", "40", "1"]);
    });
  });
});

describe("previews", () => {
  it("a font under the pointer restyles the window and a press elsewhere brings it back", async () => {
    await withApp({}, async (app) => {
      await button(app, "Fuente").click();
      const dialog = app.page.getByRole("dialog", { name: "Elegir fuente" });
      const family = async () => (await looks(app)).editorFont!.split(",")[0].replace(/"/g, "");
      const applied = await family();
      await dialog.locator(".font-option").nth(1).hover();
      const other = (await dialog.locator(".font-option").nth(1).textContent())!;
      expect(other).not.toBe(applied);
      expect(await family()).toBe(other);
      await app.page.mouse.click(600, 400);
      expect(await dialog.count()).toBe(0);
      expect(await family()).toBe(applied);
      expect(await stored(app, "tarvo_editor_appearance")).toBeNull();
    });
  });

  it("the tone bar previews under the pointer, Escape reverts, a click applies and names the skin", async () => {
    await withApp({}, async (app) => {
      await button(app, "Estilo").click();
      const bar = app.page.getByRole("slider", { name: "Tema de muy oscuro a muy claro" });
      const box = (await bar.boundingBox())!;
      await app.page.mouse.move(box.x + box.width * 0.75, box.y + box.height / 2);
      expect(await bar.getAttribute("aria-valuenow")).toBe("75");
      expect(await bar.getAttribute("aria-valuetext")).toBe("Claro, 75");
      await expect.poll(async () => (await looks(app)).background).toBe("rgb(176, 176, 178)");
      await app.page.keyboard.press("Escape");
      await expect.poll(async () => (await looks(app)).background).toBe("rgb(13, 13, 13)");

      await button(app, "Estilo").click();
      await app.page.mouse.click(box.x + box.width - 1, box.y + box.height / 2);
      expect(JSON.parse((await stored(app, "tarvo_editor_appearance"))!)).toMatchObject({ tone: 100, skin: "Tarvo claro" });
      await expect.poll(async () => (await looks(app)).background).toBe("rgb(241, 241, 243)");
      await bar.focus();
      await app.page.keyboard.press("ArrowLeft");
      expect(JSON.parse((await stored(app, "tarvo_editor_appearance"))!)).toMatchObject({ tone: 98, skin: null });
      await app.page.keyboard.press("Home");
      expect(JSON.parse((await stored(app, "tarvo_editor_appearance"))!)).toMatchObject({ tone: 0, skin: "Tarvo" });
      await app.page.keyboard.press("ArrowLeft");
      expect(JSON.parse((await stored(app, "tarvo_editor_appearance"))!)).toMatchObject({ tone: 0, skin: "Tarvo" });
    });
  });

  it("the modal's preview is its own: Cancelar leaves the window as it was", async () => {
    await withApp({}, async (app) => {
      await button(app, "Colores").click();
      await app.page.getByTitle("Ver «GitHub claro»").click();
      const preview = app.page.getByRole("img", { name: "Vista previa de Tarvo Kelmot" });
      expect(await preview.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe("rgb(255, 255, 255)");
      expect(await app.page.locator(".styles-status").textContent()).toBe("Viendo: GitHub claro");
      expect((await looks(app)).background).toBe("rgb(13, 13, 13)");
      await button(app, "Cancelar").click();
      expect(await app.page.locator(".styles-overlay").count()).toBe(0);
      expect((await looks(app)).background).toBe("rgb(13, 13, 13)");
      expect(await stored(app, "tarvo_editor_appearance")).toBeNull();
    });
  });
});

describe("the preview's floating menu", () => {
  it("wears the «Menú de clic derecho» colour being edited, as the window's menus would", async () => {
    await withApp({}, async (app) => {
      await button(app, "Colores").click();
      await app.page.getByLabel("Color de menú de clic derecho", { exact: true }).fill("#ff0000");
      const colours = await app.page.locator(".sp-menu-btn").first().evaluate((el) => {
        const probe = document.createElement("div");
        probe.style.background = "color-mix(in srgb, #ff0000 var(--context-menu-alpha, 58%), transparent)";
        el.append(probe);
        const want = getComputedStyle(probe).backgroundColor;
        probe.remove();
        return { shown: getComputedStyle(el).backgroundColor, want };
      });
      expect(colours.shown).toBe(colours.want);
      await button(app, "Cancelar").click();
    });
  });
});

describe("skins", () => {
  it("view, apply, edit, save, replace and delete, each with its message", async () => {
    await withApp({}, async (app) => {
      const status = app.page.locator(".styles-status");
      await button(app, "Colores").click();
      expect(await status.textContent()).toBe("Skin: Tarvo");
      await app.page.getByTitle("Ver «Nord»").click();
      await button(app, "Aplicar").click();
      expect(JSON.parse((await stored(app, "tarvo_editor_appearance"))!)).toMatchObject({ skin: "Nord" });
      await expect.poll(async () => (await looks(app)).background).toBe("rgb(46, 52, 64)");

      await button(app, "Colores").click();
      await app.page.getByLabel("Color de acento", { exact: true }).fill("#ff00aa");
      expect(await status.textContent()).toBe("Cambios sin guardar sobre «Nord»");
      await button(app, "Guardar como skin…").click();
      const name = app.page.getByRole("textbox", { name: "Nombre del skin" });
      expect(await name.inputValue()).toBe("Nord (mío)");
      await expect.poll(() => app.page.getByText("Tu versión de «Nord» se guarda con otro nombre; el original queda igual.").count()).toBe(1);
      const save = async (typed: string) => {
        await name.fill(typed);
        await name.press("Enter");
      };
      const error = app.page.locator(".skin-name-error");
      for (const [typed, message] of [
        ["  ", "Escribí un nombre."],
        ["NORD", "Ese nombre es de un skin de ejemplo. Elegí otro."],
      ]) {
        await save(typed);
        expect(await error.textContent()).toBe(message);
      }
      await save("Rosa");
      expect(await status.textContent()).toBe("Guardado y aplicado: Rosa");
      expect((await looks(app)).openNote).not.toBeNull();
      expect(JSON.parse((await stored(app, "tarvo_editor_appearance"))!)).toMatchObject({ skin: "Rosa" });
      expect(JSON.parse((await stored(app, "tarvo_editor_skins"))!).map((s: { name: string }) => s.name)).toEqual(["Rosa"]);

      // A second one, then editing the first under its own name replaces it in place.
      await app.page.getByTitle("Ver «Dracula»").click();
      await button(app, "Guardar como skin…").click();
      await save("Otra");
      await button(app, "Editar Rosa").click();
      expect(await status.textContent()).toBe("Editando: Rosa. Al guardar te pedimos un nombre nuevo.");
      await app.page.getByRole("slider", { name: "Tamaño del título #", exact: true }).fill("150");
      await button(app, "Guardar como skin…").click();
      expect(await name.inputValue()).toBe("Rosa");
      await save("otra");
      expect(await error.textContent()).toBe("Ya tenés un skin con ese nombre. Elegí otro.");
      await save("rosa");
      const skins = JSON.parse((await stored(app, "tarvo_editor_skins"))!);
      expect(skins.map((s: { name: string }) => s.name)).toEqual(["rosa", "Otra"]);
      expect(skins[0].typography.headingScales[0]).toBe(150);

      // Escape closes the name dialog first, then the modal.
      await button(app, "Guardar como skin…").click();
      await app.page.keyboard.press("Escape");
      expect(await name.count()).toBe(0);
      expect(await app.page.locator(".styles-overlay").count()).toBe(1);

      const asked: string[] = [];
      let answer = false;
      app.page.on("dialog", (d) => {
        asked.push(d.message());
        void (answer ? d.accept() : d.dismiss());
      });
      await button(app, "Borrar Otra").click();
      expect(asked).toEqual(["¿Borrar el skin «Otra»? Los demás quedan igual."]);
      expect(await button(app, "Borrar Otra").count()).toBe(1);
      answer = true;
      await button(app, "Borrar Otra").click();
      expect(await status.textContent()).toBe("Borrado: Otra");
      expect(JSON.parse((await stored(app, "tarvo_editor_skins"))!).map((s: { name: string }) => s.name)).toEqual(["rosa"]);
      await app.page.keyboard.press("Escape");
      expect(await app.page.locator(".styles-overlay").count()).toBe(0);
    });
  }, 90_000);

  it("a refused write says the storage is full and keeps the list", async () => {
    await withApp({}, async (app) => {
      await button(app, "Colores").click();
      await app.page.evaluate(() => {
        Storage.prototype.setItem = () => {
          throw new DOMException("full", "QuotaExceededError");
        };
      });
      await button(app, "Guardar como skin…").click();
      await app.page.getByRole("textbox", { name: "Nombre del skin" }).press("Enter");
      expect(await app.page.locator(".skin-name-error").textContent()).toBe(
        "No se pudo guardar: el almacenamiento de esta computadora está lleno.",
      );
      expect(await app.page.locator(".skin-card").count()).toBe(13);
    });
  });
});

describe("the stored record", () => {
  it("survives a reload and is on the page before the first frame", async () => {
    await withApp({}, async (app) => {
      await button(app, "Colores").click();
      await app.page.getByTitle("Ver «Solarized claro»").click();
      await button(app, "Aplicar").click();
      await button(app, "Fuente").click();
      await button(app, "Aumentar tamaño de letra").click();
      await app.page.evaluate(() => {
        // Record what the root holds when the first frame after the reload is drawn.
        sessionStorage.setItem("probe", "1");
      });
      await app.page.addInitScript(() => {
        if (!sessionStorage.getItem("probe")) return;
        requestAnimationFrame(() => {
          const layer = getComputedStyle(document.documentElement).getPropertyValue("--bg");
          sessionStorage.setItem("firstFrame", layer);
        });
      });
      await app.page.reload();
      await app.page.locator(".cm-content").waitFor();
      expect(await app.page.evaluate(() => sessionStorage.getItem("firstFrame"))).toBe("#fdf6e3");
      await expect.poll(async () => {
        const l = await looks(app);
        return [l.background, l.editorSize];
      }).toEqual(["rgb(253, 246, 227)", "16px"]);
      expect(JSON.parse((await stored(app, "tarvo_editor_appearance"))!)).toMatchObject({ skin: null, fontSize: 16 });
    });
  });

  it("older named palettes become skins once", async () => {
    const old = JSON.stringify([{ name: "Tarvo", colors: { background: "#203040" } }, { name: "Mar", colors: { accent: "#0000ff" } }]);
    await withApp({ tarvo_editor_named_palettes: old }, async (app) => {
      await button(app, "Colores").click();
      const names = () => app.page.locator(".skin-card.user .skin-name, .skin-card .skin-name").allTextContents();
      expect((await names()).slice(13)).toEqual(["Tarvo (mío)", "Mar"]);
      expect(JSON.parse((await stored(app, "tarvo_editor_skins"))!).map((s: { name: string }) => s.name)).toEqual(["Tarvo (mío)", "Mar"]);
      app.page.on("dialog", (d) => void d.accept());
      await button(app, "Borrar Mar").click();
      await button(app, "Borrar Tarvo (mío)").click();
      await button(app, "Cerrar").click();
      await button(app, "Colores").click();
      expect((await names()).length).toBe(13);
      expect(await stored(app, "tarvo_editor_skins")).toBe("[]");
    });
  });
});

describe("reduced motion", () => {
  it("stops the animations and fades but the cursor ring's fade", async () => {
    await withApp(
      {},
      async (app) => {
        await button(app, "Estilo").click();
        const motion = await app.page.evaluate(() => {
          const ring = document.createElement("div");
          ring.className = "focus-return-ring";
          document.body.append(ring);
          const of = (el: Element) => {
            const s = getComputedStyle(el);
            return [s.animationName, s.transitionDuration];
          };
          return {
            popover: of(document.querySelector(".style-popover")!),
            thumb: of(document.querySelector(".theme-thumb")!),
            body: of(document.body),
            ring: [getComputedStyle(ring).animationName, getComputedStyle(ring).animationDuration, getComputedStyle(ring).transform],
          };
        });
        expect(motion.popover).toEqual(["none", "0s"]);
        expect(motion.thumb).toEqual(["none", "0s"]);
        expect(motion.body).toEqual(["none", "0s"]);
        expect(motion.ring).toEqual(["focus-ring-fade", "1.1s", "matrix(0.45, 0, 0, 0.45, 0, 0)"]);
      },
      { reducedMotion: true },
    );
  });
});

describe("the accent for native panels", () => {
  it("goes to the native command at start and when it changes, previews included", async () => {
    await withApp({}, async (app, fake) => {
      await expect.poll(() => fake.callsOf("editor_native_accent").map((c) => c.args)).toEqual([{ accent: "#10a37f" }]);
      await button(app, "Estilo").click();
      const bar = app.page.getByRole("slider", { name: "Tema de muy oscuro a muy claro" });
      // Hovered once the popover has stopped moving (it opens with a short animation), at its far end.
      const { width, height } = await bar.evaluate((e) => ({ width: e.clientWidth, height: e.clientHeight }));
      await bar.hover({ position: { x: width - 1, y: height / 2 } });
      await expect.poll(() => fake.callsOf("editor_native_accent").map((c) => c.args)).toEqual([{ accent: "#10a37f" }, { accent: "#08745d" }]);
    });
  });
});

describe("the panels' controls", () => {
  it("font popover: size and font drop the skin, hover keeps it, the popover stays for the steppers", async () => {
    await withApp({}, async (app) => {
      const trigger = button(app, "Fuente");
      await trigger.click();
      expect(await trigger.getAttribute("aria-expanded")).toBe("true");
      expect(await trigger.getAttribute("class")).toContain("active");
      const dialog = app.page.getByRole("dialog", { name: "Elegir fuente" });
      expect(await dialog.getByText("Fuente del editor").count()).toBe(1);
      const hover = dialog.getByText("Resaltar texto al pasar el mouse");
      await hover.click();
      expect(JSON.parse((await stored(app, "tarvo_editor_appearance"))!)).toMatchObject({ whiteOnHover: false, skin: "Tarvo" });
      expect(await app.page.evaluate(() => document.documentElement.classList.contains("editor-white-hover"))).toBe(false);
      await dialog.getByText("Mostrar dónde quedó el cursor al volver a la app").click();
      expect(await stored(app, "tarvo_editor_aviso_cursor")).toBe("apagado");
      const less = button(app, "Disminuir tamaño de letra");
      for (let i = 0; i < 4; i++) await less.click();
      expect(await less.isDisabled()).toBe(true);
      expect(JSON.parse((await stored(app, "tarvo_editor_appearance"))!)).toMatchObject({ fontSize: 11, skin: null });
      expect(await dialog.count()).toBe(1);
      await app.page.keyboard.press("Escape");
      expect(await dialog.count()).toBe(0);
      expect(await trigger.getAttribute("aria-expanded")).toBe("false");
    });
  });

  it("offers this machine's monospaced families and marks the font drawn in place of a missing stored one", async () => {
    const fc = (args: string[]) => execFileSync(args[0], args.slice(1), { encoding: "utf8" });
    const families = new Set(fc(["fc-list", "--format", "%{family}\\n"]).split(/[,\n]/).map((f) => f.trim()));
    const generic = fc(["fc-match", "-f", "%{family[0]}", "monospace"]).trim();
    await withApp({ tarvo_editor_appearance: JSON.stringify({ font: "Menlo" }) }, async (app) => {
      await button(app, "Fuente").click();
      const dialog = app.page.getByRole("dialog", { name: "Elegir fuente" });
      const listed = await dialog.locator(".font-option > span:first-child").allTextContents();
      // Each common Linux family is offered exactly when this machine has it.
      for (const f of LINUX_MONO_FONTS) expect(listed.includes(f), f).toBe(families.has(f));
      expect(listed).not.toContain("Menlo");
      // The mark is on the font the editor draws with, which is the generic family's here.
      const chosen = await dialog.locator(".font-option.chosen > span:first-child").textContent();
      expect(chosen).toBe(generic);
      const sameAsEditor = await app.page.evaluate((font) => {
        const box = (family: string) => {
          const e = document.createElement("span");
          e.textContent = "mmmmlli0O@#WWiiii Hgj{}";
          e.style.cssText = "position:absolute;white-space:pre;font-size:41px;font-family:" + family;
          document.body.appendChild(e);
          const r = e.getBoundingClientRect();
          e.remove();
          return [r.width, r.height];
        };
        const editor = getComputedStyle(document.querySelector(".cm-content")!).fontFamily;
        return JSON.stringify(box(editor)) === JSON.stringify(box(JSON.stringify(font)));
      }, chosen);
      expect(sameAsEditor).toBe(true);
      await app.page.keyboard.press("Escape");
      // The styles modal's select shows the same font; the stored choice stays "Menlo".
      await button(app, "Colores").click();
      expect(await app.page.getByLabel("Fuente del editor").inputValue()).toBe(generic);
      await app.page.keyboard.press("Escape");
      expect(JSON.parse((await stored(app, "tarvo_editor_appearance"))!).font).toBe("Menlo");
    });
  });

  it("style popover texts, and the modal's name dialog texts by base", async () => {
    await withApp({}, async (app) => {
      await button(app, "Estilo").click();
      const pop = app.page.getByRole("dialog", { name: "Elegir tema" });
      expect((await pop.textContent())!.replace(/\s+/g, " ")).toContain("Oscuro · 0");
      for (const t of ["Tema", "Muy oscuro", "Muy claro"]) expect(await pop.getByText(t, { exact: true }).count()).toBe(1);
      const bar = app.page.getByRole("slider", { name: "Tema de muy oscuro a muy claro" });
      await bar.focus();
      await app.page.keyboard.press("End");
      await app.page.keyboard.press("ArrowDown");
      await app.page.keyboard.press("ArrowUp");
      expect(JSON.parse((await stored(app, "tarvo_editor_appearance"))!)).toMatchObject({ tone: 100, skin: "Tarvo claro" });
      await button(app, "Ver todos los skins…").click();
      const status = app.page.locator(".styles-status");
      expect(await status.textContent()).toBe("Skin: Tarvo claro");
      expect(await app.page.getByText("Elegí un skin o cambiá colores, fuente y tamaños. La vista previa muestra cómo queda.").count()).toBe(1);
      // A custom record: no skin chosen, "Mi skin" and the plain text.
      await app.page.getByLabel("Color de fondo", { exact: true }).fill("#123456");
      expect(await status.textContent()).toBe("Cambios sin guardar sobre «Tarvo claro»");
      await button(app, "Aplicar").click();
      await button(app, "Colores").click();
      expect(await status.textContent()).toBe("Personalizado");
      await button(app, "Guardar como skin…").click();
      const name = app.page.getByRole("textbox", { name: "Nombre del skin" });
      expect(await name.inputValue()).toBe("Mi skin");
      expect(await app.page.getByText("Poné un nombre para encontrarlo en la lista.").count()).toBe(1);
      await name.press("Enter");
      expect(await status.textContent()).toBe("Guardado y aplicado: Mi skin");
      // A user skin as base: its own name and the replace text.
      await button(app, "Editar Mi skin").click();
      // The font section comes to the top of the pane and its select takes the focus.
      await expect.poll(() => app.page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Fuente del editor");
      const sectionTop = () =>
        app.page.evaluate(() => {
          const pane = document.querySelector(".styles-pane")!.getBoundingClientRect().top;
          return Math.round(document.querySelectorAll(".styles-section")[1].getBoundingClientRect().top - pane);
        });
      await expect.poll(sectionTop).toBeLessThanOrEqual(1);
      expect(await sectionTop()).toBeGreaterThanOrEqual(-1);
      await button(app, "Guardar como skin…").click();
      expect(await name.inputValue()).toBe("Mi skin");
      expect(await app.page.getByText("Poné un nombre nuevo para guardarlo aparte, o dejá el mismo para reemplazarlo.").count()).toBe(1);
      await app.page.mouse.click(5, 5);
      expect(await name.count()).toBe(0);
      // The font section: the reset link, and a built-in view keeps the working typography.
      await app.page.getByRole("slider", { name: "Tamaño del título #", exact: true }).fill("150");
      await app.page.getByTitle("Ver «Nord»").click();
      expect(await app.page.getByText("150 %").count()).toBe(1);
      await button(app, "Volver a la fuente y tamaños de siempre").click();
      expect(await app.page.getByText("150 %").count()).toBe(0);
      expect(await button(app, "Cerrar").textContent()).toBe("×");
      await button(app, "Cerrar").click();
      expect(await app.page.locator(".styles-overlay").count()).toBe(0);
      await expect.poll(() => app.page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Colores");
    });
  });
});
