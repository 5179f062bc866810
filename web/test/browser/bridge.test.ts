import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeNative, openApp, openWindow, startHarness } from "./harness";

type N = typeof import("./pages/bridge").door;
let h: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

describe("the native door in the browser", () => {
  it("gives two windows of one app their own labels and one shared local storage", async () => {
    const fake = new FakeNative();
    const main = await openApp(h.browser, h.origin, fake, { path: "test/browser/pages/bridge.html" });
    const other = await openWindow(main.context, h.origin, fake, {
      path: "test/browser/pages/bridge.html",
      label: "carpeta-2",
      carpeta: fake.home + "/Otra",
    });
    await main.page.evaluate(() => localStorage.setItem("tarvo_editor_x", "1"));
    expect(await other.page.evaluate(() => localStorage.getItem("tarvo_editor_x"))).toBe("1");
    await other.page.evaluate(() => (window as unknown as { native: N }).native.invoke("editor_ventana_otras"));
    expect(fake.calls.at(-1)?.label).toBe("carpeta-2");
    await main.context.close();
    fake.cleanup();
  });

  it("closes the other windows through their own close flow", async () => {
    const fake = new FakeNative();
    const main = await openApp(h.browser, h.origin, fake, { path: "test/browser/pages/bridge.html" });
    const other = await openWindow(main.context, h.origin, fake, { label: "carpeta-1", carpeta: fake.home + "/Otra" });
    await other.page.locator(".topbar").waitFor();
    await other.page.waitForFunction(
      () => (window as unknown as { __tarvoFakeListeners(e: string): number }).__tarvoFakeListeners("marco:cerrar-pedido") > 0,
    );
    const closed = await main.page.evaluate(() => (window as unknown as { native: N }).native.closeOtherWindows());
    expect(closed).toBe(true);
    expect(fake.destroyed).toEqual(["carpeta-1"]);
    await main.context.close();
    fake.cleanup();
  });

  it("answers values, rejects with the plain string and reaches the fake's files", async () => {
    const fake = new FakeNative();
    const app = await openApp(h.browser, h.origin, fake, { path: "test/browser/pages/bridge.html" });
    await app.page.waitForSelector("#root:has-text('listo')");
    const r = await app.page.evaluate(async (home) => {
      const n = (window as unknown as { native: N }).native;
      const note = home + "/nota.md";
      await n.fs.writeTextFile(note, "hola ñandú", { createNew: true });
      const again = await n.fs.writeTextFile(note, "x", { createNew: true }).then(
        () => "wrote",
        (e: unknown) => e,
      );
      const outside = await n.fs.readTextFile("/etc/hostname").then(
        () => "read",
        (e: unknown) => e,
      );
      const escape = await n.fs.exists(home + "/../x").then(
        () => "ok",
        (e: unknown) => e,
      );
      return {
        desktop: n.isDesktop(),
        label: n.windowLabel(),
        text: await n.fs.readTextFile(note),
        again,
        againIsString: typeof again === "string",
        outside,
        escape,
        unknown: await n.invoke("editor_nada").catch((e: unknown) => e),
      };
    }, fake.home);
    expect(r.desktop).toBe(true);
    expect(r.label).toBe("main");
    expect(r.text).toBe("hola ñandú");
    expect(r.againIsString).toBe(true);
    expect(r.again).toMatch(/\(os error 17\)$/);
    expect(r.outside).toContain("forbidden path");
    expect(r.escape).toContain("forbidden path");
    expect(r.unknown).toBe("No existe el comando «editor_nada».");
    await app.context.close();
    fake.cleanup();
  });

  it("delivers native events until the listener is removed", async () => {
    const fake = new FakeNative();
    const app = await openApp(h.browser, h.origin, fake, { path: "test/browser/pages/bridge.html" });
    await app.page.waitForSelector("#root:has-text('listo')");
    await app.page.evaluate(async () => {
      const n = (window as unknown as { native: N }).native;
      const w = window as unknown as { got: unknown[]; stop: () => void };
      w.got = [];
      w.stop = await n.listen("editor-menu", (p) => w.got.push(p));
    });
    await app.emit("editor-menu", "find");
    await app.page.evaluate(() => (window as unknown as { stop: () => void }).stop());
    await app.emit("editor-menu", "new");
    expect(await app.page.evaluate(() => (window as unknown as { got: unknown[] }).got)).toEqual(["find"]);
    await app.context.close();
    fake.cleanup();
  });

  it("reads the folder window's global and knows a plain browser", async () => {
    const fake = new FakeNative();
    const folder = fake.home + "/Otra";
    const win = await openApp(h.browser, h.origin, fake, {
      path: "test/browser/pages/bridge.html",
      label: "carpeta-1",
      carpeta: folder,
    });
    await win.page.waitForSelector("#root:has-text('listo')");
    expect(
      await win.page.evaluate(() => {
        const n = (window as unknown as { native: N }).native;
        return [n.folderOfWindow(), n.isFolderWindow(), n.windowLabel()];
      }),
    ).toEqual([folder, true, "carpeta-1"]);
    // A folder window reaches only its own folder.
    const outside = await win.page.evaluate(
      (p) => (window as unknown as { native: N }).native.fs.exists(p).catch((e: unknown) => e),
      fake.home + "/nota.md",
    );
    expect(outside).toContain("forbidden path");
    await win.context.close();

    const plain = await openApp(h.browser, h.origin, fake, { path: "test/browser/pages/bridge.html", plainBrowser: true });
    await plain.page.waitForSelector("#root:has-text('listo')");
    expect(
      await plain.page.evaluate(async () => {
        const n = (window as unknown as { native: N }).native;
        return [n.isDesktop(), n.windowLabel(), await n.routeFile("/x.md"), await n.invoke("x").catch((e: unknown) => e)];
      }),
    ).toEqual([false, "main", "aqui", "Disponible en la aplicación de escritorio"]);
    await plain.context.close();
    fake.cleanup();
  });
});
