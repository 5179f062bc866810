// The inbox against the real local platform service: add through the panel, another
// device's change arriving through the realtime channel, the board send's row.
import { expect, it, vi } from "vitest";
import { FakeNative, openApp } from "./harness";
import { usePlatformHarness } from "./platformHarness";

vi.setConfig({ testTimeout: 120_000 });

const ctx = usePlatformHarness();

it("adds an item, shows another device's item without a reload, and keeps items as text", async () => {
  const ana = await ctx.platform.admin.seedUser({ name: "Ana", institutionName: "Escuela" });
  const fake = new FakeNative();
  fake.platform = { url: ctx.platform.url, key: ctx.platform.anonKey, files: ctx.platform.url };
  fake.override("editor_kelmot_chat_ready", () => null);
  fake.override("editor_kelmot_chat", () => "Pan<b>x</b>");
  const app = await openApp(ctx.h.browser, ctx.h.origin, fake, { storage: { tarvo_editor_carpeta_elegida: "despues" } });
  try {
    const page = app.page;
    await page.locator(".tb-signin").click();
    await page.fill('input[autocomplete="username"]', ana.email);
    await page.fill('input[autocomplete="current-password"]', ana.password);
    await page.keyboard.press("Enter");
    await page.locator(".tb-user").waitFor({ timeout: 60_000 });
    await page.locator(".sidebar-kelmot").click();
    await page.getByText("Todavía no hay nada en Mis notas").waitFor({ timeout: 60_000 });

    await page.getByLabel("Escribí una nota o pegá un enlace").fill("  comprar pan  ");
    await page.getByRole("button", { name: "Agregar" }).click();
    await expect.poll(() => page.locator(".kelmot-item").count(), { timeout: 30_000 }).toBe(1);
    expect(await page.locator(".kelmot-item .kelmot-text").first().textContent()).toBe("comprar pan");

    const evil = '<img src=x onerror="window.__pwned=1">';
    await ctx.platform.admin.insertRows("kelmot_items", [{ user_id: ana.userId, institution_id: ana.institutionId, kind: "note", content: evil }]);
    await expect.poll(() => page.locator(".kelmot-item").count(), { timeout: 30_000 }).toBe(2);
    expect(await page.locator(".kelmot-list").textContent()).toContain(evil);
    expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();
    expect(await page.locator(".kelmot-count").textContent()).toBe("2 elementos");

    // The chat: the question goes to the native command with every item; the answer shows as text.
    await page.getByLabel("Pregunta sobre tus notas").fill("¿Qué tengo?");
    await page.getByRole("button", { name: "Preguntar" }).click();
    await page.locator(".kelmot-bubble-assistant").last().getByText("Pan<b>x</b>").waitFor({ timeout: 30_000 });
    const asked = fake.callsOf("editor_kelmot_chat").at(-1)!.args as { question: string; items: { content: string }[] };
    expect(asked.question).toBe("¿Qué tengo?");
    expect(asked.items.map((i) => i.content).sort()).toEqual([evil, "comprar pan"].sort());
  } finally {
    await app.context.close();
    fake.cleanup();
  }
});
