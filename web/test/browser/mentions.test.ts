// "@" mentions in the editor: the people of the signed-in user's institution, read from the
// local platform service with the settings the native side hands over.
import { describe, expect, it, vi } from "vitest";
import { FakeNative, openApp } from "./harness";
import { usePlatformHarness } from "./platformHarness";

vi.setConfig({ testTimeout: 120_000 });

const ctx = usePlatformHarness();

const TABS = JSON.stringify({
  vaultPath: null,
  sidebarOpen: false,
  activeTabId: "t1",
  tabs: [{ id: "t1", path: null, title: "Sin título", content: "", dirty: false, indentLevels: [], indentModelVersion: 3 }],
  layoutsByPath: {},
});

describe("mentions", () => {
  it("offer the enabled people of the user's own institution by name or e-mail, and insert the name", async () => {
    const ana = await ctx.platform.admin.seedUser({ name: "Ana Pérez", institutionName: "Escuela Sur", role: "teacher" });
    const inst = ana.institutionId!;
    await ctx.platform.admin.seedUser({ name: "Mariana Solís", institutionId: inst, role: "director" });
    await ctx.platform.admin.seedUser({ name: "Beto Rojas", email: "ana.beto@escuela.cr", institutionId: inst });
    await ctx.platform.admin.seedUser({ name: "Anabel Quesada", institutionId: inst, enabled: false });
    await ctx.platform.admin.seedUser({ name: "Anastasia Mora", institutionName: "Otra Escuela" });

    const fake = new FakeNative();
    fake.platform = { url: ctx.platform.url, key: ctx.platform.anonKey, files: ctx.platform.url };
    const app = await openApp(ctx.h.browser, ctx.h.origin, fake, { storage: { tarvo_editor_carpeta_elegida: "despues", tarvo_editor_tabs: TABS } });
    app.page.setDefaultTimeout(60_000);
    try {
      const options = () => app.page.locator(".cm-tooltip-autocomplete li").evaluateAll((li) => li.map((l) => l.textContent));
      await app.page.locator(".cm-content").waitFor();
      // Signed out: no institution, nothing offered.
      await app.page.locator(".cm-content").click();
      await app.page.keyboard.type("@an");
      await app.page.waitForTimeout(800);
      expect(await app.page.locator(".cm-tooltip-autocomplete").count()).toBe(0);
      await app.page.keyboard.press("Control+a");
      await app.page.keyboard.press("Backspace");

      await app.page.locator(".tb-signin").click();
      await app.page.fill('input[autocomplete="username"]', ana.email);
      await app.page.fill('input[autocomplete="current-password"]', ana.password);
      await app.page.keyboard.press("Enter");
      await expect.poll(() => app.page.locator(".tb-user").textContent(), { timeout: 60_000 }).toContain("Ana Pérez");

      await app.page.locator(".cm-content").click();
      await app.page.keyboard.type("Hola @ana");
      await expect.poll(options, { timeout: 30_000 }).toEqual(["@Ana Pérezteacher", "@Mariana Solísdirector", "@Beto Rojasoperational"]);
      // The completion list takes keys only a moment after it shows (CodeMirror's interaction delay).
      await app.page.waitForTimeout(300);
      await app.page.keyboard.press("ArrowDown");
      await expect.poll(() => app.page.locator(".cm-tooltip-autocomplete li[aria-selected]").textContent()).toBe("@Mariana Solísdirector");
      await app.page.keyboard.press("Enter");
      await expect.poll(() => app.page.locator(".cm-content").textContent()).toBe("Hola @Mariana Solís ");
      // The query went to the people table, filtered by the institution.
      const calls = (await ctx.platform.admin.requests()).filter((r) => r.path === "/rest/v1/qz_users" && r.query.includes("enabled"));
      expect(calls.length).toBe(1);
      expect(decodeURIComponent(calls[0].query)).toContain(`institution_id=eq.${inst}`);
    } finally {
      await app.context.close();
      fake.cleanup();
    }
  });
});
