// The account against the real local platform service (a private PostgreSQL per file).
import { describe, expect, it, vi } from "vitest";
import { FakeNative, openApp, type AppPage } from "./harness";
import { usePlatformHarness } from "./platformHarness";

// Each test signs in for real (password hashing, several round trips) on a shared machine.
vi.setConfig({ testTimeout: 90_000 });

const ctx = usePlatformHarness();

const LATER = { tarvo_editor_carpeta_elegida: "despues" };
// The page loads from the test server, but the webview reports offline while the flag is set.
const OFFLINE_WHILE_FLAGGED = `
  if (sessionStorage.getItem("__offline")) Object.defineProperty(Navigator.prototype, "onLine", { get: () => false });`;

async function withApp(
  body: (app: AppPage, fake: FakeNative) => Promise<void>,
  o: { storage?: Record<string, string>; initScript?: string; prepare?(fake: FakeNative): void } = {},
) {
  const fake = new FakeNative();
  fake.platform = { url: ctx.platform.url, key: ctx.platform.anonKey, files: ctx.platform.url };
  o.prepare?.(fake);
  const app = await openApp(ctx.h.browser, ctx.h.origin, fake, {
    storage: { ...LATER, ...o.storage },
    initScript: OFFLINE_WHILE_FLAGGED + (o.initScript ?? ""),
  });
  // Sign-ins hash passwords and wait on the service: give waits room on a loaded machine.
  app.page.setDefaultTimeout(60_000);
  try {
    await body(app, fake);
  } finally {
    await app.context.close();
    fake.cleanup();
  }
}

const stored = (app: AppPage, key: string) => app.page.evaluate((k) => localStorage.getItem(k), key);
const allStorage = (app: AppPage) => app.page.evaluate(() => JSON.stringify({ ...localStorage }));

async function signInThroughDialog(app: AppPage, email: string, password: string) {
  await app.page.locator(".tb-signin").click();
  await app.page.locator(".login-modal").waitFor();
  await app.page.fill('input[autocomplete="username"]', email);
  await app.page.fill('input[autocomplete="current-password"]', password);
  await app.page.keyboard.press("Enter");
}

const tokenCalls = async () => (await ctx.platform.admin.requests()).filter((r) => r.path.startsWith("/auth/v1/token"));

describe("signing in", () => {
  it("through the dialog shows the account; the profile is cached without tokens and the tokens stay out of local storage", async () => {
    const ana = await ctx.platform.admin.seedUser({ name: "Ana Pérez", institutionName: "Escuela Norte" });
    await withApp(async (app, fake) => {
      await signInThroughDialog(app, ana.email, ana.password);
      await expect.poll(() => app.page.locator(".tb-user").textContent()).toBe("AAna Pérez");
      expect(await app.page.locator(".login-modal").count()).toBe(0);
      await app.page.locator(".tb-user").click();
      expect(await app.page.locator(".tb-account-who").textContent()).toBe(`${ana.email} · Escuela Norte`);

      const cached = JSON.parse((await stored(app, "tarvo_editor_session"))!);
      expect(cached).toMatchObject({ teacherId: ana.userId, institutionId: ana.institutionId, institutionName: "Escuela Norte", authId: ana.authId });
      const secret = JSON.parse(fake.secrets.get("qz_auth_session")!);
      expect(secret.refresh_token).toBeTruthy();
      const everything = await allStorage(app);
      expect(everything).not.toContain(secret.refresh_token);
      expect(everything).not.toContain(secret.access_token);
      expect(app.errors).toEqual([]);
    });
  });

  it.each([
    ["a wrong password", (e: string) => [e, "otra-clave"], "Correo o contraseña incorrectos."],
    // The page's own answer, not the browser's English hint about a missing "@".
    ["an address without an at sign", () => ["ana.perez", "otra-clave"], "Correo o contraseña incorrectos."],
    ["a user without a profile row", null, "Tu cuenta no tiene un perfil de Tarvo configurado."],
  ])("%s is answered in the dialog and leaves the account signed out", async (_n, creds, message) => {
    const u = await ctx.platform.admin.seedUser(creds ? {} : { profile: false });
    const [email, password] = creds ? creds(u.email) : [u.email, u.password];
    await withApp(async (app) => {
      await signInThroughDialog(app, email, password);
      await expect.poll(() => app.page.locator(".login-error").textContent()).toBe(message);
      expect(await app.page.locator(".tb-signin").count()).toBe(1);
      expect(await stored(app, "tarvo_editor_session")).toBeNull();
    });
  });

  it("blank fields ask for both and call nothing; a password is sent as typed, blanks included", async () => {
    const u = await ctx.platform.admin.seedUser({ password: "  clave con blancos  " });
    await withApp(async (app) => {
      await ctx.platform.admin.clearRequests();
      await signInThroughDialog(app, "   ", "x");
      await expect.poll(() => app.page.locator(".login-error").textContent()).toBe("Completá correo y contraseña.");
      await app.page.fill('input[autocomplete="username"]', u.email);
      await app.page.fill('input[autocomplete="current-password"]', "   ");
      await app.page.keyboard.press("Enter");
      expect(await app.page.locator(".login-error").textContent()).toBe("Completá correo y contraseña.");
      expect(await tokenCalls()).toEqual([]);

      // The eye shows the password and is skipped by Tab.
      expect(await app.page.locator(".pw-toggle").getAttribute("tabindex")).toBe("-1");
      await app.page.fill('input[autocomplete="current-password"]', u.password);
      await app.page.locator(".pw-toggle").click();
      expect(await app.page.locator(".pw-toggle").textContent()).toBe("🙈");
      expect(await app.page.locator('input[autocomplete="current-password"]').getAttribute("type")).toBe("text");
      await app.page.locator(".login-form .btn-primary").click();
      await app.page.locator(".tb-user").waitFor();
    });
  });

  it("with two profile rows the earliest one is the account", async () => {
    const u = await ctx.platform.admin.seedUser({ name: "Segunda", createdAt: "2024-03-02T00:00:00Z" });
    await ctx.platform.admin.addProfile({ authId: u.authId, institutionId: u.institutionId, name: "Primera", createdAt: "2024-03-01T00:00:00Z" });
    await withApp(async (app) => {
      await signInThroughDialog(app, u.email, u.password);
      await expect.poll(() => app.page.locator(".tb-user").textContent()).toBe("PPrimera");
    });
  });

  it("offline answers at once without asking the service", async () => {
    const u = await ctx.platform.admin.seedUser();
    await withApp(async (app) => {
      // Offline only once the page has all its code: going offline earlier also stops the
      // page's own lazily loaded parts, which a real offline start has on disk.
      await app.page.locator(".tb-signin").waitFor();
      await app.page.waitForLoadState("networkidle");
      await ctx.platform.admin.clearRequests();
      await app.context.setOffline(true);
      await signInThroughDialog(app, u.email, u.password);
      await expect.poll(() => app.page.locator(".login-error").textContent()).toBe("Sin conexión a internet.");
      expect(await ctx.platform.admin.requests()).toEqual([]);
    });
  });
});

describe("restore and sign-out", () => {
  it("restores at start, also offline from the cache, and signs out", async () => {
    const ana = await ctx.platform.admin.seedUser({ name: "Ana" });
    await withApp(async (app, fake) => {
      await signInThroughDialog(app, ana.email, ana.password);
      await app.page.locator(".tb-user").waitFor();

      // A restart: the account shows, and the restore asks the service for the profile again.
      await ctx.platform.admin.clearRequests();
      await app.page.reload();
      await app.page.locator(".tb-user").waitFor();
      await expect.poll(async () => (await ctx.platform.admin.requests()).some((r) => r.path === "/rest/v1/qz_users" && r.sub === ana.authId)).toBe(true);
      expect(await app.page.locator(".tb-user").textContent()).toBe("AAna");

      // Offline: the cached profile, no call.
      await app.page.evaluate(() => sessionStorage.setItem("__offline", "1"));
      await ctx.platform.admin.clearRequests();
      await app.page.reload();
      await app.page.locator(".tb-user").waitFor();
      await app.page.waitForTimeout(300);
      expect(await app.page.locator(".tb-user").textContent()).toBe("AAna");
      expect(await ctx.platform.admin.requests()).toEqual([]);
      await app.page.evaluate(() => sessionStorage.removeItem("__offline"));
      await app.page.reload();
      await app.page.locator(".tb-user").waitFor();

      // Sign-out: the account and its stored sign-in are gone, here and after a restart.
      await app.page.locator(".tb-user").click();
      await app.page.getByRole("menuitem", { name: "Cerrar sesión de Tarvo" }).click();
      await app.page.locator(".tb-signin").waitFor();
      await expect.poll(() => fake.secrets.has("qz_auth_session")).toBe(false);
      await expect.poll(() => stored(app, "tarvo_editor_session")).toBeNull();
      await app.page.reload();
      await app.page.locator(".tb-signin").waitFor();
      await app.page.waitForTimeout(300);
      expect(await app.page.locator(".tb-user").count()).toBe(0);
    });
  });

  it("a profile query that keeps failing shows the account as signed out for this start; the stored sign-in stays", async () => {
    const ana = await ctx.platform.admin.seedUser({ name: "Ana" });
    await withApp(async (app, fake) => {
      await signInThroughDialog(app, ana.email, ana.password);
      await app.page.locator(".tb-user").waitFor();
      await ctx.platform.admin.clearRequests();
      await ctx.platform.admin.addFault({ method: "GET", path: "/rest/v1/qz_users", times: 4, status: 503 });
      await app.page.reload();
      // The cache shows first; four failed attempts (0.5 + 1 + 2 s apart) leave it signed out.
      await app.page.locator(".tb-user").waitFor();
      await app.page.locator(".tb-signin").waitFor({ timeout: 10_000 });
      const profileCalls = (await ctx.platform.admin.requests()).filter((r) => r.path === "/rest/v1/qz_users");
      expect(profileCalls.map((r) => r.status)).toEqual([503, 503, 503, 503]);
      expect(fake.secrets.has("qz_auth_session")).toBe(true);
      expect(await stored(app, "tarvo_editor_session")).not.toBeNull();
      await ctx.platform.admin.clearFaults();
    });
  });

  it("a sign-in that an earlier version kept in local storage moves to the secret store and is restored", async () => {
    const ana = await ctx.platform.admin.seedUser({ name: "Ana" });
    const s = await ctx.platform.admin.signInElsewhere(ana.authId);
    const legacy = JSON.stringify({ ...s, token_type: "bearer", expires_in: 3600 });
    await withApp(
      async (app, fake) => {
        await app.page.locator(".tb-user").waitFor();
        await expect.poll(() => fake.secrets.get("qz_auth_session") !== undefined).toBe(true);
        expect(await stored(app, "qz_auth_session")).toBeNull();
        expect(await allStorage(app)).not.toContain(s.refresh_token);
      },
      { storage: { qz_auth_session: legacy } },
    );
  });
});

describe("first frame", () => {
  it("the top bar shows the cached account in the first frame that shows it", async () => {
    const profile = { teacherId: "u-1", institutionId: "i-1", institutionName: "Escuela", name: "Beto", email: "b@x.y", role: "teacher", photo: null, authId: "a-1" };
    // What the top bar showed in the first frame after it entered the page.
    const initScript = `
      new MutationObserver((_, obs) => {
        const bar = document.querySelector(".topbar");
        if (!bar) return;
        obs.disconnect();
        requestAnimationFrame(() => { window.__firstFrame = bar.querySelector(".tb-user")?.textContent ?? "signed out"; });
      }).observe(document, { childList: true, subtree: true });`;
    await withApp(
      async (app) => {
        await expect.poll(() => app.page.evaluate(() => (window as unknown as { __firstFrame?: string }).__firstFrame)).toBe("BBeto");
      },
      {
        storage: { tarvo_editor_session: JSON.stringify(profile) },
        initScript,
        // The restore is still on its way (the secret store answers late), as at a start where
        // the service is slow: the top bar draws what the cache holds.
        prepare: (fake) => fake.override("plugin:secretos|leer", () => new Promise((r) => setTimeout(() => r(null), 5_000))),
      },
    );
  });
});
