// The update gate of the main window, in the built page with the fake native side.
import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { FakeNative, openApp, startHarness, type AppPage } from "./harness";

let h: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const LATER = { tarvo_editor_carpeta_elegida: "despues" };
const OFFER = { version: "1.7.0", currentVersion: "1.6.18", date: "2026-12-17T00:00:00Z", body: "Mejoras" };
const CARD = ".editor-update-card";
const EVENT = "marco:actualizador";

async function withApp(
  fake: FakeNative,
  o: Parameters<typeof openApp>[3],
  body: (app: AppPage) => Promise<void>,
): Promise<void> {
  const app = await openApp(h.browser, h.origin, fake, { storage: LATER, ...o });
  try {
    await body(app);
  } finally {
    await app.context.close();
    fake.cleanup();
  }
}

const text = (app: AppPage, css: string) => app.page.locator(css).textContent();
const withClock = { beforeLoad: (p: Page) => p.clock.install() };
/** A clock that moves only when the test moves it: the 5-second limit counts from the page's start. */
const START = new Date("2026-12-17T09:00:00Z");
const withPausedClock = {
  beforeLoad: async (p: Page) => {
    // The installed clock runs until paused, and pausing in its past is refused: start it a
    // minute early (a busy machine can take a while between the two calls).
    await p.clock.install({ time: START.getTime() - 60_000 });
    await p.clock.pauseAt(START);
  },
};

/** A folder window that stays open: the fake's registry counts it as another window. */
function withFolderWindow(fake: FakeNative): void {
  const folder = nodepath.join(fake.home, "Otra");
  nodefs.mkdirSync(folder);
  fake.addWindow("carpeta-1", folder);
}

describe("the check at start", () => {
  it("no answer: «Buscando mejoras» for at most about 5 s, then the notes with no message", async () => {
    const fake = new FakeNative();
    fake.hang("plugin:updater|check");
    await withApp(fake, withPausedClock, async (app) => {
      await app.page.locator(CARD).waitFor();
      // The card can be drawn before the check (and its 5-second limit) starts: the clock moves
      // only once the native side has been asked.
      await expect.poll(() => fake.callsOf("plugin:updater|check").length).toBe(1);
      expect(await text(app, "#editor-update-title")).toBe("Buscando mejoras");
      expect(await text(app, ".editor-update-text")).toBe("Un momento. Tus notas estarán listas enseguida.");
      expect(await app.page.locator(".editor-update-version").count()).toBe(0);
      expect(await app.page.locator(".topbar").count()).toBe(0);
      await app.page.clock.runFor(4800);
      expect(await app.page.locator(".topbar").count()).toBe(0);
      await app.page.clock.runFor(300);
      await app.page.locator(".topbar").waitFor();
      expect(await app.page.locator(".editor-update-overlay").count()).toBe(0);
      expect(await app.page.locator(".toast").count()).toBe(0);
      expect(fake.callsOf("plugin:updater|check")[0].args).toEqual({ timeout: 5000 });
    });
  });

  it("an update with only the main window goes straight to the download, then restarts", async () => {
    const fake = new FakeNative();
    fake.override("plugin:updater|check", () => OFFER);
    let finish: () => void = () => {};
    fake.override("plugin:updater|download_and_install", () => {
      fake.emit("main", EVENT, { event: "Started", data: { contentLength: 1000 } });
      fake.emit("main", EVENT, { event: "Progress", data: { chunkLength: 250 } });
      return new Promise((done) => {
        finish = () => {
          fake.emit("main", EVENT, { event: "Finished" });
          setTimeout(() => done(null), 300);
        };
      });
    });
    await withApp(fake, {}, async (app) => {
      await expect.poll(() => text(app, ".editor-update-caption")).toBe("Descargando… 25%");
      expect(await text(app, "#editor-update-title")).toBe("Nueva versión de Tarvo Kelmot");
      expect(await text(app, ".editor-update-text")).toBe("Descargando e instalando la mejora de forma segura.");
      expect(await text(app, ".editor-update-version")).toBe("Versión 1.7.0");
      expect(await app.page.locator(".editor-update-bar").getAttribute("style")).toContain("width: 25%");
      expect(await app.page.locator(".editor-update-actions").count()).toBe(0);
      expect(fake.callsOf("plugin:updater|download_and_install")[0].args).toEqual({ version: "1.7.0" });
      finish();
      await expect.poll(() => text(app, ".editor-update-caption")).toBe("Instalando…");
      expect(await text(app, ".editor-update-text")).toBe("Instalando. El editor se abrirá de nuevo al terminar.");
      await expect.poll(() => fake.callsOf("plugin:process|restart").length).toBe(1);
      // The notes were never drawn, so nothing was saved or asked of other windows' notes.
      expect(await app.page.locator(".topbar").count()).toBe(0);
    });
  });

  it("a package without a size shows a 35 % bar and «Descargando…»", async () => {
    const fake = new FakeNative();
    fake.override("plugin:updater|check", () => OFFER);
    fake.override("plugin:updater|download_and_install", () => {
      fake.emit("main", EVENT, { event: "Started", data: {} });
      fake.emit("main", EVENT, { event: "Progress", data: { chunkLength: 4096 } });
      return new Promise(() => {});
    });
    await withApp(fake, {}, async (app) => {
      await expect.poll(() => text(app, ".editor-update-caption")).toBe("Descargando…");
      expect(await app.page.locator(".editor-update-bar").getAttribute("style")).toContain("width: 35%");
    });
  });

  it("with a folder window open it is offered; Escape keeps the card; «Continuar con mis notas» shows the notes", async () => {
    const fake = new FakeNative();
    withFolderWindow(fake);
    fake.override("plugin:updater|check", () => OFFER);
    await withApp(fake, {}, async (app) => {
      await expect.poll(() => text(app, ".editor-update-text")).toBe(
        "Hay una mejora lista. Elegí cuándo instalarla para no interrumpir tu trabajo.",
      );
      expect(await text(app, ".editor-update-secondary")).toBe("Continuar con mis notas");
      expect(await text(app, ".editor-update-primary")).toBe("Actualizar ahora");
      expect(await app.page.locator(".editor-update-fallback").count()).toBe(0);
      const overlay = app.page.locator(".editor-update-overlay");
      expect(await overlay.getAttribute("role")).toBe("dialog");
      expect(await overlay.getAttribute("aria-modal")).toBe("true");
      expect(await overlay.getAttribute("aria-labelledby")).toBe("editor-update-title");
      expect(await app.page.evaluate(() => document.activeElement?.className)).toBe("editor-update-card");
      expect(await app.page.evaluate(() => {
        const seen: boolean[] = [];
        const probe = (e: KeyboardEvent) => seen.push(e.defaultPrevented);
        window.addEventListener("keydown", probe);
        document.querySelector<HTMLElement>(".editor-update-card")!.dispatchEvent(
          new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }),
        );
        window.removeEventListener("keydown", probe);
        return seen;
      })).toEqual([true]);
      await app.page.keyboard.press("Escape");
      expect(await app.page.locator(CARD).count()).toBe(1);
      expect(fake.callsOf("plugin:updater|download_and_install").length).toBe(0);
      await app.page.click(".editor-update-secondary");
      await app.page.locator(".topbar").waitFor();
      expect(await app.page.locator(CARD).count()).toBe(0);
    });
  });

  it("a folder window never shows the gate, and a plain browser shows the notes at once without asking", async () => {
    const fake = new FakeNative();
    const folder = nodepath.join(fake.home, "Carpeta");
    nodefs.mkdirSync(folder);
    fake.override("plugin:updater|check", () => OFFER);
    await withApp(fake, { label: "carpeta-1", carpeta: folder }, async (app) => {
      await app.page.locator(".topbar").waitFor();
      await app.page.waitForTimeout(300);
      expect(await app.page.locator(CARD).count()).toBe(0);
      expect(fake.callsOf("plugin:updater|check")).toEqual([]);
    });
    const plain = new FakeNative();
    await withApp(plain, { plainBrowser: true }, async (app) => {
      await app.page.locator(".topbar").waitFor({ timeout: 2000 });
      expect(await app.page.locator(CARD).count()).toBe(0);
    });
  });
});

describe("while the notes are in use", () => {
  it("a later check offers the update with «Más tarde», keys behind the card reach nothing, and «Más tarde» closes it", async () => {
    const fake = new FakeNative();
    let offer: typeof OFFER | null = null;
    fake.override("plugin:updater|check", () => offer);
    await withApp(fake, withClock, async (app) => {
      await app.page.locator(".topbar").waitFor();
      await app.page.waitForTimeout(500);
      // Whatever has the focus when the offer opens gets it back when the card closes.
      const before = await app.page.evaluate(() => {
        const probe = document.createElement("input");
        probe.id = "foco-antes";
        document.body.append(probe);
        probe.focus();
        return document.activeElement?.id;
      });
      expect(before).toBe("foco-antes");
      offer = OFFER;
      // Focus alone does not check again within 5 minutes of the last check.
      await app.page.evaluate(() => window.dispatchEvent(new Event("focus")));
      await app.page.waitForTimeout(200);
      expect(fake.callsOf("plugin:updater|check").length).toBe(1);
      await app.page.clock.fastForward(1_800_000);
      await app.page.locator(CARD).waitFor();
      expect(fake.callsOf("plugin:updater|check").length).toBe(2);
      expect(await text(app, ".editor-update-secondary")).toBe("Más tarde");
      // A key aimed at the page behind is stopped before anything hears it.
      const reached = await app.page.evaluate(() => {
        let heard = 0;
        const probe = () => heard++;
        document.addEventListener("keydown", probe, true);
        const e = new KeyboardEvent("keydown", { key: "n", ctrlKey: true, bubbles: true, cancelable: true });
        document.querySelector(".topbar")!.dispatchEvent(e);
        document.removeEventListener("keydown", probe, true);
        return { heard, prevented: e.defaultPrevented };
      });
      expect(reached).toEqual({ heard: 0, prevented: true });
      await app.page.click(".editor-update-secondary");
      expect(await app.page.locator(CARD).count()).toBe(0);
      expect(await app.page.evaluate(() => document.activeElement?.id)).toBe("foco-antes");
      // The focus check after 5 minutes offers it again.
      await app.page.clock.fastForward(300_000);
      await app.page.evaluate(() => window.dispatchEvent(new Event("focus")));
      await app.page.locator(CARD).waitFor();
    });
  });

  it("a folder window that cannot save keeps the installation from starting, with its failure text", async () => {
    const fake = new FakeNative();
    withFolderWindow(fake);
    fake.override("plugin:updater|check", () => OFFER);
    await withApp(fake, withClock, async (app) => {
      await app.page.locator(".editor-update-primary").waitFor();
      await app.page.click(".editor-update-primary");
      await expect.poll(() => fake.callsOf("editor_ventana_cerrar_otras").length).toBe(1);
      await app.page.clock.runFor(9000);
      await expect.poll(() => text(app, ".editor-update-text")).toBe(
        "No se instaló la nueva versión: otra ventana de Tarvo Kelmot tiene cambios que todavía no se pudieron guardar, y siguen ahí. Revisá esa ventana y volvé a intentarlo.",
      );
      expect(fake.callsOf("plugin:updater|download_and_install").length).toBe(0);
      expect(await text(app, ".editor-update-primary")).toBe("Reintentar");
      expect(await text(app, ".editor-update-secondary")).toBe("Continuar con mis notas");
      await app.page.locator(".topbar").waitFor({ state: "attached" });
    });
  });

  it("a failed install offers the retry, the way back and the site's Linux package", async () => {
    const fake = new FakeNative();
    let others = 1;
    fake.override("plugin:updater|check", () => OFFER);
    fake.override("editor_ventana_otras", () => others);
    fake.override("plugin:updater|download_and_install", () => {
      throw "the package's signature does not hold";
    });
    await withApp(fake, {}, async (app) => {
      await app.page.locator(".editor-update-primary").waitFor();
      others = 0;
      await app.page.click(".editor-update-primary");
      await expect.poll(() => text(app, ".editor-update-text")).toBe(
        "No se pudo instalar la nueva versión. Podés seguir trabajando y reintentar luego.",
      );
      expect(fake.callsOf("plugin:process|restart")).toEqual([]);
      await app.page.click(".editor-update-fallback");
      await expect.poll(() => fake.callsOf("plugin:opener|open_url").map((c) => c.args.url)).toEqual([
        "https://tarvo.vantrelle.com/downloads/linux/Tarvo_Kelmot_latest_linux-x86_64.tar.gz",
      ]);
      await app.page.click(".editor-update-primary");
      await expect.poll(() => fake.callsOf("plugin:updater|download_and_install").length).toBe(2);
    });
  });
});
