// The AI connection panel in the built page with the fake native side: every text of the
// sign-in with a code, the chat's open and close, and a plain browser's answers.
import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { FakeNative, openApp, startHarness } from "./harness";

vi.setConfig({ testTimeout: 60_000 });

let h: Awaited<ReturnType<typeof startHarness>>;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const PAGE = "test/browser/pages/panels.html";
const storage = { tarvo_editor_carpeta_elegida: "despues" };

it("signs claude in with a code: a rejected code, a new one, then connected", async () => {
  const fake = new FakeNative();
  let signedIn = false;
  const states = [
    { active: true, provider: "claude", needsCode: true, loginUrl: "https://claude.example/oauth", codeRejected: false },
    { active: true, provider: "claude", needsCode: true, loginUrl: "https://claude.example/oauth", codeRejected: true },
  ];
  let started = false;
  fake.override("editor_ai_status", (a) => ({
    provider: a.provider,
    installed: a.provider === "claude",
    authenticated: signedIn,
    version: a.provider === "claude" ? "2.1.0 (Claude Code)" : "",
    message: a.provider !== "claude" ? "No está instalado" : signedIn ? "Conectado en esta computadora" : "Falta conectar la cuenta",
  }));
  fake.override("editor_ai_login_start", () => ((started = true), null));
  fake.override("editor_ai_login_state", () =>
    !started ? { active: false, provider: "", needsCode: false, loginUrl: "", codeRejected: false } : states[0],
  );
  fake.override("editor_ai_login_code", (a) => {
    if (a.code === "MALO-1") states[0] = states[1];
    else {
      signedIn = true;
      started = false;
    }
    return null;
  });
  const app = await openApp(h.browser, h.origin, fake, { path: PAGE, storage });
  const page = app.page;
  try {
    const trigger = page.getByRole("button", { name: "Configurar IA local" });
    await trigger.click();
    const panel = page.getByRole("dialog", { name: "IA local" });
    await panel.getByText("Elegí el motor de esta computadora").waitFor();
    await panel.getByText("No está instalado").waitFor();
    expect(await panel.locator(".ai-help").textContent()).toBe("Primero instalá ChatGPT en esta computadora.");
    expect(await panel.getByRole("radio").allTextContents()).toEqual(["CChatGPTOpenAI", "CClaudeAnthropic"]);

    await panel.getByRole("radio", { name: /Claude/ }).click();
    await panel.getByText("Falta conectar la cuenta").waitFor();
    expect(await panel.getByText("2.1.0 (Claude Code)").count()).toBe(1);
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("tarvo_editor_ai")))!).provider).toBe("claude");
    expect(await panel.getByRole("combobox").locator("option").allTextContents()).toEqual(["Predeterminado de Claude", "Elegir otro modelo"]);

    await panel.getByRole("button", { name: "Conectar Claude" }).click();
    await panel.getByText("Terminá la conexión en el navegador.").waitFor();
    expect(await panel.getByRole("button", { name: /^Conectar/ }).count()).toBe(0);
    await panel.getByRole("button", { name: "Volver a abrir la página" }).click();
    await expect.poll(() => fake.callsOf("editor_ai_open_login_url").at(-1)?.args).toEqual({ url: "https://claude.example/oauth" });

    const code = panel.getByLabel("Código de conexión");
    expect(await code.getAttribute("placeholder")).toBe("Pegá aquí el código");
    const send = panel.getByRole("button", { name: "Enviar" });
    expect(await send.isDisabled()).toBe(true);
    await code.fill("   ");
    expect(await send.isDisabled()).toBe(true);
    await code.fill(" MALO-1 ");
    await code.press("Enter");
    await panel.getByText("Ese código no funcionó. Copiá el nuevo código completo.").waitFor();
    expect(await code.inputValue()).toBe("");
    await code.fill("BUENO-2");
    await send.click();
    // The next poll finds the sign-in over: the status is checked again.
    await panel.getByText("Conectado en esta computadora").waitFor({ timeout: 10_000 });
    expect(await panel.getByText("Terminá la conexión en el navegador.").count()).toBe(0);
    expect(await trigger.getAttribute("class")).toContain("connected");
    expect(fake.callsOf("editor_ai_login_code").map((c) => c.args)).toEqual([{ code: "MALO-1" }, { code: "BUENO-2" }]);

    // A custom model, typed; the field's placeholder belongs to the provider.
    await panel.getByRole("combobox").selectOption("custom");
    const name = panel.getByRole("textbox", { name: "Nombre del modelo" });
    expect(await name.getAttribute("placeholder")).toBe("Ejemplo: claude-sonnet");
    await name.fill("claude-opus");
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("tarvo_editor_ai")))!).models.claude).toEqual({ mode: "custom", name: "claude-opus" });

    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
  } finally {
    await app.context.close();
    fake.cleanup();
  }
});

it("the chat opens it on its provider and closes it once the chat is ready; a press outside closes it", async () => {
  const fake = new FakeNative();
  fake.override("editor_ai_status", (a) => ({ provider: a.provider, installed: true, authenticated: true, version: "", message: "Conectado en esta computadora" }));
  fake.override("editor_ai_login_state", () => ({ active: false, provider: "", needsCode: false, loginUrl: "", codeRejected: false }));
  const app = await openApp(h.browser, h.origin, fake, { path: PAGE, storage });
  const page = app.page;
  try {
    await page.locator(".ai-trigger").waitFor();
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("editor-open-ai", { detail: "claude" })));
    const panel = page.getByRole("dialog", { name: "IA local" });
    await panel.getByRole("button", { name: "Conectar Claude con tu cuenta" }).waitFor();
    expect(await panel.getByRole("radio", { checked: true }).textContent()).toContain("Claude");
    const focused = page.evaluate(() => new Promise((r) => window.addEventListener("editor-kelmot-chat-focus", () => r(true), { once: true })));
    await page.evaluate(() => window.dispatchEvent(new Event("editor-ai-close")));
    await panel.waitFor({ state: "detached" });
    expect(await focused).toBe(true);

    // Opened by the user, the chat's close leaves it open; a press outside closes it.
    await page.getByRole("button", { name: "Configurar IA local" }).click();
    await panel.getByText("Conectado en esta computadora").waitFor();
    expect(await panel.getByRole("button", { name: /^Conectar/ }).count()).toBe(0);
    await page.evaluate(() => window.dispatchEvent(new Event("editor-ai-close")));
    await page.waitForTimeout(200);
    expect(await panel.count()).toBe(1);
    await page.mouse.click(600, 500);
    await panel.waitFor({ state: "detached" });
  } finally {
    await app.context.close();
    fake.cleanup();
  }
});

it("in a plain browser says it is for the desktop app and offers no sign-in", async () => {
  const fake = new FakeNative();
  const app = await openApp(h.browser, h.origin, fake, { path: PAGE, storage, plainBrowser: true });
  try {
    await app.page.getByRole("button", { name: "Configurar IA local" }).click();
    const panel = app.page.getByRole("dialog", { name: "IA local" });
    await panel.getByText("Disponible en la aplicación de escritorio").waitFor();
    expect(await panel.locator(".ai-help, .ai-connect").count()).toBe(0);
    expect(await panel.getByText("La elección y el nombre del modelo se guardan únicamente en esta computadora. Tarvo Kelmot no guarda claves.").count()).toBe(1);
  } finally {
    await app.context.close();
    fake.cleanup();
  }
});
