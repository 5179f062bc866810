// @vitest-environment node
// The files adapter against the real local platform (its files service and tables on a private
// PostgreSQL), signed in through the real database client, with the service's fault rules.
import { createClient } from "@supabase/supabase-js";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startPlatform, type Platform } from "../../../platform/testing/instance.mjs";
import type { SessionProfile } from "../account/profile";
import { sha256Hex } from "./disk";
import { serviceAccount, type ServiceAccount } from "./serviceCloud.testing";

let p: Platform;
const signal = new AbortController().signal;
const text = (s: string) => new TextEncoder().encode(s);

beforeAll(async () => {
  p = await startPlatform({ accessTtlSeconds: 600 });
}, 120_000);
afterAll(() => p?.stop());
afterEach(async () => {
  await p.admin.clearFaults();
  await p.admin.setFilesMode({ folderDelete: "cascade", wrapAnswers: false, weakEtag: false });
});

const account = () => serviceAccount(p);

async function folderRows(a: ServiceAccount): Promise<{ id: string; name: string; parent_id: string | null }[]> {
  const { data } = await (a.db as unknown as ReturnType<typeof createClient>).from("qz_folders").select("id,name,parent_id");
  return data as { id: string; name: string; parent_id: string | null }[];
}

// A shared machine under load: each test makes an account and several requests.
describe("against the local files service", { timeout: 30_000 }, () => {
  it("two devices making the first root at once both land their notes under the one root", async () => {
    const a = await account();
    const [one, two] = [a.make(), a.make()];
    expect(await one.list(signal)).toEqual([]);
    expect(await two.list(signal)).toEqual([]);
    const ups = await Promise.all([one.upload("Uno.md", text("uno"), 0, signal), two.upload("Dos.md", text("dos"), 0, signal)]);
    expect(ups.map((u) => u.path)).toEqual(["Uno.md", "Dos.md"]);
    expect((await folderRows(a)).filter((f) => f.parent_id === null).map((f) => f.name)).toEqual(["Tarvo-Kelmot"]);
    expect((await a.make().list(signal)).map((e) => e.path).sort()).toEqual(["Dos.md", "Uno.md"]);
  });

  it("with no root lists nothing; the first upload makes the root, renames it, and the file comes back whole", async () => {
    const a = await account();
    const r = a.make();
    expect(await r.list(signal)).toEqual([]);
    const up = await r.upload("Sub/Nota.md", text("hola"), 0, signal);
    expect(up).toMatchObject({ path: "Sub/Nota.md", kind: "file", version: expect.stringMatching(/^[0-9a-f]{64}$/) });
    const roots = (await folderRows(a)).filter((f) => f.parent_id === null);
    expect(roots.map((f) => f.name)).toEqual(["Tarvo-Kelmot"]);

    const listed = await a.make().list(signal);
    expect(listed.map((e) => [e.path, e.kind])).toEqual([
      ["Sub", "folder"],
      ["Sub/Nota.md", "file"],
    ]);
    const again = listed[1];
    expect(again).toMatchObject({ id: up.id, mtime: up.mtime, version: up.version });
    expect(new TextDecoder().decode(await r.download(again, signal))).toBe("hola");

    // Another device's edit between the listing and the replace: the service answers conflicto
    // and keeps that device's text, which the answer's version names.
    await p.admin.addFault({ method: "PUT", path: "/workspace/archivos", action: "edit", body: { text: "de otro equipo" } });
    const replaced = await r.replace(again, text("mía"), 0, signal);
    expect(replaced).toMatchObject({ id: up.id, conflict: true, version: await sha256Hex(text("de otro equipo")) });
    expect(new TextDecoder().decode(await r.download(replaced, signal))).toBe("de otro equipo");
    const moved = await r.move(replaced, "Otra/Nota.md", signal);
    expect(moved).toMatchObject({ path: "Otra/Nota.md", version: replaced.version });
    expect((await a.make().list(signal)).map((e) => e.path).sort()).toEqual(["Otra", "Otra/Nota.md", "Sub"]);
  });

  it("keeps a note's name whole when it has quotes, accents or a percent sign", async () => {
    const a = await account();
    const r = a.make();
    await r.list(signal);
    const names = ['Dijo "hola".md', "Año ñandú.md", "100% listo.md"];
    for (const name of names) expect((await r.upload("Citas/" + name, text(name), 0, signal)).path).toBe("Citas/" + name);
    const listed = await a.make().list(signal);
    expect(listed.filter((e) => e.kind === "file").map((e) => e.path).sort()).toEqual(names.map((n) => "Citas/" + n).sort());
  });

  it("sends no note whose name already holds %22, %0D or %0A: the form would give the service another name", async () => {
    const a = await account();
    const r = a.make();
    await r.upload("Citas/N.md", text("n"), 0, signal);
    await p.admin.clearRequests();
    for (const name of ["Informe 100%22.md", "x%0a.md", "y%0D.md"]) {
      await expect(r.upload("Citas/" + name, text(name), 0, signal)).rejects.toMatchObject({ code: "contract" });
    }
    expect((await p.admin.requests()).filter((q) => q.method === "POST")).toEqual([]);
    expect((await a.make().list(signal)).map((e) => e.path).sort()).toEqual(["Citas", "Citas/N.md"]);
  });

  it("two concurrent creations of one folder send one request", async () => {
    const a = await account();
    const r = a.make();
    await r.upload("N.md", text("n"), 0, signal);
    await p.admin.clearRequests();
    const [x, y] = await Promise.all([r.mkdir("Dos", signal), r.mkdir("Dos", signal)]);
    expect(x.id).toBe(y.id);
    const posts = (await p.admin.requests()).filter((q) => q.method === "POST" && q.path === "/workspace/archivos/carpetas");
    expect(posts).toHaveLength(1);
  });

  it("reports a cloud file it cannot carry once, and then refuses to move its folder", async () => {
    const a = await account();
    const ignored: string[] = [];
    const r = a.make({ onIgnored: (x) => ignored.push(x) });
    const folder = await r.mkdir("Carpeta", signal);
    await p.admin.insertRows("qz_files", [
      {
        name: "mal:nombre.md",
        folder_id: folder.id,
        created_by: a.user.userId,
        institution_id: a.user.institutionId,
        category: "personal",
        sha256: "0".repeat(64),
      },
    ]);
    await r.list(signal);
    await r.list(signal);
    expect(ignored).toEqual(["mal:nombre.md"]);
    expect(r.holdsForeign("Carpeta")).toBe(true);
    await expect(r.move(folder, "Movida", signal)).rejects.toMatchObject({ code: "foreign" });
  });

  it("pages the tables by 250 rows: exactly 250 files take a second, empty page, 251 a second page of one", async () => {
    const a = await account();
    const r = a.make();
    const first = await r.upload("N000.md", text("n"), 0, signal);
    const root = (await folderRows(a)).find((f) => f.parent_id === null)!;
    const rows = (from: number, to: number) =>
      Array.from({ length: to - from }, (_, i) => ({
        name: `N${String(from + i).padStart(3, "0")}.md`,
        folder_id: root.id,
        created_by: a.user.userId,
        institution_id: a.user.institutionId,
        category: "personal",
        sha256: first.version,
      }));
    const fileReads = async () =>
      (await p.admin.requests()).filter((q) => q.method === "GET" && q.path === "/rest/v1/qz_files").map((q) => q.status as number);
    let have = 1;
    for (const total of [250, 251]) {
      await p.admin.insertRows("qz_files", rows(have, total));
      have = total;
      await p.admin.clearRequests();
      const listed = await a.make().list(signal);
      expect(listed.filter((e) => e.kind === "file").map((e) => e.path).sort()).toEqual(
        Array.from({ length: total }, (_, i) => `N${String(i).padStart(3, "0")}.md`),
      );
      // 250 rows, then a page of 0 (or 1): the read stops at the first short page.
      expect(await fileReads()).toEqual([200, 200]);
    }
  });

  // Each fault rule of the service, and the failure the adapter turns it into.
  it.each([
    ["no space (507)", { action: "status", status: 507 }, "upload", { code: "http", status: 507 }],
    ["a dropped connection", { action: "drop" }, "download", { name: "TypeError" }],
    ["a redirect", { action: "redirect", body: { location: "/health" } }, "download", { name: "TypeError" }],
    ["a wrong ETag", { action: "headers", body: { ETag: '"' + "0".repeat(64) + '"' } }, "download", { code: "contract" }],
    ["no update time", { action: "headers", body: { "X-Updated-At": null } }, "download", { code: "contract" }],
    ["a truncated body", { action: "truncate" }, "download", {}],
    ["a corrupted body", { action: "corrupt" }, "download", { code: "contract" }],
  ] as const)("%s", async (_name, rule, op, failure) => {
    const a = await account();
    const r = a.make();
    const entry = await r.upload("F.md", text("contenido de prueba"), 0, signal);
    await p.admin.addFault({ path: op === "upload" ? "/workspace/archivos" : `/workspace/archivos/${entry.id}/contenido`, ...rule });
    const run = op === "upload" ? r.upload("G.md", text("g"), 0, signal) : r.download(entry, signal);
    await expect(run).rejects.toMatchObject(failure);
  });

  it("takes wrapped answers and a weak ETag; a folder delete the service refuses is a 409 failure", async () => {
    const a = await account();
    await p.admin.setFilesMode({ wrapAnswers: true, weakEtag: true, folderDelete: "refuse" });
    const r = a.make();
    const e = await r.upload("Llena/N.md", text("n"), 0, signal);
    expect(new TextDecoder().decode(await r.download(e, signal))).toBe("n");
    const folder = (await r.list(signal)).find((x) => x.path === "Llena")!;
    await expect(r.remove(folder, signal)).rejects.toMatchObject({ code: "http", status: 409 });
  });

  it("stops with 'session' when the signed-in profile changes between two steps", async () => {
    const a = await account();
    let current: SessionProfile | null = a.profile;
    const r = a.make({ getTarvoSession: () => current });
    await r.list(signal);
    current = { ...a.profile, teacherId: "otro" };
    await p.admin.clearRequests();
    await expect(r.upload("N.md", text("n"), 0, signal)).rejects.toMatchObject({ code: "session" });
    expect(await p.admin.requests()).toEqual([]);
  });
});
