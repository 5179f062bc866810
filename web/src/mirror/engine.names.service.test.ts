// @vitest-environment node
// The mirror against the local platform with what users name and do by hand: a new note over a
// removal the mirror kept, folder names that are also names of every object's properties, names
// this disk cannot hold, entries that go while a pass walks the folder, and a files address that
// answers nothing.
import { promises as fsp } from "node:fs";
import { describe, expect, it } from "vitest";
import type { Platform } from "../../../platform/testing/instance.mjs";
import { agree, mirrorWorld, type MirrorWorld } from "./coreRows.testing";
import * as T from "./notices";
import { platformForFile, serviceAccount, serviceCloud, type ServiceAccount } from "./serviceCloud.testing";
import { faultyIo, nodeDiskIo, type IoRule } from "./testing";

let p: Platform;
platformForFile((started) => (p = started));

async function onService(opts: Parameters<typeof mirrorWorld>[2] = {}, files?: string): Promise<{ a: ServiceAccount; w: MirrorWorld }> {
  const a = await serviceAccount(p);
  const remote = files === undefined ? a.make() : a.make({}, files);
  const w = await mirrorWorld(serviceCloud(a, remote), { accountId: a.profile.teacherId, institutionId: a.profile.institutionId }, opts);
  return { a, w };
}

describe("a new note where a removal was kept", { timeout: 60_000 }, () => {
  it.each([
    ["made outside the app", false],
    ["made through the app", true],
  ])("%s: the kept text is backed up before the new one replaces it, and the notice says where", async (_n, viaApp) => {
    const { w } = await onService();
    await w.inStep({ "Sin título.md": "texto original importante", "b.md": "dos" });
    await w.local.del("Sin título.md");
    await w.settle();
    expect(w.notices).toContain(T.REMOVAL_KEPT);
    expect(await w.cloud.get("Sin título.md")).toBe("texto original importante");

    // The default name of a new note, with other text.
    await w.local.put("Sin título.md", "otro texto");
    if (viaApp) w.engine.changed("Sin título.md");
    await w.settle();
    await w.settle();
    expect(w.backups).toEqual(["cloud Sin título.md texto original importante"]);
    expect(w.notices.at(-1)).toBe(T.conflictKeptAt("/respaldo/Sin título.md"));
    expect(await agree(w, ["Sin título.md", "b.md"])).toEqual({ "Sin título.md": "otro texto", "b.md": "dos" });
    expect(w.state().queue).toEqual([]);
  });
  it.each([
    ["outside the app", false],
    ["through the app", true],
  ])("a folder removed outside the app and made again %s with a note of a kept name: that kept text too is backed up first", async (_n, viaApp) => {
    const { w } = await onService();
    await w.inStep({ "d/Sin título.md": "texto original importante", "d/b.md": "dos" });
    await w.local.del("d");
    await w.settle();
    expect(w.notices).toContain(T.REMOVAL_KEPT);
    await w.local.put("d/Sin título.md", "otro texto");
    if (viaApp) {
      w.engine.changed("d");
      w.engine.changed("d/Sin título.md");
    }
    await w.settle();
    await w.settle();
    expect(w.backups).toEqual(["cloud d/Sin título.md texto original importante"]);
    expect(w.notices).toContain(T.conflictKeptAt("/respaldo/d/Sin título.md"));
    expect(await agree(w, ["d/Sin título.md"])).toEqual({ "d/Sin título.md": "otro texto" });
    // What was not made again stays kept in the cloud.
    expect([await w.local.get("d/b.md"), await w.cloud.get("d/b.md")]).toEqual([undefined, "dos"]);
  });
});

describe("top-level folders named as properties every object has", { timeout: 60_000 }, () => {
  const cases = ["constructor", "toString", "__proto__"].flatMap((name) => [
    [name, "here"],
    [name, "on another device"],
  ]);
  it.each(cases)("«%s», made %s, stops nothing: every note crosses, and the record reads back", async (name, where) => {
    const { w } = await onService();
    if (where === "here") await w.local.put(`${name}/a.md`, "uno");
    else await w.cloud.put(`${name}/a.md`, "uno");
    await w.local.put("b.md", "dos");
    await w.start();
    // Notes made later still cross, both ways.
    await w.local.put("c.md", "tres");
    await w.cloud.put("d.md", "cuatro");
    await w.settle();
    expect(w.notices).toEqual([]);
    const all = [`${name}/a.md`, "b.md", "c.md", "d.md"];
    expect(await agree(w, all)).toEqual({ [`${name}/a.md`]: "uno", "b.md": "dos", "c.md": "tres", "d.md": "cuatro" });
    expect(Object.keys(w.state().records).sort()).toEqual([name, ...all].sort());

    // A new start reads the stored records back whole: nothing crosses again.
    w.engine.dispose();
    const again = w.makeEngine();
    w.remote.log.length = 0;
    again.setContext(w.ctx, true);
    await again.idle();
    expect(w.transfers()).toEqual([]);
    expect(Object.keys(again.currentState()!.records).sort()).toEqual([name, ...all].sort());
    again.dispose();
  });
});

describe("a local note with a name the mirror cannot carry", { timeout: 60_000 }, () => {
  it("stays here with its notice, and every other note crosses", async () => {
    const { w } = await onService();
    await w.local.put("a\u007f.md", "borrar");
    await w.local.put("b.md", "dos");
    await w.start();
    await w.cloud.put("c.md", "tres");
    await w.settle();
    expect(w.notices).toEqual([T.BAD_LOCAL_NAME]);
    expect(await agree(w, ["b.md", "c.md"])).toEqual({ "b.md": "dos", "c.md": "tres" });
    expect(await w.cloud.paths()).toEqual(["b.md", "c.md"]);
  });
});

describe("a cloud note whose name this disk cannot hold", { timeout: 60_000 }, () => {
  it("a name too long for any disk here is told once and never fetched; the other notes go on", async () => {
    const { a, w } = await onService();
    await w.inStep({ "a.md": "uno" });
    // Another device's note, kept before the service capped names: 400 bytes in one name.
    await w.cloud.put("otra.md", "texto de otro equipo");
    const rows = await p.admin.readRows("qz_files");
    const other = rows.find((r) => r.name === "otra.md" && r.created_by === a.profile.teacherId)!;
    const long = "ñ".repeat(200) + ".md";
    const [row] = await p.admin.insertRows("qz_files", [
      {
        name: long,
        folder_id: other.folder_id,
        created_by: other.created_by,
        institution_id: other.institution_id,
        category: "personal",
        sha256: other.sha256,
        size_bytes: other.size_bytes,
      },
    ]);
    await p.admin.clearRequests();
    for (let i = 0; i < 3; i++) await w.settle();
    expect(w.notices).toEqual([T.NAME_TOO_LONG]);
    const fetched = (await p.admin.requests()).filter((r) => r.method === "GET" && r.path.includes(row.id));
    expect(fetched).toEqual([]);
    expect(await agree(w, ["a.md", "otra.md"])).toEqual({ "a.md": "uno", "otra.md": "texto de otro equipo" });
    await w.local.put("b.md", "dos");
    await w.settle();
    expect(await w.cloud.get("b.md")).toBe("dos");
    expect(w.notices).toEqual([T.NAME_TOO_LONG]);
    expect(await w.cloud.get(long)).toBe("texto de otro equipo");
  });

  it("a name this disk refuses (a disk that holds shorter names) is fetched once, and again only when the note changes", async () => {
    const f = faultyIo(nodeDiskIo());
    const { w } = await onService({ io: f.io });
    await w.inStep({ "a.md": "uno" });
    f.rules.push({ op: "writeFile", path: "/corto-aqui.md", errno: "ENAMETOOLONG", times: 100 });
    f.rules.push({ op: "lstat", path: "/corto-aqui.md", errno: "ENAMETOOLONG", times: 100 });
    await w.cloud.put("corto-aqui.md", "uno");
    for (let i = 0; i < 3; i++) await w.settle();
    expect(w.transfers().filter((t) => t.includes("corto-aqui"))).toEqual(["download corto-aqui.md"]);
    expect(w.notices).toEqual([T.NAME_TOO_LONG]);
    await w.cloud.put("corto-aqui.md", "dos");
    for (let i = 0; i < 2; i++) await w.settle();
    expect(w.transfers().filter((t) => t.includes("corto-aqui"))).toEqual(["download corto-aqui.md", "download corto-aqui.md"]);
    expect(w.notices).toEqual([T.NAME_TOO_LONG, T.NAME_TOO_LONG]);
    await w.local.put("b.md", "dos");
    await w.settle();
    expect(await w.cloud.get("b.md")).toBe("dos");
  });
});

describe("an entry that goes while a pass walks the folder", { timeout: 60_000 }, () => {
  const RULES: [string, IoRule, string[]][] = [
    ["a new note, right before its bytes are read", { op: "readFile", path: "/b.md" }, ["a.md", "d", "d/c.md", "e.md"]],
    ["a new folder, right before it is listed", { op: "readDir", path: "/d" }, ["a.md", "b.md", "e.md"]],
  ];
  it.each(RULES)("%s: no notice, and the next pass copies what is there", async (_n, rule, cloud) => {
    const f = faultyIo(nodeDiskIo());
    const { w } = await onService({ io: f.io });
    await w.inStep({ "a.md": "uno" });
    await w.local.put("b.md", "dos");
    await w.local.put("d/c.md", "tres");
    await w.local.put("e.md", "cuatro");
    f.rules.push({ ...rule, before: (path) => fsp.rm(path, { recursive: true }) });
    await w.settle();
    expect(f.hits).toHaveLength(1);
    expect(w.notices).toEqual([]);
    expect(await w.cloud.paths()).toEqual(cloud);
    expect(w.state().queue).toEqual([]);
  });
});

describe("a files address that answers nothing", { timeout: 60_000 }, () => {
  it("the notice says that Tarvo's files cannot be reached, once, and the notes stay", async () => {
    // A closed port on this computer: the connection is refused at once.
    const { w } = await onService({}, "http://127.0.0.1:9");
    await w.local.put("a.md", "uno");
    await w.start();
    await w.settle();
    expect(w.notices).toEqual([T.FILES_UNREACHABLE]);
    expect(await w.local.get("a.md")).toBe("uno");
    expect(w.state().queue.map((q) => q.path)).toEqual(["a.md"]);
  });
});
