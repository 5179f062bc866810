// The dictation panel and the microphone picker in the built page: the fake native side
// records, Chromium's fake microphones stand in for the web view's devices.
import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { FakeNative, openApp, startHarness, type AppPage } from "./harness";

vi.setConfig({ testTimeout: 60_000 });

let h: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  h = await startHarness({ chromiumArgs: ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"] });
});
afterAll(async () => {
  await h?.close();
});

const PAGE = "test/browser/pages/panels.html";
const storage = { tarvo_editor_carpeta_elegida: "despues" };

async function withApp(fake: FakeNative, run: (app: AppPage) => Promise<void>, o: { plainBrowser?: boolean; initScript?: string; storage?: Record<string, string> } = {}) {
  const app = await openApp(h.browser, h.origin, fake, { path: PAGE, ...o, storage: { ...storage, ...o.storage } });
  try {
    await app.page.locator(".topbar").waitFor();
    await run(app);
  } finally {
    await app.context.close();
    fake.cleanup();
  }
}

const open = (app: AppPage, which: "dictation" | "microphone") =>
  app.page.evaluate((w) => (window as unknown as { __open: Record<string, () => void> }).__open[w](), which);
const inserted = (app: AppPage) => app.page.evaluate(() => (window as unknown as { __inserted: string[] }).__inserted);
const toast = (app: AppPage) => app.page.locator(".toast");

it("records with the stored microphone, and «Listo» inserts the transcript once", async () => {
  const fake = new FakeNative();
  fake.override("editor_voice_start", () => null);
  fake.override("editor_voice_level", () => 0.05);
  fake.override("editor_voice_stop", () => "hola mundo");
  await withApp(
    fake,
    async (app) => {
      await open(app, "dictation");
      const card = app.page.getByRole("dialog", { name: "Dictado" });
      await card.getByText("Hablá… se detiene solo tras un silencio.").waitFor();
      expect(await card.locator(".dict-bar").count()).toBe(9);
      await expect.poll(() => card.locator(".dict-time").textContent(), { timeout: 15_000 }).toBe("00:01");
      // Shown level 0.4: bar 8 is 10 + min(1, 0.4 × 1.56) × 38 px high.
      expect(await card.locator(".dict-bar").nth(8).evaluate((e) => (e as HTMLElement).style.height)).toBe(`${10 + 0.4 * 1.56 * 38}px`);
      // No Escape and no press outside.
      await app.page.keyboard.press("Escape");
      await app.page.mouse.click(5, 700);
      expect(await card.count()).toBe(1);
      await card.getByRole("button", { name: "Listo" }).dblclick();
      await card.waitFor({ state: "detached" });
      expect(await inserted(app)).toEqual(["hola mundo"]);
      expect(fake.callsOf("editor_voice_start").map((c) => c.args)).toEqual([{ deviceName: "USB Audio" }]);
      expect(fake.callsOf("editor_voice_stop")).toHaveLength(1);
      expect(fake.callsOf("editor_voice_cancel")).toHaveLength(0);
    },
    { storage: { tarvo_editor_mic_id: "x", tarvo_editor_mic_label: "USB Audio" } },
  );
});

it("stops by itself after speech and a silence; with nothing stored it sends no name", async () => {
  const fake = new FakeNative();
  let n = 0;
  fake.override("editor_voice_start", () => null);
  fake.override("editor_voice_level", () => (n++ < 8 ? 0.2 : 0));
  fake.override("editor_voice_stop", () => "");
  await withApp(fake, async (app) => {
    await open(app, "dictation");
    await toast(app).getByText("No se captó audio.").waitFor({ timeout: 10_000 });
    expect(await app.page.locator(".dictation-card").count()).toBe(0);
    expect(await inserted(app)).toEqual([]);
    expect(fake.callsOf("editor_voice_start").map((c) => c.args)).toEqual([{ deviceName: null }]);
  });
});

it("a start refused by the native side shows its sentence; «Cancelar» cancels", async () => {
  const fake = new FakeNative();
  fake.override("editor_voice_start", () => {
    throw "Tarvo Voice no tiene un modelo local descargado. Abrilo una vez para instalarlo.";
  });
  await withApp(fake, async (app) => {
    await open(app, "dictation");
    await toast(app).getByText("Tarvo Voice no tiene un modelo local descargado. Abrilo una vez para instalarlo.").waitFor();
    expect(await app.page.locator(".dictation-card").count()).toBe(0);

    fake.override("editor_voice_start", () => null);
    fake.override("editor_voice_level", () => 0);
    await open(app, "dictation");
    await app.page.getByRole("button", { name: "Cancelar" }).click();
    await app.page.locator(".dictation-card").waitFor({ state: "detached" });
    expect(fake.callsOf("editor_voice_cancel")).toHaveLength(1);
    expect(fake.callsOf("editor_voice_stop")).toHaveLength(0);
  });
});

it("in a plain browser dictation says where it works", async () => {
  await withApp(
    new FakeNative(),
    async (app) => {
      await open(app, "dictation");
      await toast(app).getByText("El dictado local está disponible en la aplicación de escritorio.").waitFor();
    },
    { plainBrowser: true },
  );
});

it("the picker lists the microphones, meters the first without storing it, and stores a press", async () => {
  await withApp(new FakeNative(), async (app) => {
    await open(app, "microphone");
    const panel = app.page.getByRole("dialog", { name: "Seleccionar micrófono" });
    await panel.getByText("🎙️ Seleccionar micrófono").waitFor();
    const rows = panel.getByRole("option");
    await expect.poll(() => rows.count(), { timeout: 20_000 }).toBeGreaterThan(1);
    expect(await rows.first().getAttribute("aria-selected")).toBe("true");
    expect(await rows.first().textContent()).toMatch(/✓$/);
    // Chromium's fake microphone beeps: the meter moves.
    await expect.poll(() => panel.locator(".level-fill").evaluate((e) => parseInt((e as HTMLElement).style.width)), { timeout: 20_000 }).toBeGreaterThan(0);
    expect(await app.page.evaluate(() => localStorage.getItem("tarvo_editor_mic_id"))).toBeNull();
    expect(await panel.getByText("Hablá para probar. El micrófono elegido se usará al dictar.").count()).toBe(1);

    const second = rows.nth(1);
    const label = (await second.locator(".mic-label").textContent())!;
    await second.click();
    expect(await second.getAttribute("aria-selected")).toBe("true");
    expect(await app.page.evaluate(() => [localStorage.getItem("tarvo_editor_mic_id") !== null, localStorage.getItem("tarvo_editor_mic_label")])).toEqual([true, label]);
    // A press on the scrim closes it.
    await app.page.mouse.click(5, 700);
    await panel.waitFor({ state: "detached" });
  });
});

it("the picker says so when the microphone is refused", async () => {
  await withApp(
    new FakeNative(),
    async (app) => {
      await open(app, "microphone");
      const panel = app.page.getByRole("dialog", { name: "Seleccionar micrófono" });
      await panel.getByText("No se pudo acceder al micrófono. Revisá los permisos del sistema y volvé a intentar.").waitFor();
      expect(await panel.locator(".mic-row, .level-row").count()).toBe(0);
      await panel.getByRole("button", { name: "Cerrar" }).click();
      await panel.waitFor({ state: "detached" });
    },
    { initScript: "navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('no', 'NotAllowedError'));" },
  );
});
