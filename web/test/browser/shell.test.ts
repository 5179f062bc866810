import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeNative, openApp, startHarness, waitForListener, type AppPage } from "./harness";

let h: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const SHELL = "test/browser/pages/shell.html";
const LATER = { tarvo_editor_carpeta_elegida: "despues" };
const log = (app: AppPage) => app.page.evaluate(() => (window as unknown as { __log: unknown[] }).__log.slice());
const clearLog = (app: AppPage) =>
  app.page.evaluate(() => {
    (window as unknown as { __log: unknown[] }).__log.length = 0;
  });

async function withApp(
  o: Parameters<typeof openApp>[3],
  body: (app: AppPage, fake: FakeNative) => Promise<void>,
  fake = new FakeNative(),
) {
  const app = await openApp(h.browser, h.origin, fake, o);
  try {
    await body(app, fake);
  } finally {
    await app.context.close();
    fake.cleanup();
  }
}

describe("the built page", () => {
  it("loads under the app's content policy with no error, in the app and in a plain browser", async () => {
    for (const o of [{ storage: LATER }, { plainBrowser: true }]) {
      await withApp(o, async (app) => {
        await app.page.locator(".topbar").waitFor();
        await app.page.waitForTimeout(500);
        expect(app.errors).toEqual([]);
        expect(await app.page.title()).toBe("Tarvo Kelmot");
        expect(await app.page.evaluate(() => document.documentElement.lang)).toBe("es");
      });
    }
  });
});

describe("menu events and shortcuts", () => {
  it("route each menu id as the shell says", async () => {
    await withApp({ path: SHELL, storage: LATER }, async (app, fake) => {
      await waitForListener(app, "editor-menu");
      await app.emit("editor-menu", "new");
      await app.emit("editor-menu", "undo");
      await app.emit("editor-menu", "redo");
      await app.emit("editor-menu", "save-as");
      await app.emit("editor-menu", "quit");
      await expect.poll(() => log(app)).toEqual([
        ["newNote", null],
        ["history", "undo"],
        ["history", "redo"],
        ["saveTabAs", "t1"],
      ]);
      await expect.poll(() => app.page.locator(".toast").textContent()).toBe("Copia guardada.");

      // "find-next" with the bar hidden opens it; "find" shows it.
      await app.emit("editor-menu", "find-next");
      await app.page.locator('[role="search"]').waitFor();
      // With a text field focused, undo is the field's own: no history event.
      await clearLog(app);
      await app.page.fill('input[aria-label="Texto a buscar"]', "abc");
      await app.emit("editor-menu", "undo");
      expect(await log(app)).toEqual([]);
      expect(await app.page.inputValue('input[aria-label="Texto a buscar"]')).toBe("");

      fake.answerDialog(fake.home + "/Otra nota.md");
      await app.emit("editor-menu", "open");
      await expect.poll(() => log(app)).toEqual([["openPath", fake.home + "/Otra nota.md"]]);
      expect(fake.dialogCalls[0].options).toMatchObject({
        directory: false,
        filters: [{ name: "Markdown", extensions: ["md", "markdown", "txt"] }],
      });
    });
  });

  it("route the keyboard shortcuts and leave dialogs alone", async () => {
    await withApp({ path: SHELL, storage: LATER }, async (app) => {
      await waitForListener(app, "editor-menu");
      await app.page.click(".stub-editor");
      await app.page.keyboard.press("Control+n");
      await app.page.keyboard.press("Control+s");
      await app.page.keyboard.press("Control+Shift+S");
      await expect.poll(() => log(app)).toEqual([
        ["newNote", null],
        ["saveTab", "t1", { ask: true }],
        ["saveTabAs", "t1"],
      ]);
      expect(await app.page.evaluate(() => document.documentElement.classList.contains("sidebar-open"))).toBe(false);
      await app.page.keyboard.press("Control+\\");
      expect(await app.page.evaluate(() => document.documentElement.classList.contains("sidebar-open"))).toBe(true);
      await app.page.keyboard.press("Control+f");
      await app.page.locator('[role="search"]').waitFor();
      expect(await app.page.evaluate(() => document.documentElement.classList.contains("find-open"))).toBe(true);

      // A press inside a dialog is the dialog's.
      await app.page.evaluate(() => {
        const d = document.createElement("div");
        d.setAttribute("role", "dialog");
        d.innerHTML = "<input id=campo>";
        document.body.append(d);
      });
      await clearLog(app);
      await app.page.focus("#campo");
      await app.page.keyboard.press("Control+n");
      expect(await log(app)).toEqual([]);
    });
  });
});

describe("close flow", () => {
  it("alerts and stays open when the notes cannot be stored", async () => {
    const storageFull = `Storage.prototype.setItem = function () { throw new DOMException("lleno", "QuotaExceededError"); };`;
    await withApp({ initScript: storageFull }, async (app, fake) => {
      await waitForListener(app, "marco:cerrar-pedido");
      const alerts: string[] = [];
      app.page.on("dialog", (d) => {
        alerts.push(d.message());
        void d.dismiss();
      });
      await app.emit("marco:cerrar-pedido");
      await expect.poll(() => alerts).toEqual(["No pude resguardar tus notas. Liberá espacio y volvé a cerrar."]);
      expect(fake.destroyed).toEqual([]);
    });
  });

  it("closes after 2,500 ms when the close-time save hangs, and at once when it ends", async () => {
    await withApp({ path: SHELL, storage: LATER }, async (app, fake) => {
      await waitForListener(app, "marco:cerrar-pedido");
      fake.hang("prueba_guardar");
      const t0 = Date.now();
      await app.emit("marco:cerrar-pedido");
      await app.emit("marco:cerrar-pedido");
      await expect.poll(() => fake.destroyed, { timeout: 6_000 }).toEqual(["main"]);
      const waited = Date.now() - t0;
      expect(waited).toBeGreaterThanOrEqual(2_400);
      expect(waited).toBeLessThan(5_000);

      // The page stays in the test; the fake forgot the destroyed window, so it comes back.
      fake.addWindow("main");
      fake.override("prueba_guardar", () => null);
      const t1 = Date.now();
      await app.emit("marco:cerrar-pedido");
      await expect.poll(() => fake.destroyed).toEqual(["main", "main"]);
      expect(Date.now() - t1).toBeLessThan(1_500);
    });
  });
});

describe("first run and top bar", () => {
  it("creates Tarvo-Kelmot on the Desktop, grants it and stores the choice", async () => {
    await withApp({}, async (app, fake) => {
      await app.page.getByRole("button", { name: "Crear «Tarvo-Kelmot» en el Escritorio" }).click();
      const folder = nodepath.join(fake.desktop, "Tarvo-Kelmot");
      await expect.poll(() => nodefs.existsSync(folder)).toBe(true);
      await expect.poll(() => app.page.evaluate(() => localStorage.getItem("tarvo_editor_carpeta_elegida"))).toBe("elegida");
      // The store and the sidebar both grant the new folder; only that folder is granted.
      expect([...new Set(fake.callsOf("editor_notes_folder_allow").map((c) => JSON.stringify(c.args)))]).toEqual([JSON.stringify({ path: folder })]);
      expect(fake.dialogCalls).toEqual([]);
      expect(await app.page.evaluate(() => document.documentElement.classList.contains("sidebar-open"))).toBe(true);
      await expect.poll(() => app.page.locator(".folder-welcome").count()).toBe(0);
      // The next start does not ask again.
      await app.page.reload();
      await app.page.locator(".topbar").waitFor();
      expect(await app.page.locator(".folder-welcome").count()).toBe(0);
    });
  });

  it("reuses an existing Tarvo-Kelmot without asking", async () => {
    const fake = new FakeNative();
    const folder = nodepath.join(fake.desktop, "Tarvo-Kelmot");
    nodefs.mkdirSync(folder);
    nodefs.writeFileSync(nodepath.join(folder, "Vieja.md"), "se queda");
    await withApp(
      {},
      async (app) => {
        await app.page.getByRole("button", { name: "Crear «Tarvo-Kelmot» en el Escritorio" }).click();
        await expect.poll(() => app.page.evaluate(() => localStorage.getItem("tarvo_editor_carpeta_elegida"))).toBe("elegida");
        expect(fake.dialogCalls).toEqual([]);
        expect(nodefs.readFileSync(nodepath.join(folder, "Vieja.md"), "utf8")).toBe("se queda");
        // The store and the sidebar both grant the new folder; only that folder is granted.
        expect([...new Set(fake.callsOf("editor_notes_folder_allow").map((c) => JSON.stringify(c.args)))]).toEqual([JSON.stringify({ path: folder })]);
      },
      fake,
    );
  });

  it("'Ahora no' stores later; a folder window never asks and shows its folder", async () => {
    await withApp({}, async (app) => {
      await app.page.getByRole("button", { name: "Ahora no" }).click();
      await expect.poll(() => app.page.evaluate(() => localStorage.getItem("tarvo_editor_carpeta_elegida"))).toBe("despues");
      expect(await app.page.locator(".topbar-identity").textContent()).toBe("Tarvo Kelmot");
      expect(await app.page.getByRole("button", { name: "Abrir carpeta…" }).count()).toBe(1);
    });
    const fake = new FakeNative();
    await withApp(
      { label: "carpeta-1", carpeta: fake.home + "/Proyectos/Tesis" },
      async (app) => {
        await app.page.locator(".topbar").waitFor();
        expect(await app.page.locator(".topbar-identity").textContent()).toBe("Tesis");
        expect(await app.page.locator(".topbar-identity").getAttribute("title")).toBe(fake.home + "/Proyectos/Tesis");
        expect(await app.page.getByRole("button", { name: "Abrir carpeta…" }).count()).toBe(0);
        expect(await app.page.locator(".folder-welcome").count()).toBe(0);
        // A folder window reports the main window's folder once (none stored here).
        await expect.poll(() => fake.callsOf("editor_ventana_principal").map((c) => c.args)).toEqual([{ carpeta: null }]);
      },
      fake,
    );
  });

  it("'Abrir carpeta…' refuses a folder outside home with the notice", async () => {
    await withApp({ storage: LATER }, async (app, fake) => {
      fake.answerDialog("/media/usb/Notas");
      await app.page.getByRole("button", { name: "Abrir carpeta…" }).click();
      await expect
        .poll(() => app.page.locator(".toast.err").textContent())
        .toBe(
          "No pude abrir la carpeta: elegí una carpeta dentro de tu carpeta personal (por ejemplo, en el Escritorio o en Documentos). Las de afuera no se pueden volver a abrir cuando reiniciás la app.",
        );
      expect(await app.page.locator(".toast").getAttribute("role")).toBe("alert");
      expect(fake.callsOf("editor_notes_folder_allow")).toEqual([]);
    });
  });
});

describe("top bar", () => {
  it("shows the note, the sidebar toggle and the account menu, and signs out", async () => {
    await withApp({ path: SHELL, storage: LATER }, async (app) => {
      await app.page.locator(".topbar").waitFor();
      expect(await app.page.locator(".tb-note-title").textContent()).toBe("Plan");
      expect(await app.page.locator(".tb-note-title").getAttribute("title")).toBe("/n/Plan.md");
      const toggle = app.page.locator(".tb-sidebar");
      expect(await toggle.getAttribute("title")).toBe("Mostrar la barra (Ctrl+\\)");
      await toggle.click();
      expect(await toggle.getAttribute("title")).toBe("Ocultar la barra (Ctrl+\\)");
      expect(await toggle.getAttribute("aria-pressed")).toBe("true");
      expect(await app.page.getByRole("button", { name: "Iniciar sesión" }).count()).toBe(1);

      await app.page.evaluate(() =>
        (window as unknown as { __notes: { setSession(s: unknown): void } }).__notes.setSession({
          email: "ana@colegio.cr",
          name: "",
          institutionName: "Colegio Lindora",
        }),
      );
      expect(await app.page.locator(".tb-avatar").textContent()).toBe("A");
      await app.page.locator(".tb-user").click();
      expect(await app.page.locator(".tb-account-who").textContent()).toBe("ana@colegio.cr · Colegio Lindora");
      await app.page.getByRole("menuitem", { name: "Cerrar sesión de Tarvo" }).click();
      await app.page.getByRole("button", { name: "Iniciar sesión" }).waitFor();
      await expect.poll(() => log(app)).toEqual([["signOut"]]);
    });
  });

  it("draws the window buttons and the menu button, which reach the window and its menu", async () => {
    await withApp({ path: SHELL, storage: LATER }, async (app, fake) => {
      const row = app.page.locator(".topbar-title-row");
      await row.waitFor();
      // The three buttons fit the room the row leaves on its left, before the app's name.
      const buttons = app.page.locator(".topbar-window-buttons");
      const box = (await buttons.boundingBox())!;
      const name = (await app.page.locator(".topbar-identity").boundingBox())!;
      expect(box.x).toBeGreaterThanOrEqual(0);
      expect(box.x + box.width).toBeLessThanOrEqual(name.x);
      for (const [label, cmd] of [
        ["Minimizar la ventana", "plugin:window|minimize"],
        ["Maximizar la ventana", "plugin:window|internal_toggle_maximize"],
        ["Cerrar la ventana", "plugin:window|close"],
      ]) {
        await app.page.getByRole("button", { name: label, exact: true }).click();
        await expect.poll(() => fake.callsOf(cmd).length).toBe(1);
      }
      // The close button asks as the desktop's close does: the page's close request runs.
      await expect.poll(() => fake.destroyed).toContain("main");
    });
  });

  it("puts the window buttons where the desktop's layout says, and follows a change of it", async () => {
    const desktop = (layout: string) =>
      `Object.defineProperty(window, "__TARVO_DECORATION__", {value: Object.freeze({layout: ${JSON.stringify(layout)}})});`;
    // Which buttons each side draws (by label, left to right), and whether they fit the room
    // the row leaves there without covering its other contents.
    const sides = (app: AppPage) =>
      app.page.evaluate(() => {
        const row = document.querySelector(".topbar-title-row")!.getBoundingClientRect();
        const name = document.querySelector(".topbar-identity")!.getBoundingClientRect();
        const controls = document.querySelector(".topbar-controls")!.getBoundingClientRect();
        const side = (s: string) => {
          const g = document.querySelector(".topbar-window-buttons." + s);
          if (!g) return null;
          const r = g.getBoundingClientRect();
          const labels = [...g.querySelectorAll("button")].map((b) => b.getAttribute("aria-label"));
          const fits = s === "left" ? r.left >= row.left && r.right <= name.left : r.right <= row.right && r.left >= controls.right;
          return { labels, fits };
        };
        return { left: side("left"), right: side("right") };
      });
    // GNOME's default: close alone, at the right.
    await withApp({ path: SHELL, storage: LATER, initScript: desktop("appmenu:close") }, async (app, fake) => {
      await app.page.locator(".topbar-title-row").waitFor();
      expect(await sides(app)).toEqual({ left: null, right: { labels: ["Cerrar la ventana"], fits: true } });
      await app.page.getByRole("button", { name: "Cerrar la ventana" }).click();
      await expect.poll(() => fake.callsOf("plugin:window|close").length).toBe(1);
      // The desktop's setting changes while the window is open: all three at the left.
      await waitForListener(app, "marco:botones-ventana");
      await app.emit("marco:botones-ventana", "close,minimize,maximize:");
      await expect
        .poll(() => sides(app))
        .toEqual({
          left: { labels: ["Cerrar la ventana", "Minimizar la ventana", "Maximizar la ventana"], fits: true },
          right: null,
        });
      // And again: minimize, maximize and close at the right (GTK's own default).
      await app.emit("marco:botones-ventana", "menu:minimize,maximize,close");
      await expect
        .poll(() => sides(app))
        .toEqual({
          left: null,
          right: { labels: ["Minimizar la ventana", "Maximizar la ventana", "Cerrar la ventana"], fits: true },
        });
    });
  });

  it("opens the app menu under its button from a click and from F10, and moves or maximises from the title row", async () => {
    await withApp({ path: SHELL, storage: LATER }, async (app, fake) => {
      const menu = app.page.getByRole("button", { name: "Menú" });
      await menu.click();
      const r = (await menu.boundingBox())!;
      await expect.poll(() => fake.callsOf("plugin:menu|popup").length).toBe(1);
      const args = fake.callsOf("plugin:menu|popup")[0].args as Record<string, number>;
      expect([args.x, args.y, args.width, args.height].map(Math.round)).toEqual([r.x, r.y, r.width, r.height].map(Math.round));
      await app.page.keyboard.press("F10");
      await expect.poll(() => fake.callsOf("plugin:menu|popup").length).toBe(2);
      await app.page.keyboard.press("Shift+F10");
      await app.page.waitForTimeout(100);
      expect(fake.callsOf("plugin:menu|popup").length).toBe(2);

      // A press on the row's empty area moves the window; a double click maximises it.
      const empty = (await app.page.locator(".topbar-spacer").boundingBox())!;
      await app.page.mouse.click(empty.x + 10, empty.y + 10);
      await expect.poll(() => fake.callsOf("plugin:window|start_dragging").length).toBe(1);
      await app.page.waitForTimeout(500);
      await app.page.mouse.dblclick(empty.x + 10, empty.y + 10);
      await expect.poll(() => fake.callsOf("plugin:window|internal_toggle_maximize").length).toBe(1);
      expect(fake.callsOf("plugin:window|start_dragging").length).toBe(2);
      // A press on a control of the row does neither.
      await app.page.waitForTimeout(500);
      await menu.click();
      await app.page.waitForTimeout(100);
      expect(fake.callsOf("plugin:window|start_dragging").length).toBe(2);
      expect(fake.callsOf("plugin:window|internal_toggle_maximize").length).toBe(1);
    });
  });

  it("shows the save state of the note with its hint, announcing only a failure", async () => {
    await withApp({ path: SHELL, storage: LATER }, async (app) => {
      const status = app.page.locator(".tb-save-status");
      await status.waitFor({ state: "attached" });
      expect(await status.textContent()).toBe("");
      const set = (saveStatus: string) =>
        app.page.evaluate((v) => (window as unknown as { __setNotes(p: unknown): void }).__setNotes({ saveStatus: v }), saveStatus);
      await set("waiting");
      await expect.poll(() => status.textContent()).toBe("Sin guardar");
      expect(await status.getAttribute("title")).toBe(
        "Elegí una carpeta para tus notas y esta nota se guarda sola ahí. Mientras tanto queda a salvo en esta computadora.",
      );
      expect(await status.getAttribute("role")).toBeNull();
      await set("failed");
      await expect.poll(() => status.textContent()).toBe("No se pudo guardar");
      expect(await status.getAttribute("class")).toBe("tb-save-status failed");
      expect(await status.getAttribute("role")).toBe("alert");
      await set("saved");
      await expect.poll(() => status.textContent()).toBe("Guardado");
      expect(await status.getAttribute("title")).toBe("Todo lo escrito está en el archivo de la nota.");
    });
  });

  it("asks with the folder dialog when the Desktop cannot be found", async () => {
    const fake = new FakeNative();
    nodefs.rmSync(fake.desktop, { recursive: true });
    await withApp(
      {},
      async (app) => {
        await app.page.getByRole("button", { name: "Crear «Tarvo-Kelmot» en el Escritorio" }).click();
        await expect.poll(() => fake.dialogCalls.map((c) => c.options.title)).toEqual([
          "Creá o elegí la carpeta «Tarvo-Kelmot» en el Escritorio",
        ]);
        expect(fake.dialogCalls[0].options).toMatchObject({ directory: true, canCreateDirectories: true });
        // Cancelled: nothing is stored and the dialog stays.
        expect(await app.page.evaluate(() => localStorage.getItem("tarvo_editor_carpeta_elegida"))).toBeNull();
        expect(await app.page.locator(".folder-welcome").count()).toBe(1);
      },
      fake,
    );
  });
});

describe("start-up backups", () => {
  it("writes two backups on the first start and none on the second", async () => {
    await withApp(
      { storage: { tarvo_editor_tabs: '{"tabs":[1]}', tarvo_editor_session: "secreto" } },
      async (app, fake) => {
        const dir = nodepath.join(fake.appData, "respaldos");
        const files = () => (nodefs.existsSync(dir) ? nodefs.readdirSync(dir).sort() : []);
        await expect.poll(files).toHaveLength(2);
        const [a, b] = files();
        expect(a).toMatch(/^antes-de-1\.0\.5-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.json$/);
        expect(b).toMatch(/^antes-de-notas-sin-pestanas-/);
        const body = JSON.parse(nodefs.readFileSync(nodepath.join(dir, a), "utf8"));
        expect(body.datos).toEqual({ tarvo_editor_tabs: '{"tabs":[1]}' });
        await expect
          .poll(() =>
            app.page.evaluate(() => [
              localStorage.getItem("tarvo_editor_respaldo_carpetas_y_skins"),
              localStorage.getItem("tarvo_editor_respaldo_sin_pestanas"),
            ]),
          )
          .not.toContain(null);
        const rec = await app.page.evaluate(() => JSON.parse(localStorage.getItem("tarvo_editor_respaldo_carpetas_y_skins")!));
        expect(rec).toEqual({ creado: body.creado, donde: nodepath.join(dir, a) });

        await app.page.reload();
        await app.page.locator(".topbar").waitFor();
        await new Promise((r) => setTimeout(r, 500));
        expect(files()).toEqual([a, b]);
      },
    );
  });

  it("writes nothing in a plain browser", async () => {
    await withApp({ plainBrowser: true }, async (app) => {
      await app.page.locator(".topbar").waitFor();
      expect(await app.page.evaluate(() => Object.keys(localStorage))).toEqual([]);
      expect(await app.page.locator(".folder-welcome").count()).toBe(0);
      expect(await app.page.locator(".tb-sidebar").count()).toBe(0);
    });
  });
});

describe("find bar", () => {
  it("shows 1 de 3 then 2 de 3, and 3 resultados for all", async () => {
    await withApp({ path: SHELL, storage: LATER }, async (app) => {
      await app.page.locator(".topbar").waitFor();
      await app.page.getByRole("button", { name: "Buscar", exact: true }).click();
      const field = app.page.getByRole("textbox", { name: "Texto a buscar" });
      await expect.poll(() => app.page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Texto a buscar");
      await field.fill("plan");
      await field.press("Enter");
      await expect.poll(() => app.page.locator(".find-bar-status").textContent()).toBe("1 de 3");
      await field.press("Enter");
      await expect.poll(() => app.page.locator(".find-bar-status").textContent()).toBe("2 de 3");
      await field.press("Alt+Enter");
      await expect.poll(() => app.page.locator(".find-bar-status").textContent()).toBe("3 resultados");
      await field.fill("nada");
      expect(await app.page.locator(".find-bar-status").textContent()).toBe("");
      await field.press("Enter");
      await expect.poll(() => app.page.locator(".find-bar-status").textContent()).toBe("Sin resultados");
      await field.press("Escape");
      await expect.poll(() => app.page.locator('[role="search"]').count()).toBe(0);
      expect(await app.page.evaluate(() => document.activeElement?.className)).toBe("stub-editor");
    });
  });

  it("takes a one-line selection as the query", async () => {
    await withApp({ path: SHELL, storage: LATER }, async (app) => {
      await app.page.locator(".stub-editor").waitFor();
      await app.page.evaluate(() => {
        const a = document.querySelector<HTMLTextAreaElement>(".stub-editor")!;
        a.focus();
        a.setSelectionRange(5, 8);
      });
      await app.page.keyboard.press("Control+f");
      const field = app.page.getByRole("textbox", { name: "Texto a buscar" });
      await expect.poll(() => field.inputValue()).toBe("uno");
      // A selection over two lines keeps the previous query.
      await app.page.evaluate(() => {
        const a = document.querySelector<HTMLTextAreaElement>(".stub-editor")!;
        a.focus();
        a.setSelectionRange(0, 14);
      });
      await app.page.keyboard.press("Control+f");
      await expect.poll(() => app.page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Texto a buscar");
      expect(await field.inputValue()).toBe("uno");
      // An empty query sends nothing and keeps the focus in the field.
      await clearLog(app);
      await field.fill("");
      await field.press("Enter");
      expect(await log(app)).toEqual([]);
      expect(await app.page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Texto a buscar");
    });
  });
});

describe("delete confirmation", () => {
  it("is a modal with the name as text; Escape keeps, Borrar deletes, and Cmd keys stay in it", async () => {
    await withApp({ path: SHELL, storage: LATER }, async (app) => {
      await app.page.locator(".topbar").waitFor();
      type W = { __confirmDelete(i: unknown): Promise<boolean>; answer?: boolean };
      const ask = (input: unknown) =>
        app.page.evaluate((i) => {
          const w = window as unknown as W;
          delete w.answer;
          void w.__confirmDelete(i).then((a) => (w.answer = a));
        }, input);
      const answer = () => app.page.evaluate(() => (window as unknown as W).answer);

      await ask({ isDir: true, name: "<b>Viejo</b>", notes: 1500 });
      const dialog = app.page.getByRole("dialog", { name: "Borrar carpeta" });
      await dialog.waitFor();
      expect(await dialog.locator("h2").textContent()).toBe("¿Borrar la carpeta «<b>Viejo</b>»?");
      expect(await dialog.locator("p").textContent()).toBe(
        "Va a la Papelera de tu computadora con todo lo que tiene adentro (más de 1000 notas). Desde ahí la podés recuperar.",
      );
      expect(await app.page.evaluate(() => document.activeElement?.textContent)).toBe("Cancelar");
      await clearLog(app);
      await app.page.keyboard.press("Control+n");
      expect(await log(app)).toEqual([]);
      await app.page.keyboard.press("Escape");
      await expect.poll(answer).toBe(false);
      expect(await app.page.locator(".delete-entry-dialog").count()).toBe(0);

      await ask({ isDir: false, name: "Plan" });
      await app.page.getByRole("button", { name: "Borrar", exact: true }).click();
      await expect.poll(answer).toBe(true);
      expect(await app.page.locator(".delete-entry-dialog").count()).toBe(0);
    });
  });
});

describe("native events of the window", () => {
  it("opens handed files in order, the ones waiting at load included", async () => {
    const fake = new FakeNative();
    fake.handedFiles.set("main", [fake.home + "/a.md", fake.home + "/b.md"]);
    await withApp(
      { path: SHELL, storage: LATER },
      async (app) => {
        await expect.poll(() => log(app)).toEqual([
          ["openPath", fake.home + "/a.md"],
          ["openPath", fake.home + "/b.md"],
        ]);
        await clearLog(app);
        fake.handedFiles.set("main", [fake.home + "/c.md"]);
        await app.emit("editor-open-files");
        await expect.poll(() => log(app)).toEqual([["openPath", fake.home + "/c.md"]]);
      },
      fake,
    );
  });

  it("follows the window's focus and announces its return once", async () => {
    await withApp({ path: SHELL, storage: LATER }, async (app) => {
      await waitForListener(app, "marco:foco");
      const inactive = () => app.page.evaluate(() => document.documentElement.classList.contains("app-window-inactive"));
      await app.emit("marco:foco", false);
      await expect.poll(inactive).toBe(true);
      await clearLog(app);
      const refreshes = () => app.page.evaluate(() => (window as unknown as { __refreshes: { count: number } }).__refreshes.count);
      const before = await refreshes();
      await app.emit("marco:foco", true);
      await expect.poll(inactive).toBe(false);
      await app.emit("marco:foco", true);
      await expect.poll(() => log(app)).toEqual([["focusReturn"]]);
      expect(await refreshes()).toBe(before + 1);
    });
  });

  it("reports the main folder once it is chosen", async () => {
    await withApp({}, async (app, fake) => {
      await app.page.getByRole("button", { name: "Crear «Tarvo-Kelmot» en el Escritorio" }).click();
      await expect
        .poll(() => fake.callsOf("editor_ventana_principal").map((c) => c.args.carpeta))
        .toEqual([null, nodepath.join(fake.desktop, "Tarvo-Kelmot")]);
    });
  });
});
