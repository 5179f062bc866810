// The note's first screen, drawn before the editor's code is here: the editor then takes its
// place without a pixel of the text area changing, and what the user typed or pressed on it
// reaches the note. The editor's code is held back at the server until the test lets it through.
import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { layoutFingerprint } from "../../src/notes/layout";
import { text } from "./editorNotes";
import { FakeNative, openApp, startHarness, type AppPage } from "./harness";

let h: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

// Headings of every level, levels set by the outline, tasks, lists with nested items, hanging
// indents, a line long enough to wrap, blank lines and a fenced block.
const NOTE = [
  "# Plan del trimestre",
  "Objetivos y tareas para el equipo.",
  "## Entregas",
  "Primer punto bajo la sección",
  "- [ ] Llamar a proveedores",
  "- [x] Confirmar las fechas de marzo",
  "  - [ ] Revisar el contrato",
  "",
  "### Equipo",
  "- Ana",
  "  - Beto",
  "1. Uno",
  "2. Dos",
  "#### Detalle",
  "##### Nota menor",
  "    sangría propia",
  "Una línea algo más larga que las demás, para que el editor tenga que partirla en dos cuando la ventana es angosta, como pasa en notas reales con párrafos largos de verdad.",
  // Wrapped beside the sidebar only.
  "Una línea de largo medio, que cabe entera a todo el ancho y se parte solo al lado de la barra lateral.",
  "```",
  "# no es un título",
  "```",
  "",
  ...Array.from({ length: 40 }, (_, i) => `Línea ${i + 22} del cuerpo`),
].join("\n");
// "Primer punto bajo la sección" one level under its heading, by the outline.
const LEVELS = [{ from: NOTE.indexOf("Primer punto"), level: 2 }];

interface Held {
  release(): void;
}

/** Holds the editor's code (or the page's code after its first script) at the server until `release`. */
async function holdCode(page: Page, chunk = /\/assets\/NoteEditor-[^/]*\.js$/): Promise<Held> {
  let release!: () => void;
  const released = new Promise<void>((r) => (release = r));
  await page.route(chunk, async (route) => {
    await released;
    await route.continue();
  });
  return { release };
}

async function openHeld(o: { handed?: boolean; sidebarOpen?: boolean; holdPage?: boolean } = {}) {
  const fake = new FakeNative();
  const vault = nodepath.join(fake.home, "Notas");
  nodefs.mkdirSync(vault);
  const path = nodepath.join(vault, "Plan.md");
  nodefs.writeFileSync(path, NOTE);
  const tab = { id: "t1", path, title: "Plan.md", content: NOTE, dirty: false, indentLevels: LEVELS, indentModelVersion: 3 };
  let held!: Held;
  let pageCode: Held = { release: () => {} };
  let initScript: string | undefined;
  let tabs = [tab];
  let releaseOpened = () => {};
  if (o.handed) {
    // As the desktop app hands the launch note's start to the page before it loads; the page's
    // ask for the handed notes answered when the test lets it.
    const opened = new Promise<void>((r) => (releaseOpened = r));
    fake.override("editor_opened_files", async () => {
      await opened;
      return [path];
    });
    // On a busy machine the page can take seconds to show its interface: the shell's wait for the
    // handed notes (2 s) is stretched, so the picture is taken while the launch note's first screen is up.
    initScript = `{ const later = window.setTimeout; window.setTimeout = (f, ms, ...a) => later(f, ms === 2000 ? 60000 : ms, ...a); }
window.__TARVO_PRIMERA__ = Object.freeze(${JSON.stringify({ ruta: path, texto: NOTE, lineas: NOTE.split("\n").length })});`;
    tabs = [];
  }
  const storage = {
    tarvo_editor_carpeta_elegida: "despues",
    tarvo_editor_tabs: JSON.stringify({
      vaultPath: vault,
      sidebarOpen: o.sidebarOpen === true,
      activeTabId: tabs.length ? "t1" : null,
      tabs,
      layoutsByPath: o.handed ? { [path]: { fingerprint: layoutFingerprint(NOTE), indentLevels: LEVELS, version: 3 } } : {},
    }),
  };
  const app = await openApp(h.browser, h.origin, fake, {
    storage,
    initScript,
    beforeLoad: async (page) => {
      // The caret stays shown (no blink), so two pictures taken apart can match.
      await page.emulateMedia({ reducedMotion: "reduce" });
      held = await holdCode(page);
      if (o.holdPage) pageCode = await holdCode(page, /\/assets\/main-[^/]*\.js$/);
    },
  });
  return { app, fake, path, held, pageCode, releaseOpened };
}

/** A picture of the editor's place, without its scrollbar (its thumb follows the editor's height estimate). */
async function textArea(app: AppPage): Promise<Buffer> {
  const box = await app.page.evaluate(() => {
    const host = document.querySelector(".editor-host")!.getBoundingClientRect();
    return { x: host.left, y: host.top, width: host.width - 16, height: host.height };
  });
  return app.page.screenshot({ clip: box });
}

const twoFrames = (page: Page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

function samePictures(before: Buffer, after: Buffer, name: string, what: string) {
  if (before.equals(after)) return;
  const dir = nodefs.mkdtempSync(nodepath.join(process.env.TMPDIR ?? "/tmp", "primera-"));
  nodefs.writeFileSync(nodepath.join(dir, `${name}-antes.png`), before);
  nodefs.writeFileSync(nodepath.join(dir, `${name}-despues.png`), after);
  throw new Error(`the text area changed when ${what} (pictures in ${dir})`);
}

/** The first screen's lines whose number row is not level with them (top or height). */
function misplacedRows(app: AppPage): Promise<number[]> {
  return app.page.evaluate(() => {
    const lines = [...document.querySelectorAll(".fs-content > .fs-line")];
    const numbers = [...document.querySelectorAll(".fs-lineNumbers > .fs-gutterElement")].slice(1);
    return lines.flatMap((line, i) => {
      const a = line.getBoundingClientRect();
      const b = numbers[i]?.getBoundingClientRect();
      return b && Math.abs(a.top - b.top) < 0.5 && Math.abs(a.height - b.height) < 0.5 ? [] : [i + 1];
    });
  });
}

/** The first screen on show, its picture; then the editor's, once the editor's code was let through. */
async function sameAfterEditor(app: AppPage, held: Held, name: string, first?: Buffer) {
  await app.page.locator('[data-source="tab"] .fs-editor').waitFor();
  await twoFrames(app.page);
  const before = await textArea(app);
  if (first) samePictures(first, before, name + "-pestana", "the launch note's first screen became the tab's");
  expect(await app.page.locator(".cm-content").count()).toBe(0);
  held.release();
  await app.page.locator(".cm-content").waitFor();
  await expect.poll(() => app.page.locator(".fs-editor").count()).toBe(0);
  await twoFrames(app.page);
  samePictures(before, await textArea(app), name, "the editor took the first screen's place");
}

describe("the note's first screen", () => {
  it.each([
    ["the tab on show", {}],
    ["the note handed over at launch", { handed: true }],
    ["the tab on show beside the sidebar", { sidebarOpen: true }],
    ["the note handed over at launch beside the sidebar", { handed: true, sidebarOpen: true }],
  ])("%s: the editor takes its place without a pixel of the text area changing", async (name, o) => {
    const { app, fake, held, releaseOpened } = await openHeld(o);
    try {
      let first: Buffer | undefined;
      if ("handed" in o) {
        // The launch note's first screen, drawn from the text the app handed over, before the
        // page has the note open; then the tab's, once it has.
        // (Taken at once: the shell waits a limited time for the handed notes.)
        await app.page.locator('[data-source="launch"] .fs-editor').waitFor();
        first = await textArea(app);
        expect(await misplacedRows(app), "line numbers beside their lines on the launch note's first screen").toEqual([]);
        expect(await app.page.locator('[data-source="launch"] .fs-editor').count(), "the launch note's first screen was on show").toBe(1);
        await app.page.evaluate(() => document.querySelector('[data-source="launch"] .fs-editor')!.setAttribute("data-drawn", "launch"));
        releaseOpened();
        await expect.poll(() => app.page.evaluate(() => document.querySelector(".tb-note-title")?.textContent ?? "")).toBe("Plan");
        // The tab on the same note shows the same lines, put back rather than drawn again.
        await app.page.locator('[data-source="tab"] .fs-editor').waitFor();
        expect(await app.page.locator('[data-source="tab"] .fs-editor[data-drawn="launch"]').count(), "the launch note's lines put back").toBe(1);
      }
      await sameAfterEditor(app, held, name.replace(/ /g, "-"), first);
      expect((await text(app)).split("\n")[0]).toBe("# Plan del trimestre");
      expect(app.errors).toEqual([]);
    } finally {
      held.release();
      await app.context.close();
      fake.cleanup();
    }
  });

  it.each([
    ["", {}],
    [" beside the sidebar", { sidebarOpen: true }],
  ])("the launch note's first screen is painted by the page's first script%s, and the shell keeps it and what was typed on it", async (name, o) => {
    const { app, fake, held, pageCode, releaseOpened } = await openHeld({ handed: true, holdPage: true, ...o });
    try {
      await app.page.locator('[data-source="launch"] .fs-editor').waitFor();
      await twoFrames(app.page);
      expect(await app.page.locator(".tb-note-title, .editor-update-overlay").count(), "the shell's code has not run").toBe(0);
      expect(await misplacedRows(app), "line numbers beside their lines").toEqual([]);
      const early = await textArea(app);
      await app.page.evaluate(() => document.querySelector(".fs-editor")!.setAttribute("data-drawn", "early"));
      await app.page.keyboard.type("Ya ");
      pageCode.release();
      await app.page.locator(".tb-note-title").waitFor({ state: "attached" });
      await twoFrames(app.page);
      expect(await app.page.locator('[data-source="launch"] .fs-editor[data-drawn="early"]').count(), "the painted lines kept").toBe(1);
      samePictures(early, await textArea(app), `primer-guion${name.replace(/ /g, "-")}`, "the shell took over the first script's screen");
      releaseOpened();
      held.release();
      await expect.poll(async () => (await text(app)).split("\n")[0]).toBe("Ya # Plan del trimestre");
      expect(app.errors).toEqual([]);
    } finally {
      pageCode.release();
      held.release();
      await app.context.close();
      fake.cleanup();
    }
  });

  it("keys typed and a press made on it before the editor is ready reach the note, in order", async () => {
    const { app, fake, path, held, releaseOpened } = await openHeld({ handed: true });
    try {
      releaseOpened();
      await app.page.locator(".fs-editor").waitFor();
      // A press at the end of the second line's text, then words, a new line and more words.
      const end = await app.page.evaluate(() => {
        const line = document.querySelectorAll(".fs-content > .fs-line")[1];
        const r = document.createRange();
        r.selectNodeContents(line);
        const rects = r.getClientRects();
        const last = rects[rects.length - 1];
        return { x: last.right - 1, y: last.top + last.height / 2 };
      });
      await app.page.mouse.click(end.x, end.y);
      await app.page.keyboard.type(" Ya");
      await app.page.keyboard.press("Enter");
      await app.page.keyboard.type("hecho");
      expect(await app.page.locator(".cm-content").count()).toBe(0);
      held.release();
      const top = async () => (await text(app)).split("\n").slice(0, 4);
      await expect.poll(top).toEqual(["# Plan del trimestre", "Objetivos y tareas para el equipo. Ya", "hecho", "## Entregas"]);
      // The editor holds the focus, where the typing goes on.
      await app.page.keyboard.type("!");
      await expect.poll(top).toEqual(["# Plan del trimestre", "Objetivos y tareas para el equipo. Ya", "hecho!", "## Entregas"]);
      const want = NOTE.replace("Objetivos y tareas para el equipo.", "Objetivos y tareas para el equipo. Ya\nhecho!");
      await expect.poll(() => nodefs.readFileSync(path, "utf8"), { timeout: 10_000 }).toBe(want);
    } finally {
      held.release();
      await app.context.close();
      fake.cleanup();
    }
  });
});
