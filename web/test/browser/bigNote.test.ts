// A note too big for the page's storage, on show: the window still closes, and a note with
// unsaved text survives a crash. The webview's storage has a quota (about 5 MB in the desktop
// app, 10 MiB in Chromium); here most of Chromium's is taken beforehand, so a note of 1.5
// million characters outside Latin-1 (3 MB of storage, 4.5 MB on disk) no longer fits, as one of
// that size does not fit in the app.
import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeNative, openApp, openWindow, startHarness, waitForListener, type AppPage } from "./harness";

let h: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

interface StoredTab {
  id: string;
  path: string | null;
  content: string;
  dirty: boolean;
}
const record = (app: AppPage) =>
  app.page.evaluate(() => JSON.parse(localStorage.getItem("tarvo_editor_tabs") ?? "null") as { activeTabId: string; tabs: StoredTab[] } | null);
const shownStart = (app: AppPage) => app.page.evaluate(() => document.querySelector(".cm-content > .cm-line")?.textContent?.slice(0, 10) ?? "");

describe("a note too big for the page's storage", { timeout: 180_000 }, () => {
  it("on show, does not keep the window from closing, while an unsaved second note survives a crash", async () => {
    const fake = new FakeNative();
    const vault = nodepath.join(fake.home, "Notas");
    nodefs.mkdirSync(vault);
    const big = nodepath.join(vault, "Grande.md");
    const line = "€".repeat(99);
    nodefs.writeFileSync(big, Array.from({ length: 15_000 }, () => line).join("\n"));
    const second = nodepath.join(vault, "B.md");
    nodefs.writeFileSync(second, "b");
    const seed = JSON.stringify({
      vaultPath: vault,
      sidebarOpen: false,
      activeTabId: "tb",
      tabs: [{ id: "tb", path: second, title: "B.md", content: "b", dirty: false, indentLevels: [], indentModelVersion: 3 }],
      layoutsByPath: {},
    });
    // Seeded once per browser profile (a later window must see what the first one stored).
    const initScript = `if (!localStorage.getItem("relleno")) {
      localStorage.setItem("relleno", "€".repeat(4200000));
      localStorage.setItem("tarvo_editor_carpeta_elegida", "despues");
      localStorage.setItem("tarvo_editor_tabs", ${JSON.stringify(seed)});
    }`;
    const app = await openApp(h.browser, h.origin, fake, { initScript });
    try {
      await app.page.locator(".cm-content").waitFor();
      // The disk is full too: B's text cannot be written and stays unsaved.
      fake.override("plugin:fs|write_text_file", () => {
        throw "No space left on device (os error 28)";
      });
      await app.page.locator(".cm-content > .cm-line").first().click();
      await app.page.keyboard.press("End");
      await app.page.keyboard.type(" sin guardar");
      await expect.poll(async () => (await record(app))?.tabs.find((t) => t.id === "tb")?.content).toBe("b sin guardar");

      // The big note is opened and shown; its text is in its file.
      await waitForListener(app, "editor-open-files");
      fake.handedFiles.set("main", [big]);
      await app.emit("editor-open-files");
      await expect.poll(() => shownStart(app), { timeout: 30_000 }).toBe(line.slice(0, 10));
      // What is stored holds the unsaved note and the big one on show, without its text.
      await expect
        .poll(async () => {
          const r = await record(app);
          const shown = r?.tabs.find((t) => t.id === r.activeTabId);
          return { shown: shown?.path, shownText: shown?.content, other: r?.tabs.find((t) => t.id === "tb")?.content };
        })
        .toEqual({ shown: big, shownText: "", other: "b sin guardar" });

      // A crash: the page goes without storing anything more. The next start shows the big note
      // read from its file, and keeps B's unsaved text.
      await app.page.close({ runBeforeUnload: false });
      const again = await openWindow(app.context, h.origin, fake);
      await again.page.locator(".cm-content").waitFor();
      await expect.poll(() => shownStart(again), { timeout: 30_000 }).toBe(line.slice(0, 10));
      expect((await record(again))?.tabs.find((t) => t.id === "tb")).toMatchObject({ content: "b sin guardar", dirty: true });

      // Closing: B cannot be written, but its text is stored; the window closes without an alert.
      const alerts: string[] = [];
      again.page.on("dialog", (d) => {
        alerts.push(d.message());
        void d.dismiss();
      });
      await waitForListener(again, "marco:cerrar-pedido");
      await again.emit("marco:cerrar-pedido");
      await expect.poll(() => fake.destroyed, { timeout: 15_000 }).toEqual(["main"]);
      expect(alerts).toEqual([]);
      expect((await record(again))?.tabs.find((t) => t.id === "tb")?.content).toBe("b sin guardar");
    } finally {
      await app.context.close();
      fake.cleanup();
    }
  });
});
