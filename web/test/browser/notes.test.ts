// The notes workspace in the built app: saving to disk, restoring unsaved text after a
// reload, and keeping a file changed outside.
import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeNative, openApp, startHarness, type AppPage } from "./harness";

let h: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

/** Writes as the native side does, or fails while `failing` says so. */
function controlledWrites(fake: FakeNative) {
  const state = { failing: false, writes: [] as string[] };
  fake.override("plugin:fs|write_text_file", (args) => {
    const p = String(args.path);
    if (state.failing) throw "Input/output error (os error 5)";
    nodefs.writeFileSync(p, String(args.data), args.createNew === true ? { flag: "wx" } : {});
    state.writes.push(p);
    return null;
  });
  return state;
}

function record(vault: string, tabs: unknown[] = [], activeTabId: string | null = null) {
  return {
    tarvo_editor_carpeta_elegida: "despues",
    tarvo_editor_tabs: JSON.stringify({ vaultPath: vault, sidebarOpen: false, activeTabId, tabs, layoutsByPath: {} }),
  };
}

async function withNotes(body: (fake: FakeNative, vault: string) => Promise<void>) {
  const fake = new FakeNative();
  const vault = nodepath.join(fake.home, "Notas");
  nodefs.mkdirSync(vault);
  try {
    await body(fake, vault);
  } finally {
    fake.cleanup();
  }
}

const editor = (app: AppPage) => app.page.locator(".cm-content");
/** The text the note editor shows, line by line. */
const editorText = (app: AppPage) =>
  app.page.evaluate(() => Array.from(document.querySelectorAll(".cm-content > .cm-line"), (l) => l.textContent).join("\n"));

describe("saving notes", () => {
  it("typing puts the text on disk about a second after the last key", async () => {
    await withNotes(async (fake, vault) => {
      const app = await openApp(h.browser, h.origin, fake, { storage: record(vault) });
      try {
        await editor(app).click();
        await editor(app).pressSequentially("hola mundo");
        const typedAt = Date.now();
        const file = nodepath.join(vault, "Sin título.md");
        expect(nodefs.existsSync(file)).toBe(false);
        await expect.poll(() => nodefs.existsSync(file) && nodefs.readFileSync(file, "utf8"), { timeout: 5_000 }).toBe("hola mundo");
        expect(Date.now() - typedAt).toBeGreaterThanOrEqual(700);
        await expect.poll(() => app.page.locator(".tb-save-status").textContent()).toMatch(/Guardad/);
        // Page errors only: the test server has no favicon.
        expect(app.errors.filter((e) => !e.startsWith("Failed to load resource"))).toEqual([]);
      } finally {
        await app.context.close();
      }
    });
  });

  it("a reload before the save restores the text and then writes it", async () => {
    await withNotes(async (fake, vault) => {
      const note = nodepath.join(vault, "Diario.md");
      nodefs.writeFileSync(note, "lunes");
      const writes = controlledWrites(fake);
      writes.failing = true;
      const tab = { id: "t1", path: note, title: "Diario.md", content: "lunes", dirty: false, indentLevels: [] };
      const app = await openApp(h.browser, h.origin, fake, { storage: record(vault, [tab], "t1") });
      try {
        await expect.poll(() => editorText(app)).toBe("lunes");
        await editor(app).click();
        await app.page.keyboard.press("End");
        await editor(app).pressSequentially(" y martes");
        await app.page.reload();
        await expect.poll(() => editorText(app)).toBe("lunes y martes");
        expect(nodefs.readFileSync(note, "utf8")).toBe("lunes");
        writes.failing = false;
        // The retry (or the next start) writes what was restored.
        await expect.poll(() => nodefs.readFileSync(note, "utf8"), { timeout: 10_000 }).toBe("lunes y martes");
        expect(nodefs.readdirSync(vault)).toEqual(["Diario.md"]);
      } finally {
        await app.context.close();
      }
    });
  });

  it("a file changed on disk under unsaved text is kept as «(versión de afuera)» with a notice", async () => {
    await withNotes(async (fake, vault) => {
      const note = nodepath.join(vault, "Plan.md");
      nodefs.writeFileSync(note, "plan\r\nviejo\r\n");
      const writes = controlledWrites(fake);
      const tab = { id: "t1", path: note, title: "Plan.md", content: "plan\nviejo\n", dirty: false, indentLevels: [] };
      const app = await openApp(h.browser, h.origin, fake, { storage: record(vault, [tab], "t1") });
      try {
        await expect.poll(() => editorText(app)).toBe("plan\nviejo\n");
        writes.failing = true;
        await editor(app).click();
        await app.page.keyboard.press("Control+End");
        await editor(app).pressSequentially("mío");
        await expect.poll(() => app.page.locator(".tb-save-status").textContent(), { timeout: 5_000 }).toMatch(/No se pudo guardar/);
        nodefs.writeFileSync(note, "plan\r\ncambiado afuera\r\n");
        writes.failing = false;
        const kept = nodepath.join(vault, "Plan (versión de afuera).md");
        await expect.poll(() => nodefs.existsSync(kept), { timeout: 10_000 }).toBe(true);
        expect(nodefs.readFileSync(kept, "utf8")).toBe("plan\r\ncambiado afuera\r\n");
        await expect.poll(() => nodefs.readFileSync(note, "utf8")).toBe("plan\r\nviejo\r\nmío");
        await expect
          .poll(() => app.page.locator(".toast").textContent())
          .toBe("«Plan» cambió fuera de Tarvo Kelmot mientras la tenías abierta. Quedó guardado lo que escribiste aquí, y la otra versión, en «Plan (versión de afuera)».");
      } finally {
        await app.context.close();
      }
    });
  });
});
