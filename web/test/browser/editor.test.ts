// The note editor in the built app: undo kept across tab switches, levels carried
// through the clipboard, the find bar's counts and highlights, and Enter/Backspace
// on real key presses, and how the page loads it: after the shell, even without frames.
import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { noteText, text, withNotesIn, type Seed } from "./editorNotes";
import { FakeNative, openApp, startHarness, waitForListener, type AppPage } from "./harness";

let h: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

function withNotes(seeds: Seed[], body: (app: AppPage, fake: FakeNative, paths: string[]) => Promise<void>, initScript?: string) {
  return withNotesIn(h.browser, h.origin, seeds, body, { initScript });
}

/** The indent class level of each rendered line (0 without one). */
const lineLevels = (app: AppPage) =>
  app.page.evaluate(() =>
    Array.from(document.querySelectorAll(".cm-content > .cm-line"), (l) => {
      const m = /cm-indent-(\d)/.exec(l.className);
      return m ? Number(m[1]) : 0;
    }),
  );

/** Clicks at the end of line n (1-based) of the editor. */
async function toLineEnd(app: AppPage, n: number) {
  await app.page.locator(".cm-content > .cm-line").nth(n - 1).click();
  await app.page.keyboard.press("End");
}

async function openOther(app: AppPage, fake: FakeNative, path: string) {
  await waitForListener(app, "editor-open-files");
  fake.handedFiles.set("main", [path]);
  await app.emit("editor-open-files", null);
}

describe("note editor", () => {
  it("switching to another note and back keeps the undo history", async () => {
    await withNotes(
      [
        { name: "Uno.md", content: "uno" },
        { name: "Dos.md", content: "dos" },
      ],
      async (app, fake, paths) => {
        await toLineEnd(app, 1);
        await app.page.keyboard.type(" más");
        await expect.poll(() => text(app)).toBe("uno más");
        await openOther(app, fake, paths[1]);
        await expect.poll(() => text(app)).toBe("dos");
        await openOther(app, fake, paths[0]);
        await expect.poll(() => text(app)).toBe("uno más");
        await app.page.locator(".cm-content").focus();
        await app.page.keyboard.press("Control+z");
        await expect.poll(() => text(app)).toBe("uno");
      },
    );
  });

  it("lines copied with their levels keep them when pasted into another note", async () => {
    await withNotes(
      [
        { name: "Origen.md", content: "alfa\nbeta\ngama", levels: [{ from: 5, level: 2 }] },
        { name: "Destino.md", content: "fin" },
      ],
      async (app, fake, paths) => {
        await expect.poll(() => lineLevels(app)).toEqual([0, 2, 0]);
        // Tab on the first line raises it: the keys reach the model.
        await app.page.locator(".cm-content > .cm-line").first().click();
        await app.page.keyboard.press("Tab");
        await expect.poll(() => lineLevels(app)).toEqual([1, 2, 0]);
        await app.page.keyboard.press("Home");
        await app.page.keyboard.press("Shift+ArrowDown");
        await app.page.keyboard.press("Shift+ArrowDown");
        // Vertical moves keep the pointer's column on screen, which shifts with indentation.
        await app.page.keyboard.press("Shift+Home");
        await app.page.keyboard.press("Control+c");
        await openOther(app, fake, paths[1]);
        await expect.poll(() => text(app)).toBe("fin");
        await app.page.locator(".cm-content > .cm-line").first().click();
        await app.page.keyboard.press("Home");
        await app.page.keyboard.press("Control+v");
        await expect.poll(() => text(app)).toBe("alfa\nbeta\nfin");
        await expect.poll(() => lineLevels(app)).toEqual([1, 2, 0]);
      },
    );
  });

  it("find counts, highlights and wraps; a match inside a task prefix is not one", async () => {
    await withNotes([{ name: "Buscar.md", content: "gato uno\n- [ ] tarea gato\notro GATO\n- [ ] x" }], async (app) => {
      await waitForListener(app, "editor-menu");
      await app.emit("editor-menu", "find");
      const field = app.page.getByLabel("Texto a buscar");
      await field.fill("gato");
      await field.press("Enter");
      const status = app.page.locator(".find-bar-status");
      await expect.poll(() => status.textContent()).toBe("1 de 3");
      await expect.poll(() => app.page.locator(".cm-search-match").count()).toBe(3);
      await expect.poll(() => app.page.locator(".cm-search-match-current").textContent()).toBe("gato");
      await field.press("Enter");
      await expect.poll(() => status.textContent()).toBe("2 de 3");
      await field.press("Enter");
      await field.press("Enter");
      await expect.poll(() => status.textContent()).toBe("1 de 3");
      await field.press("Alt+Enter");
      await expect.poll(() => status.textContent()).toBe("3 resultados");
      await expect.poll(() => app.page.locator(".cm-search-match-current").count()).toBe(0);
      await field.fill("- [");
      await field.press("Enter");
      await expect.poll(() => status.textContent()).toBe("Sin resultados");
      // A left press in the editor clears the highlights.
      await field.fill("gato");
      await field.press("Enter");
      await expect.poll(() => app.page.locator(".cm-search-match").count()).toBe(3);
      await app.page.locator(".cm-content > .cm-line").first().click();
      await expect.poll(() => app.page.locator(".cm-search-match").count()).toBe(0);
    });
  });

  it("link widgets moved by words typed before them still act on their own text", async () => {
    const chip = '[a.pdf](Nota_files/a.pdf "tarvo-kelmot:archivo")';
    await withNotes([{ name: "Nota.md", content: `uno\n[Doc](Otra.md) y ${chip} fin` }], async (app) => {
      await toLineEnd(app, 1);
      await app.page.keyboard.type(" dos tres");
      await expect.poll(() => text(app)).toMatch(/^uno dos tres\n/);
      // The chip selects its whole link where it stands now: a key replaces exactly that.
      await app.page.locator(".cm-dropped-file").click();
      await app.page.locator(".cm-content").focus();
      await app.page.keyboard.type("Z");
      await expect.poll(() => noteText(app), { timeout: 5000 }).toBe("uno dos tres\n[Doc](Otra.md) y Z fin");
      // The link button's dialog opens on its own label and destination.
      await app.page.getByRole("button", { name: "Editar enlace Doc" }).click();
      const dialog = app.page.getByRole("dialog", { name: "Editar enlace" });
      await expect.poll(() => dialog.getByLabel("Nombre visible").inputValue()).toBe("Doc");
      expect(await dialog.getByLabel("Archivo de destino").inputValue()).toBe("Otra.md");
      await dialog.getByRole("button", { name: "Cancelar" }).click();
    });
  });

  it("lines drawn after words typed and cursor moves look as when drawn anew; a checkbox or pill below the typing acts on its own line", async () => {
    const lines = [
      "# Plan",
      "texto del plan",
      ":::pill [ ] revisar notas",
      "  - primera cosa",
      "  segunda cosa",
      "- [ ] tarea abierta",
      "  sangría",
      "- lista simple",
      ":::pill [ ] ",
      "  cuerpo",
      "- [x] tarea hecha",
      "fin",
    ];
    await withNotes([{ name: "Nota.md", content: lines.join("\n"), levels: [{ from: lines[0].length + 1, level: 2 }] }], async (app) => {
      /** Each drawn line: its classes, style and widgets (their classes and states). */
      const look = () =>
        app.page.evaluate(() =>
          Array.from(document.querySelectorAll(".cm-content > .cm-line"), (l) => {
            const widgets = Array.from(l.querySelectorAll("[class*='cm-task-checkbox'], [class*='cm-pill']"), (w) => `${w.className}:${w.getAttribute("aria-checked") ?? ""}`);
            const struck = Array.from(l.querySelectorAll(".cm-task-completed-text"), (m) => m.textContent).join("");
            return `${l.className.replace(/ ?cm-(activeLine|pill-motion-\w+)/g, "")}|${l.getAttribute("style") ?? ""}|${widgets.join(",")}|${l.textContent}|${struck}`;
          }),
        );
      const before = await look();
      // Words on the plan line, in a pill's body, on a list item and a done task (struck through with it).
      const endOf = async (words: string) => {
        await app.page.locator(".cm-line", { hasText: words }).click();
        await app.page.keyboard.press("End");
      };
      await endOf("texto del plan");
      await app.page.keyboard.type(" y más");
      await endOf("segunda cosa");
      await app.page.keyboard.type(" hoy");
      await endOf("lista simple");
      await app.page.keyboard.type(" larga");
      await endOf("tarea hecha");
      await app.page.keyboard.type(" ayer");
      await expect.poll(() => noteText(app)).toContain("texto del plan y más\n:::pill [ ] revisar notas\n  - primera cosa\n  segunda cosa hoy\n");
      expect(await noteText(app)).toContain("- lista simple larga\n");
      expect(await app.page.locator(".cm-line", { hasText: "tarea hecha" }).locator(".cm-task-completed-text").textContent()).toBe("tarea hecha ayer");
      // A pill's box and a task box below words typed toggle their own line.
      await app.page.locator(".cm-line", { hasText: "revisar notas" }).locator(".cm-pill-checkbox").click();
      await expect.poll(() => noteText(app)).toContain(":::pill [x] revisar notas\n");
      await endOf("texto del plan");
      await app.page.keyboard.type(" otra vez");
      await app.page.locator(".cm-line", { hasText: "tarea abierta" }).locator(".cm-task-checkbox").click();
      await expect.poll(() => noteText(app)).toContain("- [x] tarea abierta");
      expect(await noteText(app)).toContain("texto del plan y más otra vez\n");
      expect(await noteText(app)).toContain("- [x] tarea hecha ayer\nfin");
      // The cursor on the empty pill's title takes its placeholder away.
      await app.page.locator(".cm-pill-title-placeholder").click();
      await expect.poll(() => app.page.locator(".cm-pill-title-placeholder").count()).toBe(0);
      const typed = await look();
      expect(typed).not.toEqual(before);
      // Drawn anew: scrolled away and back (a new viewport draws every line again).
      await app.page.evaluate(async () => {
        const s = document.querySelector(".cm-scroller")!;
        const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        document.querySelector<HTMLElement>(".cm-content")!.style.paddingBottom = "4000px";
        await frames();
        s.scrollTop = 3000;
        await frames();
        s.scrollTop = 0;
        document.querySelector<HTMLElement>(".cm-content")!.style.paddingBottom = "";
        await frames();
      });
      expect(await look()).toEqual(typed);
    });
  });

  it("hides its caret while the sidebar names an entry", async () => {
    await withNotes([{ name: "Cursor.md", content: "uno" }], async (app) => {
      await app.page.locator(".cm-content").click();
      const layerShown = () =>
        app.page.evaluate(() => getComputedStyle(document.querySelector(".cm-cursorLayer")!).display !== "none");
      expect(await layerShown()).toBe(true);
      await app.page.evaluate(() => document.documentElement.classList.add("tree-renaming"));
      expect(await layerShown()).toBe(false);
      await app.page.evaluate(() => document.documentElement.classList.remove("tree-renaming"));
      expect(await layerShown()).toBe(true);
      // The caret blinks: it goes out while idle and is back at once on the next key.
      const shown = () => app.page.evaluate(() => getComputedStyle(document.querySelector(".cm-cursor-primary")!).visibility);
      await expect.poll(shown, { timeout: 5000, interval: 50 }).toBe("hidden");
      // Read in the frame after the key press, well within half a blink.
      await app.page.evaluate(() => {
        const w = window as unknown as { afterKey?: string };
        document.addEventListener("keydown", () => requestAnimationFrame(() => (w.afterKey = getComputedStyle(document.querySelector(".cm-cursor-primary")!).visibility)), { once: true });
      });
      await app.page.keyboard.type("x");
      await expect.poll(() => app.page.evaluate(() => (window as unknown as { afterKey?: string }).afterKey)).toBe("visible");
      await expect.poll(() => noteText(app)).toBe("unox");
      await expect.poll(shown, { timeout: 5000, interval: 50 }).toBe("hidden");
      await expect.poll(shown, { timeout: 5000, interval: 50 }).toBe("visible");
    });
  });

  const keyCases: [string, string, number, string[], string][] = [
    ["Enter continues a bullet", "- a", 1, ["Enter", "b"], "- a\n- b"],
    ["Enter on an empty bullet clears it", "- a\n- ", 2, ["Enter"], "- a\n"],
    ["Enter after ordered 3 renumbers the next", "3. c\n4. d", 1, ["Enter", "x"], "3. c\n4. x\n5. d"],
    ["Backspace at a heading's text start lowers it", "## T", 1, ["Home", "Backspace"], "# T"],
    ["Backspace at an indented task marker outdents", "  - [ ] a", 1, ["Home", "Backspace"], "- [ ] a"],
    ["Delete at a line end joins the task below", "arriba\n- [ ] tarea", 1, ["Delete"], "arriba tarea"],
    ["typing [ and ] at a line start makes a task", "", 1, ["[", "]", "x"], "- [ ] x"],
  ];
  it.each(keyCases)("%s", async (_n, content, line, keys, want) => {
    await withNotes([{ name: "Teclas.md", content }], async (app, _fake, paths) => {
      await toLineEnd(app, line);
      for (const k of keys) await app.page.keyboard.press(k);
      // The file, not the screen: task prefixes are drawn as checkboxes.
      await expect.poll(() => nodefs.readFileSync(paths[0], "utf8"), { timeout: 5_000 }).toBe(want);
    });
  });
});

describe("loading", () => {
  it("the shell is on the page before the editor's code arrives; a window that draws no frames still gets the editor", async () => {
    // No frames at all, as in a hidden window, and a record of what the page held when the top
    // bar first appeared (after the start-up update check let the interface through).
    const initScript = `
      window.requestAnimationFrame = () => 0;
      new MutationObserver((_, seen) => {
        if (!document.querySelector(".topbar")) return;
        window.__atLoad = { bar: true, editor: !!document.querySelector(".cm-content") };
        seen.disconnect();
      }).observe(document, { childList: true, subtree: true });`;
    await withNotes(
      [{ name: "Diario.md", content: "lunes\nmartes" }],
      async (app) => {
        expect(await app.page.evaluate(() => (window as unknown as { __atLoad: unknown }).__atLoad)).toEqual({ bar: true, editor: false });
        expect(await text(app)).toBe("lunes\nmartes");
      },
      initScript,
    );
  });

  it("a note handed over at launch is in the first frame that shows the editor; the last session's empty tab never shows", async () => {
    const fake = new FakeNative();
    const vault = nodepath.join(fake.home, "Notas");
    nodefs.mkdirSync(vault);
    const path = nodepath.join(vault, "Plan.md");
    nodefs.writeFileSync(path, "Primera línea del plan\nsegunda");
    fake.handedFiles.set("main", [path]);
    const stale = { id: "t1", path: null, title: "", content: "", dirty: false, indentLevels: [], indentModelVersion: 3 };
    // What each frame is about to show: the editor's text (null without an editor) and the title.
    const initScript = `
      window.__frames = [];
      const tick = () => {
        const c = document.querySelector(".cm-content");
        const t = document.querySelector(".tb-note-title");
        window.__frames.push({ editor: c ? c.textContent : null, title: t ? t.textContent : null });
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);`;
    const storage = {
      tarvo_editor_carpeta_elegida: "despues",
      tarvo_editor_tabs: JSON.stringify({ vaultPath: vault, sidebarOpen: false, activeTabId: "t1", tabs: [stale], layoutsByPath: {} }),
    };
    const app = await openApp(h.browser, h.origin, fake, { storage, initScript });
    try {
      await expect.poll(() => text(app)).toBe("Primera línea del plan\nsegunda");
      const readFrames = () => app.page.evaluate(() => (window as unknown as { __frames: { editor: string | null; title: string | null }[] }).__frames);
      // On a loaded machine the text can be in the page before the next frame has run.
      await expect.poll(async () => (await readFrames()).some((f) => f.editor !== null)).toBe(true);
      const frames = await readFrames();
      const withEditor = frames.filter((f) => f.editor !== null);
      expect(withEditor[0].editor).toContain("Primera línea del plan");
      expect(frames.filter((f) => f.title !== null && f.title !== "" && f.title !== "Plan").map((f) => f.title)).toEqual([]);
    } finally {
      await app.context.close();
      fake.cleanup();
    }
  });
});
