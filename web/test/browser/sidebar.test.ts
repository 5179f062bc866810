// The sidebar in the built app, over a notes folder on disk through the fake native side:
// its states, menus, keyboard and width, naming entries in place, dragging, dropping files
// and deleting to the Trash.
import { execFileSync } from "node:child_process";
import * as nodefs from "node:fs";
import * as net from "node:net";
import * as nodepath from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeNative, openApp, openWindow, startHarness, type AppPage } from "./harness";

let h: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const NAME_RULE = 'El nombre no puede empezar con punto ni llevar / \\ : * ? " < > |';

function record(vault: string | null, extra: Record<string, string> = {}) {
  return {
    tarvo_editor_carpeta_elegida: "elegida",
    tarvo_editor_tabs: JSON.stringify({ vaultPath: vault, sidebarOpen: true, activeTabId: null, tabs: [], layoutsByPath: {} }),
    ...extra,
  };
}

interface Ctx {
  app: AppPage;
  fake: FakeNative;
  vault: string;
}

/** A notes folder "Notas" in the fake home with `files` (a path ending in "/" is a folder). */
async function withSidebar(
  files: Record<string, string>,
  body: (c: Ctx) => Promise<void>,
  o: {
    storage?: (vault: string) => Record<string, string>;
    carpeta?: boolean;
    noVault?: boolean;
    setup?: (fake: FakeNative) => void;
    /** Runs once the files are in place, before the page opens. */
    more?: (vault: string) => Promise<void>;
  } = {},
) {
  const fake = new FakeNative();
  o.setup?.(fake);
  const vault = nodepath.join(fake.home, "Notas");
  nodefs.mkdirSync(vault);
  for (const [rel, text] of Object.entries(files)) {
    const p = nodepath.join(vault, rel);
    if (rel.endsWith("/")) nodefs.mkdirSync(p, { recursive: true });
    else {
      nodefs.mkdirSync(nodepath.dirname(p), { recursive: true });
      nodefs.writeFileSync(p, text);
    }
  }
  await o.more?.(vault);
  const storage = o.storage ? o.storage(vault) : record(o.noVault ? null : vault);
  // Every notice the page posts, in order.
  const initScript =
    "window.__notices = []; addEventListener('editor-notice', (e) => window.__notices.push(e.detail.message));";
  const app = await openApp(
    h.browser,
    h.origin,
    fake,
    o.carpeta ? { storage, carpeta: vault, label: "carpeta-1", initScript } : { storage, initScript },
  );
  try {
    await body({ app, fake, vault });
  } finally {
    await app.context.close();
    fake.cleanup();
  }
}

const row = (app: AppPage, path: string) => app.page.locator(`.tree-row[data-path="${path}"]`);
const rowNames = (app: AppPage) => app.page.locator(".tree-row .tree-name").allTextContents();
const menuItems = (app: AppPage) => app.page.locator(".tree-menu [role=menuitem]").allTextContents();
const toast = (app: AppPage) => app.page.locator(".toast").textContent();
const notices = (app: AppPage) => app.page.evaluate(() => (window as unknown as { __notices: string[] }).__notices.slice());
const rename = (app: AppPage) => app.page.locator(".tree-rename");
const listing = (dir: string) => nodefs.readdirSync(dir).sort();

async function newNoteFromHead(app: AppPage) {
  await app.page.getByRole("button", { name: "Nueva nota", exact: true }).click();
  await expect.poll(() => rename(app).inputValue()).toBe("Sin título");
  expect(await rename(app).evaluate((el) => el === document.activeElement)).toBe(true);
}

describe("what the sidebar shows", () => {
  it("without a notes folder: the two folder choices", async () => {
    await withSidebar(
      {},
      async ({ app }) => {
        const empty = app.page.locator(".sidebar-body .sidebar-empty");
        await empty.waitFor();
        expect(await empty.locator("p").textContent()).toBe(
          "Elegí una carpeta para tus notas. Acá vas a ver sus notas y carpetas, y podés ordenarlas arrastrando.",
        );
        expect(await empty.locator("button").allTextContents()).toEqual(["Crear «Tarvo-Kelmot» en el Escritorio", "Elegir otra carpeta…"]);
        expect(await app.page.locator(".sidebar-title").textContent()).toBe("Notas");
        // No notes folder: nowhere to make notes.
        expect(await app.page.getByRole("button", { name: "Nueva nota", exact: true }).count()).toBe(0);
      },
      { noVault: true },
    );
  });

  it("an empty folder, then a folder gone and back with «Volver a intentar»", async () => {
    await withSidebar({}, async ({ app, vault }) => {
      await expect
        .poll(() => app.page.locator(".sidebar-body .panel-msg").textContent())
        .toBe("La carpeta está vacía. Creá una nota con el botón de arriba o con clic derecho.");
      expect(await app.page.locator(".sidebar-title").getAttribute("title")).toBe(vault);
      expect(await app.page.locator(".sidebar-title").textContent()).toBe("Notas");

      nodefs.renameSync(vault, vault + "-movida");
      await app.page.locator(".sidebar-body").click({ button: "right", position: { x: 60, y: 200 } });
      await app.page.getByRole("menuitem", { name: "Actualizar" }).click();
      const empty = app.page.locator(".sidebar-body .sidebar-empty");
      await expect.poll(() => empty.locator("p").textContent()).toBe("No encuentro la carpeta «Notas». Puede que la hayan movido o borrado.");
      expect(await empty.locator("button").allTextContents()).toEqual(["Elegir otra carpeta…", "Volver a intentar"]);

      nodefs.renameSync(vault + "-movida", vault);
      nodefs.writeFileSync(nodepath.join(vault, "Vuelta.md"), "");
      await empty.getByRole("button", { name: "Volver a intentar" }).click();
      await expect.poll(() => rowNames(app)).toEqual(["Vuelta"]);
    });
  });

  it("folders first, expanded folders from storage, an empty expanded folder says «Vacía»", async () => {
    await withSidebar(
      { "b.md": "", "A/": "", "A/x.md": "", "Vacía/": "", "c.txt": "", "d.pdf": "" },
      async ({ app, vault }) => {
        await expect.poll(() => rowNames(app)).toEqual(["A", "x", "Vacía", "b", "c"]);
        const a = row(app, nodepath.join(vault, "A"));
        expect(await a.getAttribute("aria-expanded")).toBe("true");
        expect(await a.locator(".tree-caret").textContent()).toBe("▾");
        expect(await row(app, nodepath.join(vault, "A/x.md")).getAttribute("aria-level")).toBe("2");
        const empty = app.page.locator(`.tree-empty[data-dir="${nodepath.join(vault, "Vacía")}"]`);
        expect(await empty.textContent()).toBe("Vacía");
        expect(await app.page.locator(".sidebar-body").getAttribute("role")).toBe("tree");
        expect(await app.page.locator(".sidebar-body").getAttribute("aria-label")).toBe("Notas y carpetas");
      },
      {
        storage: (vault) =>
          record(vault, { tarvo_editor_barra_abiertas: JSON.stringify([nodepath.join(vault, "A"), nodepath.join(vault, "Vacía")]) }),
      },
    );
  });
});

describe("the context menu", () => {
  it("per kind, in the main window", async () => {
    await withSidebar({ "Plan.md": "", "Carpeta/": "" }, async ({ app, vault }) => {
      await expect.poll(() => rowNames(app)).toEqual(["Carpeta", "Plan"]);
      await row(app, nodepath.join(vault, "Plan.md")).click({ button: "right" });
      expect(await menuItems(app)).toEqual(["Abrir", "Nueva nota", "Nueva carpeta", "Renombrar", "Borrar nota…", "Abrir carpeta contenedora"]);
      expect(await app.page.locator(".tree-menu .danger").allTextContents()).toEqual(["Borrar nota…"]);
      // The first item takes the focus; Escape gives it back to the tree.
      expect(await app.page.evaluate(() => document.activeElement?.textContent)).toBe("Abrir");
      await app.page.keyboard.press("Escape");
      await expect.poll(() => app.page.locator(".tree-menu").count()).toBe(0);
      expect(await app.page.evaluate(() => document.activeElement?.classList.contains("sidebar-body"))).toBe(true);

      await row(app, nodepath.join(vault, "Carpeta")).click({ button: "right" });
      expect(await menuItems(app)).toEqual([
        "Abrir carpeta",
        "Nueva nota aquí",
        "Nueva carpeta aquí",
        "Renombrar",
        "Borrar carpeta…",
        "Abrir carpeta contenedora",
      ]);
      await app.page.getByRole("menuitem", { name: "Abrir carpeta", exact: true }).click();
      await expect.poll(() => row(app, nodepath.join(vault, "Carpeta")).getAttribute("aria-expanded")).toBe("true");
      await row(app, nodepath.join(vault, "Carpeta")).click({ button: "right" });
      expect((await menuItems(app))[0]).toBe("Cerrar carpeta");
      await app.page.mouse.click(900, 400);
      await expect.poll(() => app.page.locator(".tree-menu").count()).toBe(0);

      await app.page.locator(".sidebar-body").click({ button: "right", position: { x: 60, y: 300 } });
      expect(await menuItems(app)).toEqual(["Nueva nota", "Nueva carpeta", "Actualizar", "Cambiar de carpeta…"]);
      expect(await app.page.locator(".sidebar-actions button").evaluateAll((bs) => bs.map((b) => b.getAttribute("aria-label")))).toEqual([
        "Nueva nota",
        "Nueva carpeta",
        "Cambiar de carpeta",
      ]);
    });
  });

  it("in a folder window there is no change of folder", async () => {
    await withSidebar(
      { "Plan.md": "" },
      async ({ app }) => {
        await expect.poll(() => rowNames(app)).toEqual(["Plan"]);
        await app.page.locator(".sidebar-body").click({ button: "right", position: { x: 60, y: 300 } });
        expect(await menuItems(app)).toEqual(["Nueva nota", "Nueva carpeta", "Actualizar"]);
        expect(await app.page.locator(".sidebar-actions button").count()).toBe(2);
      },
      { carpeta: true, storage: () => ({}) },
    );
  });

  it("opened near the corner stays inside the window", async () => {
    await withSidebar({ "Plan.md": "" }, async ({ app }) => {
      await expect.poll(() => rowNames(app)).toEqual(["Plan"]);
      const body = await app.page.locator(".sidebar-body").boundingBox();
      await app.page.mouse.click(body!.x + 30, body!.y + body!.height - 2, { button: "right" });
      await app.page.locator(".tree-menu").waitFor();
      const box = (await app.page.locator(".tree-menu").boundingBox())!;
      const view = app.page.viewportSize()!;
      expect(box.y + box.height).toBeLessThanOrEqual(view.height - 8 + 0.5);
      expect(box.x).toBeGreaterThanOrEqual(8);
    });
  });

  it("«Abrir carpeta contenedora» on an entry gone meanwhile says so for its kind", async () => {
    await withSidebar(
      { "Plan.md": "", "Carpeta/": "" },
      async ({ app, fake, vault }) => {
        await expect.poll(() => rowNames(app)).toEqual(["Carpeta", "Plan"]);
        await row(app, nodepath.join(vault, "Plan.md")).click({ button: "right" });
        await app.page.getByRole("menuitem", { name: "Abrir carpeta contenedora" }).click();
        await expect.poll(() => toast(app)).toBe("Ese archivo ya no está en esa carpeta. Si lo moviste, buscalo en su nueva ubicación.");
        await row(app, nodepath.join(vault, "Carpeta")).click({ button: "right" });
        await app.page.getByRole("menuitem", { name: "Abrir carpeta contenedora" }).click();
        await expect.poll(() => toast(app)).toBe("Esa carpeta ya no está en ese lugar. Si la moviste, buscala en su nueva ubicación.");
        expect(fake.callsOf("editor_reveal_in_finder").map((c) => c.args)).toEqual([
          { path: nodepath.join(vault, "Plan.md") },
          { path: nodepath.join(vault, "Carpeta") },
        ]);
      },
      {
        setup: (fake) =>
          fake.override("editor_reveal_in_finder", () => {
            throw "missing";
          }),
      },
    );
  });
});

describe("the note on show", () => {
  const handOver = async (c: Ctx, label: string, path: string) => {
    c.fake.handedFiles.set(label, [path]);
    await c.app.emit("editor-open-files");
    await expect.poll(() => c.app.page.locator(".tree-row.active").getAttribute("data-path")).toBe(path);
  };

  it("in a folder window the selection follows it, into its folder when that is expanded", async () => {
    await withSidebar(
      { "a.md": "a", "b.md": "b", "A/x.md": "x" },
      async (c) => {
        const { app, vault } = c;
        await expect.poll(() => rowNames(app)).toEqual(["A", "x", "a", "b"]);
        await handOver(c, "carpeta-1", nodepath.join(vault, "b.md"));
        await expect.poll(() => app.page.locator(".tree-row.selected").getAttribute("data-path")).toBe(nodepath.join(vault, "b.md"));
        await handOver(c, "carpeta-1", nodepath.join(vault, "A", "x.md"));
        await expect.poll(() => app.page.locator(".tree-row.selected").getAttribute("data-path")).toBe(nodepath.join(vault, "A", "x.md"));
      },
      {
        carpeta: true,
        storage: (vault) => ({ [`tarvo_editor_barra_abiertas:${vault}`]: JSON.stringify([nodepath.join(vault, "A")]) }),
      },
    );
  });

  it("in the main window the selection stays; a note new on disk is listed when shown", async () => {
    await withSidebar({ "a.md": "a", "b.md": "b" }, async (c) => {
      const { app, vault } = c;
      await row(app, nodepath.join(vault, "a.md")).click();
      await handOver(c, "main", nodepath.join(vault, "b.md"));
      expect(await app.page.locator(".tree-row.selected").getAttribute("data-path")).toBe(nodepath.join(vault, "a.md"));
      nodefs.writeFileSync(nodepath.join(vault, "c.md"), "c");
      await handOver(c, "main", nodepath.join(vault, "c.md"));
      expect(await rowNames(app)).toEqual(["a", "b", "c"]);
    });
  });
});

describe("keyboard", () => {
  it("arrows move and wrap, right and left open and close, Enter opens, F2 renames", async () => {
    await withSidebar({ "A/": "", "A/dentro.md": "adentro", "b.md": "be" }, async ({ app, vault }) => {
      await expect.poll(() => rowNames(app)).toEqual(["A", "b"]);
      const selected = () => app.page.locator(".tree-row.selected").getAttribute("data-path");
      await app.page.locator(".sidebar-body").focus();
      await app.page.keyboard.press("ArrowDown");
      expect(await selected()).toBe(nodepath.join(vault, "A"));
      await app.page.keyboard.press("ArrowRight");
      await expect.poll(() => rowNames(app)).toEqual(["A", "dentro", "b"]);
      await app.page.keyboard.press("ArrowDown");
      await app.page.keyboard.press("ArrowDown");
      expect(await selected()).toBe(nodepath.join(vault, "b.md"));
      await app.page.keyboard.press("ArrowDown");
      expect(await selected()).toBe(nodepath.join(vault, "A"));
      await app.page.keyboard.press("ArrowUp");
      expect(await selected()).toBe(nodepath.join(vault, "A"));
      await app.page.keyboard.press("ArrowLeft");
      await expect.poll(() => rowNames(app)).toEqual(["A", "b"]);
      expect(JSON.parse((await app.page.evaluate(() => localStorage.getItem("tarvo_editor_barra_abiertas")))!)).toEqual([]);

      await app.page.keyboard.press("ArrowDown");
      await app.page.keyboard.press("Enter");
      await expect.poll(() => row(app, nodepath.join(vault, "b.md")).getAttribute("aria-current")).toBe("true");
      await expect.poll(() => app.page.locator(".cm-content").textContent()).toBe("be");

      await app.page.locator(".sidebar-body").focus();
      await app.page.keyboard.press("F2");
      await expect.poll(() => rename(app).inputValue()).toBe("b");
      expect(await rename(app).getAttribute("aria-label")).toBe("Nombre de la nota");
      expect(await app.page.evaluate(() => document.documentElement.classList.contains("tree-renaming"))).toBe(true);
      await app.page.keyboard.press("Escape");
      await expect.poll(() => rename(app).count()).toBe(0);
      expect(listing(vault)).toEqual(["A", "b.md"]);

      // Shift+F10 opens the menu of the selected row; Delete asks before the Trash.
      await app.page.locator(".sidebar-body").focus();
      await app.page.keyboard.press("Shift+F10");
      expect((await menuItems(app))[0]).toBe("Abrir");
      await app.page.keyboard.press("Escape");
      await app.page.keyboard.press("Delete");
      const dialog = app.page.locator("dialog.delete-entry-dialog");
      await dialog.waitFor();
      await dialog.getByRole("button", { name: "Cancelar" }).click();
      expect(listing(vault)).toEqual(["A", "b.md"]);
    });
  });
});

describe("width", () => {
  it("dragging the strip sets and stores the width; a double click gives 248", async () => {
    await withSidebar({}, async ({ app }) => {
      const sidebar = app.page.locator(".sidebar");
      await sidebar.waitFor();
      expect((await sidebar.boundingBox())!.width).toBe(300);
      const strip = (await app.page.locator(".sidebar-resizer").boundingBox())!;
      const x = strip.x + strip.width / 2;
      const y = strip.y + 200;
      await app.page.mouse.move(x, y);
      await app.page.mouse.down();
      await app.page.mouse.move(x + 60, y, { steps: 4 });
      expect(await app.page.evaluate(() => document.documentElement.classList.contains("sidebar-resizing"))).toBe(true);
      expect((await sidebar.boundingBox())!.width).toBe(360);
      await app.page.mouse.move(x + 400, y, { steps: 4 });
      expect((await sidebar.boundingBox())!.width).toBe(480);
      await app.page.mouse.up();
      expect(await app.page.evaluate(() => document.documentElement.classList.contains("sidebar-resizing"))).toBe(false);
      expect(await app.page.evaluate(() => localStorage.getItem("tarvo_editor_barra_ancho"))).toBe("480");

      await app.page.locator(".sidebar-resizer").dblclick();
      await expect.poll(async () => (await sidebar.boundingBox())!.width).toBe(248);
      expect(await app.page.evaluate(() => localStorage.getItem("tarvo_editor_barra_ancho"))).toBe("248");
    }, { storage: (vault) => record(vault, { tarvo_editor_barra_ancho: "300" }) });
  });

  it("a stored width out of range or not a number gives 248", async () => {
    for (const stored of ["100", "ancho", "481"]) {
      await withSidebar({}, async ({ app }) => {
        await app.page.locator(".sidebar").waitFor();
        expect((await app.page.locator(".sidebar").boundingBox())!.width).toBe(248);
      }, { storage: (vault) => record(vault, { tarvo_editor_barra_ancho: stored }) });
    }
  });
});

describe("making and naming entries", () => {
  it("a new note kept with Enter is «Sin título.md»; typed names take the note extension unless they give one", async () => {
    await withSidebar({}, async ({ app, vault }) => {
      await app.page.locator(".sidebar-body .panel-msg").waitFor();
      await newNoteFromHead(app);
      expect(await rename(app).getAttribute("aria-label")).toBe("Nombre de la nota");
      expect(listing(vault)).toEqual(["Sin título.md"]);
      await app.page.keyboard.press("Enter");
      await expect.poll(() => rename(app).count()).toBe(0);
      expect(listing(vault)).toEqual(["Sin título.md"]);
      await expect.poll(() => row(app, nodepath.join(vault, "Sin título.md")).getAttribute("aria-current")).toBe("true");
      // Typing goes on in the note.
      await expect.poll(() => app.page.evaluate(() => !!document.activeElement?.closest(".cm-editor"))).toBe(true);

      await newNoteFromHead(app);
      expect(listing(vault)).toEqual(["Sin título 2.md", "Sin título.md"]);
      await rename(app).fill("  Idea  ");
      await app.page.keyboard.press("Enter");
      await expect.poll(() => listing(vault)).toEqual(["Idea.md", "Sin título.md"]);

      await newNoteFromHead(app);
      await rename(app).fill("Lista.txt");
      await app.page.keyboard.press("Enter");
      await expect.poll(() => listing(vault)).toEqual(["Idea.md", "Lista.txt", "Sin título.md"]);
      await expect.poll(() => rowNames(app)).toEqual(["Idea", "Lista", "Sin título"]);
      expect(await app.page.evaluate(() => document.documentElement.classList.contains("tree-renaming"))).toBe(false);
    });
  });

  it("Escape on a new note removes it and shows the note that was on show", async () => {
    await withSidebar({ "Previa.md": "lo de antes" }, async ({ app, vault }) => {
      await row(app, nodepath.join(vault, "Previa.md")).click();
      await expect.poll(() => app.page.locator(".cm-content").textContent()).toBe("lo de antes");
      await newNoteFromHead(app);
      expect(listing(vault)).toEqual(["Previa.md", "Sin título.md"]);
      await app.page.keyboard.press("Escape");
      await expect.poll(() => listing(vault)).toEqual(["Previa.md"]);
      await expect.poll(() => rowNames(app)).toEqual(["Previa"]);
      await expect.poll(() => app.page.locator(".cm-content").textContent()).toBe("lo de antes");
      expect(await row(app, nodepath.join(vault, "Previa.md")).getAttribute("aria-current")).toBe("true");
    });
  });

  it("a new folder is named in place, inside the selected folder", async () => {
    await withSidebar({ "Trabajo/": "" }, async ({ app, vault }) => {
      await row(app, nodepath.join(vault, "Trabajo")).click();
      await app.page.getByRole("button", { name: "Nueva carpeta", exact: true }).click();
      await expect.poll(() => rename(app).inputValue()).toBe("Sin título");
      expect(await rename(app).getAttribute("aria-label")).toBe("Nombre de la carpeta");
      expect(listing(nodepath.join(vault, "Trabajo"))).toEqual(["Sin título"]);
      await rename(app).fill("Ideas.md");
      await app.page.keyboard.press("Enter");
      // A folder keeps the name as typed.
      await expect.poll(() => listing(nodepath.join(vault, "Trabajo"))).toEqual(["Ideas.md"]);
      expect(nodefs.statSync(nodepath.join(vault, "Trabajo", "Ideas.md")).isDirectory()).toBe(true);
      await expect.poll(() => rowNames(app)).toEqual(["Trabajo", "Ideas.md"]);
    });
  });

  it("forbidden names are refused with the name rule; the entry keeps its name", async () => {
    await withSidebar({ "Plan.md": "plan" }, async ({ app, vault }) => {
      const bads = [".oculto", "a/b", "x:y", 'di"jo', "tab\tuno"];
      for (const [i, bad] of bads.entries()) {
        await row(app, nodepath.join(vault, "Plan.md")).dblclick();
        await expect.poll(() => rename(app).inputValue()).toBe("Plan");
        await rename(app).fill(bad);
        await app.page.keyboard.press("Enter");
        await expect.poll(() => notices(app)).toEqual(Array(i + 1).fill(NAME_RULE));
        await expect.poll(() => rename(app).count()).toBe(0);
        expect(listing(vault)).toEqual(["Plan.md"]);
      }
      expect(await toast(app)).toBe(NAME_RULE);
      // A new note keeps its first name.
      await newNoteFromHead(app);
      await rename(app).fill(".oculto");
      await app.page.keyboard.press("Enter");
      await expect.poll(() => notices(app)).toEqual(Array(bads.length + 1).fill(NAME_RULE));
      await expect.poll(() => rename(app).count()).toBe(0);
      expect(listing(vault)).toEqual(["Plan.md", "Sin título.md"]);
      await expect.poll(() => rowNames(app)).toEqual(["Plan", "Sin título"]);
    });
  });

  it("renaming a note takes its attachment folder along and rewrites its links", async () => {
    await withSidebar({ "Plan.md": "![x](Plan_files/x.png)\n", "Plan_files/x.png": "png" }, async ({ app, vault }) => {
      await row(app, nodepath.join(vault, "Plan.md")).dblclick();
      await rename(app).fill("Proyecto");
      await app.page.keyboard.press("Enter");
      await expect.poll(() => listing(vault)).toEqual(["Proyecto.md", "Proyecto_files"]);
      await expect.poll(() => nodefs.readFileSync(nodepath.join(vault, "Proyecto.md"), "utf8")).toBe("![x](Proyecto_files/x.png)\n");
      await expect.poll(() => rowNames(app)).toEqual(["Proyecto"]);
      expect(await row(app, nodepath.join(vault, "Proyecto.md")).getAttribute("aria-selected")).toBe("true");
    });
  });

  it("a named pipe, a socket and a 3 GB file among the notes: each refused when opened, the link scan and saving go on", async () => {
    // The socket needs a listener in this process, where the fake native side runs.
    const server = net.createServer();
    const special = (vault: string) => {
      execFileSync("mkfifo", [nodepath.join(vault, "tubo.md")]);
      nodefs.writeFileSync(nodepath.join(vault, "enorme.md"), "");
      nodefs.truncateSync(nodepath.join(vault, "enorme.md"), 3 * 1024 ** 3);
      return new Promise<void>((resolve) => server.listen(nodepath.join(vault, "enchufe.md"), resolve));
    };
    try {
      await withSidebar({ "Plan.md": "plan", "Indice.md": "[p](Plan.md)\n", "Otra.md": "otra" }, async ({ app, vault }) => {
        const unread = (name: string) =>
          `«${name}» no está en un formato de texto que Tarvo Kelmot lea, así que no se abrió y quedó como estaba. Para verlo, en el gestor de archivos hacé clic derecho sobre el archivo, elegí «Abrir con» y otra app.`;
        await expect.poll(() => rowNames(app)).toContain("tubo");
        for (const name of ["tubo.md", "enchufe.md", "enorme.md"]) {
          await row(app, nodepath.join(vault, name)).click();
          await expect.poll(() => notices(app)).toContain(unread(name));
        }
        // The rename's link scan reads every note, these three included.
        await row(app, nodepath.join(vault, "Plan.md")).dblclick();
        await rename(app).fill("Proyecto");
        await app.page.keyboard.press("Enter");
        await expect.poll(() => nodefs.readFileSync(nodepath.join(vault, "Indice.md"), "utf8")).toBe("[p](Proyecto.md)\n");
        await expect.poll(() => notices(app)).toContain("Actualicé los enlaces de 1 nota.");
        // And the window's file queue still runs: another note is saved.
        await row(app, nodepath.join(vault, "Otra.md")).click();
        await expect.poll(() => app.page.locator(".cm-content").textContent()).toBe("otra");
        await app.page.locator(".cm-content").click();
        await app.page.keyboard.press("End");
        await app.page.keyboard.type(" más");
        await expect.poll(() => nodefs.readFileSync(nodepath.join(vault, "Otra.md"), "utf8"), { timeout: 5_000 }).toBe("otra más");
        await expect.poll(() => app.page.locator(".tb-save-status").textContent()).toBe("Guardado");
        expect(nodefs.statSync(nodepath.join(vault, "enorme.md")).size).toBe(3 * 1024 ** 3);
        expect(nodefs.lstatSync(nodepath.join(vault, "tubo.md")).isFIFO()).toBe(true);
      }, { more: special });
    } finally {
      server.close();
    }
  });

  it("a note open in another window is neither renamed nor deleted", async () => {
    await withSidebar({ "Plan.md": "plan" }, async ({ app, fake, vault }) => {
      const plan = nodepath.join(vault, "Plan.md");
      fake.addWindow("otra");
      await fake.invoke("otra", "editor_ventana_tomar", { ruta: plan });
      await row(app, plan).dblclick();
      await rename(app).fill("Proyecto");
      await app.page.keyboard.press("Enter");
      await expect
        .poll(() => notices(app))
        .toEqual([
          "«Plan» está abierta en otra ventana de Tarvo Kelmot, así que no se movió nada. Abrí otra nota en esa ventana o cerrala, y volvé a intentarlo.",
        ]);
      expect(listing(vault)).toEqual(["Plan.md"]);

      await row(app, plan).click({ button: "right" });
      await app.page.getByRole("menuitem", { name: "Borrar nota…" }).click();
      await app.page.locator("dialog.delete-entry-dialog").getByRole("button", { name: "Borrar" }).click();
      await expect
        .poll(() => notices(app))
        .toContain(
          "«Plan» está abierta en otra ventana de Tarvo Kelmot, así que no se borró nada. Abrí otra nota en esa ventana o cerrala, y volvé a intentarlo.",
        );
      expect(listing(vault)).toEqual(["Plan.md"]);
      expect(nodefs.existsSync(fake.trash)).toBe(false);
    });
  });

  it("a rename onto a name taken meanwhile replaces nothing", async () => {
    await withSidebar({ "Plan.md": "plan" }, async ({ app, vault }) => {
      await row(app, nodepath.join(vault, "Plan.md")).dblclick();
      await rename(app).fill("Otro");
      nodefs.writeFileSync(nodepath.join(vault, "Otro.md"), "ya estaba");
      await app.page.keyboard.press("Enter");
      await expect.poll(() => toast(app)).toMatch(/^No pude renombrar/);
      expect(nodefs.readFileSync(nodepath.join(vault, "Otro.md"), "utf8")).toBe("ya estaba");
      expect(nodefs.readFileSync(nodepath.join(vault, "Plan.md"), "utf8")).toBe("plan");
    });
  });
});

/** Presses on a row, drags to a point of another (fraction of its height) and waits there. */
async function dragOver(app: AppPage, from: string, to: string, fraction = 0.5) {
  const a = (await row(app, from).boundingBox())!;
  const b = (await row(app, to).boundingBox())!;
  await app.page.mouse.move(a.x + 40, a.y + a.height / 2);
  await app.page.mouse.down();
  await app.page.mouse.move(a.x + 45, a.y + a.height / 2 + 3, { steps: 2 });
  await app.page.mouse.move(b.x + 40, b.y + b.height * fraction, { steps: 6 });
}

describe("dragging", () => {
  it("a note onto the middle of a folder moves it there, with its attachment folder", async () => {
    await withSidebar({ "Plan.md": "![x](Plan_files/x.png)", "Plan_files/x.png": "png", "Destino/": "" }, async ({ app, vault }) => {
      // Attachment folders are not listed.
      await expect.poll(() => rowNames(app)).toEqual(["Destino", "Plan"]);
      await dragOver(app, nodepath.join(vault, "Plan.md"), nodepath.join(vault, "Destino"));
      await expect.poll(() => row(app, nodepath.join(vault, "Destino")).getAttribute("class")).toContain("drop-target");
      await app.page.mouse.up();
      await expect.poll(() => listing(nodepath.join(vault, "Destino"))).toEqual(["Plan.md", "Plan_files"]);
      expect(listing(vault)).toEqual(["Destino"]);
      expect(nodefs.readFileSync(nodepath.join(vault, "Destino", "Plan.md"), "utf8")).toBe("![x](Plan_files/x.png)");
      await expect.poll(() => rowNames(app)).toEqual(["Destino", "Plan"]);
      expect(await row(app, nodepath.join(vault, "Destino", "Plan.md")).getAttribute("aria-selected")).toBe("true");
    });
  });

  it("a folder moved into another rewrites the links of other notes and says how many changed", async () => {
    await withSidebar(
      { "A/a.md": "hola", "B/": "", "Indice.md": "[a](A/a.md) y [b](B)\n", "Otra.md": "sin enlaces" },
      async ({ app, vault }) => {
        await expect.poll(() => rowNames(app)).toEqual(["A", "B", "Indice", "Otra"]);
        await dragOver(app, nodepath.join(vault, "A"), nodepath.join(vault, "B"));
        await expect.poll(() => row(app, nodepath.join(vault, "B")).getAttribute("class")).toContain("drop-target");
        await app.page.mouse.up();
        await expect.poll(() => notices(app)).toEqual(["Actualicé los enlaces de 1 nota."]);
        expect(listing(vault)).toEqual(["B", "Indice.md", "Otra.md"]);
        expect(nodefs.readFileSync(nodepath.join(vault, "B", "A", "a.md"), "utf8")).toBe("hola");
        expect(nodefs.readFileSync(nodepath.join(vault, "Indice.md"), "utf8")).toBe("[a](B/A/a.md) y [b](B)\n");
        expect(nodefs.readFileSync(nodepath.join(vault, "Otra.md"), "utf8")).toBe("sin enlaces");
        await expect.poll(() => rowNames(app)).toEqual(["B", "A", "Indice", "Otra"]);
      },
    );
  });

  it("a note dropped on a line within its folder takes that place", async () => {
    await withSidebar({ "a.md": "", "b.md": "", "c.md": "" }, async ({ app, vault }) => {
      await expect.poll(() => rowNames(app)).toEqual(["a", "b", "c"]);
      await dragOver(app, nodepath.join(vault, "c.md"), nodepath.join(vault, "a.md"), 0.1);
      await expect.poll(() => row(app, nodepath.join(vault, "a.md")).getAttribute("class")).toContain("drop-before");
      await app.page.mouse.up();
      await expect.poll(() => rowNames(app)).toEqual(["c", "a", "b"]);
      expect(listing(vault)).toEqual(["a.md", "b.md", "c.md"]);
      const stored = JSON.parse((await app.page.evaluate(() => localStorage.getItem("tarvo_editor_barra_orden")))!);
      expect(stored[vault]).toEqual(["c.md", "a.md", "b.md"].map((n) => nodepath.join(vault, n)));
    });
  });

  it("a folder is never accepted into itself or a folder inside it", async () => {
    await withSidebar(
      { "A/B/": "", "A/n.md": "", "z.md": "" },
      async ({ app, vault }) => {
        const a = nodepath.join(vault, "A");
        const b = nodepath.join(vault, "A", "B");
        await expect.poll(() => rowNames(app)).toEqual(["A", "B", "n", "z"]);
        await dragOver(app, a, b);
        await app.page.waitForTimeout(150);
        expect(await app.page.locator(".drop-target, .drop-before, .drop-after").count()).toBe(0);
        await app.page.mouse.move(200, (await row(app, a).boundingBox())!.y + 13, { steps: 3 });
        await app.page.waitForTimeout(150);
        expect(await app.page.locator(".drop-target, .drop-before, .drop-after").count()).toBe(0);
        await app.page.mouse.up();
        await app.page.waitForTimeout(300);
        expect(listing(vault)).toEqual(["A", "z.md"]);
        expect(listing(a)).toEqual(["B", "n.md"]);
      },
      { storage: (vault) => record(vault, { tarvo_editor_barra_abiertas: JSON.stringify([nodepath.join(vault, "A")]) }) },
    );
  });

  it("holding a drag over a collapsed folder opens it after 650 ms", async () => {
    await withSidebar({ "Cerrada/": "", "Cerrada/adentro.md": "", "n.md": "" }, async ({ app, vault }) => {
      const folder = nodepath.join(vault, "Cerrada");
      await expect.poll(() => rowNames(app)).toEqual(["Cerrada", "n"]);
      // The folder cannot become the target before this moment.
      const from = Date.now();
      await dragOver(app, nodepath.join(vault, "n.md"), folder);
      await app.page.waitForTimeout(300);
      expect(await row(app, folder).getAttribute("aria-expanded")).toBe("false");
      await expect.poll(() => row(app, folder).getAttribute("aria-expanded"), { timeout: 3_000, interval: 20 }).toBe("true");
      expect(Date.now() - from).toBeGreaterThanOrEqual(650);
      await expect.poll(() => rowNames(app)).toEqual(["Cerrada", "adentro", "n"]);
      await app.page.mouse.up();
      await expect.poll(() => listing(folder)).toEqual(["adentro.md", "n.md"]);
    });
  });

  it("files dropped from the file manager: notes copied, the rest reported as left out", async () => {
    await withSidebar({ "Ya.md": "" }, async ({ app, vault }) => {
      await expect.poll(() => rowNames(app)).toEqual(["Ya"]);
      await app.page.evaluate(() => {
        const dt = new DataTransfer();
        dt.items.add(new File(["# traída"], "Traída.md", { type: "text/markdown" }));
        dt.items.add(new File(["%PDF-1.4"], "informe.pdf", { type: "application/pdf" }));
        const body = document.querySelector(".sidebar-body")!;
        const r = body.getBoundingClientRect();
        const init = { bubbles: true, cancelable: true, dataTransfer: dt, clientX: r.left + r.width / 2, clientY: r.bottom - 10 };
        body.dispatchEvent(new DragEvent("dragenter", init));
        body.dispatchEvent(new DragEvent("dragover", init));
        body.dispatchEvent(new DragEvent("drop", init));
      });
      await expect.poll(() => toast(app)).toBe("Copié 1 nota(s). 1 archivo(s) no son notas y quedaron afuera.");
      expect(listing(vault)).toEqual(["Traída.md", "Ya.md"]);
      expect(nodefs.readFileSync(nodepath.join(vault, "Traída.md"), "utf8")).toBe("# traída");
      await expect.poll(() => rowNames(app)).toEqual(["Ya", "Traída"]);
    });
  });

  it("a drop of files that are not notes copies nothing", async () => {
    await withSidebar({}, async ({ app, vault }) => {
      await app.page.locator(".sidebar-body .panel-msg").waitFor();
      await app.page.evaluate(() => {
        const dt = new DataTransfer();
        dt.items.add(new File(["x"], "foto.png", { type: "image/png" }));
        const body = document.querySelector(".sidebar-body")!;
        const init = { bubbles: true, cancelable: true, dataTransfer: dt, clientX: 100, clientY: 300 };
        body.dispatchEvent(new DragEvent("dragover", init));
        body.dispatchEvent(new DragEvent("drop", init));
      });
      await expect.poll(() => toast(app)).toBe("Solo se pueden traer notas (.md, .markdown o .txt) y carpetas con notas.");
      expect(listing(vault)).toEqual([]);
    });
  });
});

describe("failures and other windows", () => {
  it("a copy-in that fails part-way says so in the app's words and shows the notes already copied", async () => {
    let writes = 0;
    const setup = (fake: FakeNative) =>
      fake.override("plugin:fs|write_file", (args) => {
        if (++writes === 2) throw "No space left on device (os error 28)";
        nodefs.writeFileSync(String(args.path), Buffer.from(String(args.data), "base64"), { flag: "wx" });
        return null;
      });
    await withSidebar(
      { "Ya.md": "" },
      async ({ app, vault }) => {
        await expect.poll(() => rowNames(app)).toEqual(["Ya"]);
        await app.page.evaluate(() => {
          const dt = new DataTransfer();
          dt.items.add(new File(["uno"], "Uno.md", { type: "text/markdown" }));
          dt.items.add(new File(["dos"], "Dos.md", { type: "text/markdown" }));
          const body = document.querySelector(".sidebar-body")!;
          const r = body.getBoundingClientRect();
          const init = { bubbles: true, cancelable: true, dataTransfer: dt, clientX: r.left + r.width / 2, clientY: r.bottom - 10 };
          body.dispatchEvent(new DragEvent("dragover", init));
          body.dispatchEvent(new DragEvent("drop", init));
        });
        await expect.poll(() => toast(app)).toBe("No pude copiar los archivos.");
        expect(listing(vault)).toEqual(["Uno.md", "Ya.md"]);
        await expect.poll(() => rowNames(app)).toEqual(["Uno", "Ya"]);
      },
      { setup },
    );
  });

  it("a rename in another window keeps the arranged place this window shows and stores", async () => {
    await withSidebar(
      { "a.md": "", "b.md": "", "c.md": "" },
      async ({ app, fake, vault }) => {
        const p = (n: string) => nodepath.join(vault, n);
        const key = `tarvo_editor_barra_orden:${vault}`;
        const storedHere = async (page: AppPage) => JSON.parse((await page.page.evaluate((k) => localStorage.getItem(k), key))!)[vault];
        // A folder window on the same folder, with its own arranged order, read as it opens.
        const other = await openWindow(app.context, h.origin, fake, { label: "carpeta-1", carpeta: vault });
        await expect.poll(() => other.page.locator(".tree-row .tree-name").allTextContents()).toEqual(["c", "a", "b"]);
        await expect.poll(() => rowNames(app)).toEqual(["a", "b", "c"]);
        await row(app, p("a.md")).dblclick();
        await rename(app).fill("a2");
        await app.page.keyboard.press("Enter");
        await expect.poll(() => listing(vault)).toEqual(["a2.md", "b.md", "c.md"]);
        await expect.poll(() => storedHere(app)).toEqual([p("c.md"), p("a2.md"), p("b.md")]);
        // The folder window lists its folder again, as on its return to the front.
        await other.page.evaluate(() => window.dispatchEvent(new CustomEvent("editor-tree-refresh")));
        await expect.poll(() => other.page.locator(".tree-row .tree-name").allTextContents()).toEqual(["c", "a2", "b"]);
        expect(await storedHere(other)).toEqual([p("c.md"), p("a2.md"), p("b.md")]);
      },
      { storage: (vault) => record(vault, { [`tarvo_editor_barra_orden:${vault}`]: JSON.stringify({ [vault]: ["c.md", "a.md", "b.md"].map((n) => nodepath.join(vault, n)) }) }) },
    );
  });

  it("«Mis notas» without an account shows its heading above the sign-in prompt", async () => {
    await withSidebar({ "a.md": "" }, async ({ app }) => {
      await app.page.locator(".sidebar-kelmot").click();
      const panel = app.page.getByRole("region", { name: "Mis notas" });
      await expect.poll(() => panel.getByRole("heading", { level: 2, name: "Mis notas" }).count()).toBe(1);
      expect(await panel.getByRole("button", { name: "Entrar con mi cuenta de Tarvo" }).count()).toBe(1);
      expect(await panel.getByRole("searchbox").count()).toBe(0);
    });
  });
});

describe("deleting", () => {
  it("a note goes to the Trash after the confirmation, with its attachment folder", async () => {
    await withSidebar({ "Plan.md": "plan", "Plan_files/a.png": "png", "Otra.md": "" }, async ({ app, fake, vault }) => {
      await expect.poll(() => rowNames(app)).toEqual(["Otra", "Plan"]);
      await row(app, nodepath.join(vault, "Plan.md")).click({ button: "right" });
      await app.page.getByRole("menuitem", { name: "Borrar nota…" }).click();
      const dialog = app.page.locator("dialog.delete-entry-dialog");
      await dialog.waitFor();
      await dialog.getByRole("button", { name: "Borrar" }).click();
      await expect.poll(() => toast(app)).toBe("La nota «Plan» quedó en la Papelera.");
      expect(listing(vault)).toEqual(["Otra.md"]);
      const trashed = listing(fake.trash);
      expect(trashed.some((n) => n.startsWith("Plan.md"))).toBe(true);
      expect(trashed.some((n) => n.startsWith("Plan_files"))).toBe(true);
      await expect.poll(() => rowNames(app)).toEqual(["Otra"]);
      expect(await app.page.evaluate(() => document.activeElement?.classList.contains("sidebar-body"))).toBe(true);
    });
  });

  it("a folder asks with its count of notes; a failing Trash leaves everything in place", async () => {
    await withSidebar(
      { "Viejo/a.md": "", "Viejo/b.md": "" },
      async ({ app, fake, vault }) => {
        await expect.poll(() => rowNames(app)).toEqual(["Viejo"]);
        await row(app, nodepath.join(vault, "Viejo")).click();
        await app.page.locator(".sidebar-body").focus();
        await app.page.keyboard.press("Delete");
        const dialog = app.page.locator("dialog.delete-entry-dialog");
        await dialog.waitFor();
        expect(await dialog.textContent()).toContain("2");
        await dialog.getByRole("button", { name: "Borrar" }).click();
        await expect.poll(() => toast(app)).toBe("No pude borrar «Viejo». No se borró nada: sigue en su lugar.");
        expect(listing(nodepath.join(vault, "Viejo"))).toEqual(["a.md", "b.md"]);
        expect(nodefs.existsSync(fake.trash)).toBe(false);
      },
      {
        setup: (fake) =>
          fake.override("editor_trash_entry", () => {
            throw "No pude usar la Papelera.";
          }),
      },
    );
  });
});

describe("changing the notes folder", () => {
  it("«Cambiar de carpeta» shows the chosen folder; one outside the home is refused with the notice", async () => {
    await withSidebar({ "Vieja.md": "" }, async ({ app, fake }) => {
      await expect.poll(() => rowNames(app)).toEqual(["Vieja"]);
      const otra = nodepath.join(fake.home, "Otra");
      nodefs.mkdirSync(otra);
      nodefs.writeFileSync(nodepath.join(otra, "Nueva.md"), "");
      fake.answerDialog(otra);
      await app.page.getByRole("button", { name: "Cambiar de carpeta", exact: true }).click();
      await expect.poll(() => rowNames(app)).toEqual(["Nueva"]);
      expect(await app.page.locator(".sidebar-title").textContent()).toBe("Otra");

      fake.answerDialog("/srv/fuera");
      await app.page.locator(".sidebar-body").click({ button: "right", position: { x: 60, y: 300 } });
      await app.page.getByRole("menuitem", { name: "Cambiar de carpeta…" }).click();
      await expect
        .poll(() => notices(app))
        .toEqual([
          "No pude abrir la carpeta: elegí una carpeta dentro de tu carpeta personal (por ejemplo, en el Escritorio o en Documentos). Las de afuera no se pueden volver a abrir cuando reiniciás la app.",
        ]);
      expect(await app.page.locator(".sidebar-title").textContent()).toBe("Otra");
    });
  });
});

describe("the folder welcome", () => {
  const firstStart = (vault: string) => ({
    tarvo_editor_tabs: JSON.stringify({ vaultPath: vault, sidebarOpen: false, activeTabId: null, tabs: [], layoutsByPath: {} }),
  });
  const welcome = (app: AppPage) => app.page.locator(".folder-welcome");

  it("offers to keep the folder already set, which opens the sidebar on it", async () => {
    await withSidebar(
      { "Vieja.md": "" },
      async ({ app }) => {
        await welcome(app).waitFor();
        expect(await welcome(app).getAttribute("role")).toBe("dialog");
        expect(await app.page.locator("#folder-welcome-title").textContent()).toBe("¿Dónde guardamos tus notas?");
        await expect
          .poll(() => welcome(app).locator("button").allTextContents())
          .toEqual(["Crear «Tarvo-Kelmot» en el Escritorio", "Elegir otra carpeta…", "Seguir con «Notas»", "Ahora no"]);
        expect(await app.page.evaluate(() => document.activeElement?.textContent)).toBe("Crear «Tarvo-Kelmot» en el Escritorio");
        await welcome(app).getByRole("button", { name: "Seguir con «Notas»" }).click();
        await expect.poll(() => welcome(app).count()).toBe(0);
        expect(await app.page.evaluate(() => localStorage.getItem("tarvo_editor_carpeta_elegida"))).toBe("elegida");
        await expect.poll(() => rowNames(app)).toEqual(["Vieja"]);
      },
      { storage: firstStart },
    );
  });

  it("shows why a choice failed, with or without the failure's text, and stays open", async () => {
    await withSidebar(
      {},
      async ({ app, fake }) => {
        await welcome(app).waitFor();
        fake.answerDialog("/srv/fuera");
        await welcome(app).getByRole("button", { name: "Elegir otra carpeta…" }).click();
        const error = welcome(app).locator(".folder-welcome-error");
        await expect
          .poll(() => error.textContent())
          .toBe(
            "No pude usar esa carpeta: elegí una carpeta dentro de tu carpeta personal (por ejemplo, en el Escritorio o en Documentos). Las de afuera no se pueden volver a abrir cuando reiniciás la app.",
          );
        expect(await error.getAttribute("role")).toBe("alert");
        fake.override("plugin:dialog|open", () => {
          throw "";
        });
        await welcome(app).getByRole("button", { name: "Elegir otra carpeta…" }).click();
        await expect.poll(() => error.textContent()).toBe("No pude usar esa carpeta.");
        expect(await app.page.evaluate(() => localStorage.getItem("tarvo_editor_carpeta_elegida"))).toBe(null);
        // Escape is "Ahora no".
        await welcome(app).getByRole("button", { name: "Elegir otra carpeta…" }).focus();
        await app.page.keyboard.press("Escape");
        await expect.poll(() => welcome(app).count()).toBe(0);
        expect(await app.page.evaluate(() => localStorage.getItem("tarvo_editor_carpeta_elegida"))).toBe("despues");
      },
      { storage: (vault) => firstStart(vault + "-no-existe") },
    );
  });
});
