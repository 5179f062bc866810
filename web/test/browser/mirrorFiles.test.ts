// The files adapter in Chromium against the local files service on another origin: the
// service's CORS lets the page send its headers and read the download's checked headers.
import { describe, expect, it } from "vitest";
import { usePlatformHarness } from "./platformHarness";

type Files = typeof import("./pages/mirrorFiles").files;
const ctx = usePlatformHarness();

describe("the cloud files service from the page", () => {
  it("uploads, lists and downloads through the adapter, and the page reads the four download headers", { timeout: 120_000 }, async () => {
    const user = await ctx.platform.admin.seedUser({ name: "Ana" });
    const context = await ctx.h.browser.newContext();
    const page = await context.newPage();
    page.setDefaultTimeout(60_000);
    try {
      await page.goto(`${ctx.h.origin}/test/browser/pages/mirrorFiles.html`);
      await page.getByText("listo").waitFor();
      expect(new URL(page.url()).origin).not.toBe(new URL(ctx.platform.url).origin);
      const got = await page.evaluate(
        async ({ url, key, user }) => {
          const { createClient, createTarvoFilesRemote, DEFAULT_TARVO_FILES_CONFIG } = (window as unknown as { files: Files }).files;
          const db = createClient(url, key, { auth: { persistSession: false, autoRefreshToken: false } });
          const { data, error } = await db.auth.signInWithPassword({ email: user.email, password: user.password });
          if (error) throw error;
          const profile = {
            teacherId: user.userId!,
            institutionId: user.institutionId!,
            institutionName: "",
            name: "Ana",
            email: user.email,
            role: "operational" as const,
            photo: null,
            authId: user.authId,
          };
          const remote = createTarvoFilesRemote(profile, { ...DEFAULT_TARVO_FILES_CONFIG, baseUrl: url }, {
            getTarvoSession: () => profile,
            getDatabaseClient: async () => db as never,
          });
          const signal = new AbortController().signal;
          const up = await remote.upload("Sub/Nota.md", new TextEncoder().encode("hola desde la página"), 0, signal);
          // The page's form writes a double quote in a file name as %22; the name stays whole.
          const quoted = await remote.upload('Sub/Dijo "hola".md', new TextEncoder().encode("cita"), 0, signal);
          const listed = await remote.list(signal);
          const entry = listed.find((e) => e.path === "Sub/Nota.md")!;
          const text = new TextDecoder().decode(await remote.download(entry, signal));
          const res = await fetch(`${url}/workspace/archivos/${encodeURIComponent(up.id)}/contenido`, {
            headers: { Authorization: `Bearer ${data.session!.access_token}`, "x-tarvo-institution-id": user.institutionId! },
          });
          await res.arrayBuffer();
          const headers = Object.fromEntries(
            ["X-Content-SHA256", "ETag", "X-Updated-At", "Content-Length"].map((h) => [h, res.headers.get(h)]),
          );
          return { version: up.version, mtime: up.mtime, paths: listed.map((e) => e.path), text, headers, quoted: quoted.path };
        },
        { url: ctx.platform.url, key: ctx.platform.anonKey, user },
      );
      expect(got.quoted).toBe('Sub/Dijo "hola".md');
      expect([...got.paths].sort()).toEqual(["Sub", 'Sub/Dijo "hola".md', "Sub/Nota.md"].sort());
      expect(got.text).toBe("hola desde la página");
      expect(got.headers).toEqual({
        "X-Content-SHA256": got.version,
        ETag: `"${got.version}"`,
        "X-Updated-At": expect.any(String),
        "Content-Length": String(new TextEncoder().encode("hola desde la página").length),
      });
      expect(Date.parse(got.headers["X-Updated-At"]!)).toBe(got.mtime);
    } finally {
      await context.close();
    }
  });
});
