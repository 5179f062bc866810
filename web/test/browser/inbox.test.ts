// The inbox against the real local platform service: add through the panel, another
// device's change arriving through the realtime channel or, with the channel down, through
// polling; deleting; the chat's messages kept as rows.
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
    await signInAndOpenInbox(page, ana);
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

it("edits a note and a link through the panel; the rows change in the database and show after a reload", async () => {
  const carla = await ctx.platform.admin.seedUser({ name: "Carla", institutionName: "Liceo" });
  const owner = { user_id: carla.userId, institution_id: carla.institutionId };
  const [nota, enlace] = await ctx.platform.admin.insertRows("kelmot_items", [
    { ...owner, kind: "note", content: "nota vieja", created_at: "2026-01-02T10:00:00Z" },
    { ...owner, kind: "link", content: "Título viejo", url: "https://ejemplo.org/viejo", created_at: "2026-01-01T10:00:00Z" },
  ]);
  const fake = new FakeNative();
  fake.platform = { url: ctx.platform.url, key: ctx.platform.anonKey, files: ctx.platform.url };
  fake.override("editor_kelmot_chat_ready", () => null);
  const app = await openApp(ctx.h.browser, ctx.h.origin, fake, { storage: { tarvo_editor_carpeta_elegida: "despues" } });
  try {
    const page = app.page;
    await signInAndOpenInbox(page, carla);
    const notaRow = page.locator(".kelmot-item", { hasText: "nota vieja" });
    await notaRow.waitFor({ timeout: 60_000 });

    // The note: pencil, new text, Ctrl+Enter saves.
    await notaRow.getByRole("button", { name: "Editar" }).click();
    const texto = page.getByLabel("Texto de la nota");
    await texto.fill("nota nueva\ncon dos líneas");
    await texto.press("Control+Enter");
    await page.locator(".kelmot-item .kelmot-text", { hasText: "nota nueva" }).waitFor({ timeout: 30_000 });
    expect(await page.locator(".kelmot-edit-form").count()).toBe(0);

    // The link: a double click opens its form; title and address change; Enter saves.
    await page.locator(".kelmot-item", { hasText: "Título viejo" }).locator(".kelmot-link").dblclick();
    await page.getByLabel("Título").fill("Título nuevo");
    await page.getByLabel("Dirección").fill("https://ejemplo.org/nuevo");
    await page.getByLabel("Dirección").press("Enter");
    await page.locator(".kelmot-item", { hasText: "Título nuevo" }).waitFor({ timeout: 30_000 });

    const stored = async () =>
      Object.fromEntries(
        (await ctx.platform.admin.readRows("kelmot_items"))
          .filter((r) => r.user_id === carla.userId)
          .map((r) => [r.id, [r.kind, r.content, r.url]]),
      );
    await expect.poll(stored, { timeout: 30_000 }).toEqual({
      [nota.id]: ["note", "nota nueva\ncon dos líneas", null],
      [enlace.id]: ["link", "Título nuevo", "https://ejemplo.org/nuevo"],
    });

    // A restart reads them again from the service.
    await page.reload();
    await page.locator(".tb-user").waitFor({ timeout: 60_000 });
    await page.locator(".sidebar-kelmot").click();
    const texts = () => page.locator(".kelmot-item .kelmot-body").allTextContents();
    await expect.poll(texts, { timeout: 60_000 }).toEqual([
      expect.stringContaining("nota nueva"),
      expect.stringContaining("Título nuevo"),
    ]);
    expect(await page.locator(".kelmot-item .kelmot-url").textContent()).toBe("https://ejemplo.org/nuevo");
  } finally {
    await app.context.close();
    fake.cleanup();
  }
});

it("from the chat, «Conectar» opens the AI panel on the chat's engine; once connected the panel closes and the chat answers", async () => {
  const dani = await ctx.platform.admin.seedUser({ name: "Dani", institutionName: "Instituto" });
  await ctx.platform.admin.insertRows("kelmot_items", [{ user_id: dani.userId, institution_id: dani.institutionId, kind: "note", content: "llamar a Eva" }]);
  let signedIn = false;
  const fake = new FakeNative();
  fake.platform = { url: ctx.platform.url, key: ctx.platform.anonKey, files: ctx.platform.url };
  fake.override("editor_kelmot_chat_ready", () => {
    if (!signedIn) throw "conectar|Falta conectar la cuenta de la IA en esta computadora.";
    return null;
  });
  fake.override("editor_kelmot_chat", () => "Tenés que llamar a Eva.");
  fake.override("editor_ai_status", (a) => ({
    provider: a.provider,
    installed: true,
    authenticated: signedIn,
    version: "",
    message: signedIn ? "Conectado en esta computadora" : "Falta conectar la cuenta",
  }));
  fake.override("editor_ai_login_start", () => ((signedIn = true), null));
  fake.override("editor_ai_login_state", () => ({ active: false, provider: "", needsCode: false, loginUrl: "", codeRejected: false }));
  const app = await openApp(ctx.h.browser, ctx.h.origin, fake, { storage: { tarvo_editor_carpeta_elegida: "despues" } });
  try {
    const page = app.page;
    await signInAndOpenInbox(page, dani);
    const chat = page.getByRole("region", { name: "Chat sobre tus notas" });
    await chat.getByText("Falta conectar la cuenta de la IA en esta computadora.").waitFor({ timeout: 60_000 });
    expect(await chat.getByRole("button", { name: "Preguntar" }).isDisabled()).toBe(true);
    const engine = (await chat.getByRole("button", { name: /^Conectar / }).textContent())!.slice("Conectar ".length);
    const field = chat.getByLabel("Pregunta sobre tus notas");
    expect(await field.getAttribute("placeholder")).toBe(`Conectá ${engine} para preguntar`);
    expect(await field.isDisabled()).toBe(true);

    await chat.getByRole("button", { name: /^Conectar / }).click();
    const panel = page.getByRole("dialog", { name: "IA local" });
    await panel.getByText("Falta conectar la cuenta").waitFor({ timeout: 30_000 });
    expect(await panel.getByRole("radio", { checked: true }).textContent()).toContain(engine);
    await panel.getByRole("button", { name: new RegExp(`^Conectar ${engine}`) }).click();

    // Connected: the chat finds its engine ready, the panel closes and the question field has the focus.
    await panel.waitFor({ state: "detached", timeout: 30_000 });
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label")), { timeout: 10_000 }).toBe("Pregunta sobre tus notas");
    expect(await chat.getByText("Falta conectar la cuenta de la IA en esta computadora.").count()).toBe(0);
    expect(await field.getAttribute("placeholder")).toBe("Preguntá sobre tus notas o enlaces…");
    await page.keyboard.type("¿A quién llamo?");
    await chat.getByRole("button", { name: "Preguntar" }).click();
    await chat.locator(".kelmot-bubble-assistant").last().getByText("Tenés que llamar a Eva.").waitFor({ timeout: 30_000 });
    expect(fake.callsOf("editor_ai_login_start")).toHaveLength(1);
  } finally {
    await app.context.close();
    fake.cleanup();
  }
});

async function signInAndOpenInbox(page: import("playwright-core").Page, user: { email: string; password: string }) {
  await page.locator(".tb-signin").click();
  await page.fill('input[autocomplete="username"]', user.email);
  await page.fill('input[autocomplete="current-password"]', user.password);
  await page.keyboard.press("Enter");
  await page.locator(".tb-user").waitFor({ timeout: 60_000 });
  await page.locator(".sidebar-kelmot").click();
}

it("polls while the realtime channel is down, deletes an item, and keeps both chat messages as rows", async () => {
  const bea = await ctx.platform.admin.seedUser({ name: "Bea", institutionName: "Colegio" });
  const owner = { user_id: bea.userId, institution_id: bea.institutionId };
  await ctx.platform.admin.insertRows("kelmot_items", [
    { ...owner, kind: "note", content: "primera nota", created_at: "2026-01-01T10:00:00Z" },
    { ...owner, kind: "note", content: "segunda nota", created_at: "2026-01-02T10:00:00Z" },
  ]);
  // No realtime socket gets through for the whole test.
  await ctx.platform.admin.addFault({ path: "/realtime/", action: "drop", times: 1_000_000 });
  const fake = new FakeNative();
  fake.platform = { url: ctx.platform.url, key: ctx.platform.anonKey, files: ctx.platform.url };
  fake.override("editor_kelmot_chat_ready", () => null);
  fake.override("editor_kelmot_chat", () => "Tenés dos notas.");
  const app = await openApp(ctx.h.browser, ctx.h.origin, fake, { storage: { tarvo_editor_carpeta_elegida: "despues" } });
  try {
    const page = app.page;
    await signInAndOpenInbox(page, bea);
    const texts = () => page.locator(".kelmot-item .kelmot-text").allTextContents();
    await expect.poll(texts, { timeout: 60_000 }).toEqual(["segunda nota", "primera nota"]);

    // Another device adds an item; with no channel, a poll (every 30 s once the channel's join has
    // timed out, 10 s after it was asked) brings it. Two periods of leeway: timers run late on a busy machine.
    await ctx.platform.admin.insertRows("kelmot_items", [{ ...owner, kind: "note", content: "desde el teléfono", created_at: "2026-01-03T10:00:00Z" }]);
    await expect.poll(texts, { timeout: 75_000, interval: 1_000 }).toEqual(["desde el teléfono", "segunda nota", "primera nota"]);

    // Delete "primera nota": the question names it, «No» keeps it, «Sí, eliminar» removes the row.
    const row = page.locator(".kelmot-item", { hasText: "primera nota" });
    await row.getByLabel("Eliminar este item").check();
    const question = page.getByRole("dialog");
    expect(await question.locator("h3").textContent()).toBe("¿Eliminar esta nota?");
    expect(await question.locator(".kelmot-confirm-item").textContent()).toBe("primera nota");
    await question.getByRole("button", { name: "No", exact: true }).click();
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
    expect(await texts()).toContain("primera nota");
    await row.getByLabel("Eliminar este item").check();
    await page.getByRole("dialog").getByRole("button", { name: "Sí, eliminar" }).click();
    await expect.poll(texts, { timeout: 30_000 }).toEqual(["desde el teléfono", "segunda nota"]);
    const stored = await ctx.platform.admin.readRows("kelmot_items");
    expect(stored.filter((r) => r.user_id === bea.userId).map((r) => r.content).sort()).toEqual(["desde el teléfono", "segunda nota"]);

    // The chat: both messages are rows of this account, the question first.
    await page.getByLabel("Pregunta sobre tus notas").fill("¿Cuántas notas tengo?");
    await page.getByRole("button", { name: "Preguntar" }).click();
    await page.locator(".kelmot-bubble-assistant").last().getByText("Tenés dos notas.").waitFor({ timeout: 30_000 });
    const chat = async () =>
      (await ctx.platform.admin.readRows("notes_chat_messages"))
        .filter((r) => r.teacher_id === bea.userId)
        .sort((a, b) => String(a.created_at).localeCompare(String(b.created_at)))
        .map((r) => [r.role, r.content, r.institution_id]);
    await expect.poll(chat, { timeout: 30_000 }).toEqual([
      ["user", "¿Cuántas notas tengo?", bea.institutionId],
      ["assistant", "Tenés dos notas.", bea.institutionId],
    ]);
  } finally {
    await app.context.close();
    fake.cleanup();
    await ctx.platform.admin.clearFaults();
  }
}, 180_000);
