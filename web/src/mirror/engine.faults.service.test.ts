// @vitest-environment node
// The mirror against the local platform with the faults that come from this computer rather
// than from the service: file operations that fail or tear, a full local storage, a clock that
// jumps, a sign-out or another account in the middle of a pass (through the real controller),
// and the app dying at any awaited step. After each, no note is lost, a conflict's losing text is
// in the backup, nothing the mirror never saw is deleted, and no engine asks anything once let go.
// Seeded runs print their seed; replay with
//   MIRROR_FAULT_SEED=<seed> npx vitest run src/mirror/engine.faults.service.test.ts
import { mkdtempSync, readdirSync } from "node:fs";
import { promises as fsp } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import fc from "fast-check";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Platform } from "../../../platform/testing/instance.mjs";
import type { FileChange } from "../events/fileChanges";
import { parseBindings, BINDINGS_KEY } from "./bindings";
import { startMirror } from "./controller";
import { agree, mirrorWorld, type MirrorWorld } from "./coreRows.testing";
import { createMirrorDisk, type DiskIo } from "./disk";
import { MirrorEngine, type MirrorDiskPort, type MirrorRemotePort } from "./engine";
import * as T from "./notices";
import { platformForFile, serviceAccount, serviceCloud, type ServiceAccount } from "./serviceCloud.testing";
import { stateKey, type MirrorContext } from "./state";
import { faultyIo, nodeDiskIo, QuotaStorage, type IoRule } from "./testing";

let p: Platform;
platformForFile((started) => (p = started));

const SEED = process.env.MIRROR_FAULT_SEED ? Number(process.env.MIRROR_FAULT_SEED) : Date.now() % 2_147_483_647;
const RUNS = Number(process.env.MIRROR_FAULT_RUNS ?? 3);

/** Runs a seeded property; a failure names the seed that replays it. */
async function seeded<A>(what: string, arb: fc.Arbitrary<A>, check: (a: A) => Promise<void>): Promise<void> {
  try {
    await fc.assert(fc.asyncProperty(arb, check), { seed: SEED, numRuns: RUNS, endOnFailure: true });
  } catch (e) {
    console.error(`${what} failed; replay with MIRROR_FAULT_SEED=${SEED}`);
    throw e;
  }
}

async function onService(opts: Parameters<typeof mirrorWorld>[2] = {}): Promise<{ a: ServiceAccount; w: MirrorWorld }> {
  const a = await serviceAccount(p);
  const w = await mirrorWorld(serviceCloud(a), { accountId: a.profile.teacherId, institutionId: a.profile.institutionId }, opts);
  return { a, w };
}

/** The texts of a backup list ("side path text"). */
const backupTexts = (w: MirrorWorld) => w.backups.map((b) => b.split(" ").slice(2).join(" "));

/** The notes on disk are exactly the files the cloud lists (no leftover of an interrupted copy, none twice). */
async function sameSets(w: MirrorWorld): Promise<void> {
  const cloudFiles: string[] = [];
  for (const path of await w.cloud.paths()) if ((await w.cloud.get(path)) !== undefined) cloudFiles.push(path);
  expect((await localNotes(w.root)).sort()).toEqual(cloudFiles.sort());
}

async function localNotes(root: string, prefix = ""): Promise<string[]> {
  const out: string[] = [];
  for (const d of await fsp.readdir(join(root, prefix), { withFileTypes: true })) {
    if (d.name.startsWith(".")) continue;
    const rel = prefix ? `${prefix}/${d.name}` : d.name;
    if (d.isDirectory()) out.push(...(await localNotes(root, rel)));
    else if (/\.md$/.test(d.name)) out.push(rel);
  }
  return out;
}

// ---- file operations on this computer ---------------------------------------------------

type Side = "local" | "cloud" | "cloudNew";
const IO_FAULTS: [string, Side, IoRule, { restart?: boolean }][] = [
  ["a note that cannot be read (EACCES) when it changed", "local", { op: "readFile", path: "/a.md", errno: "EACCES", times: 3 }, {}],
  ["the notes folder that cannot be listed (EACCES)", "local", { op: "readDir", path: "/d", errno: "EACCES" }, {}],
  ["a full disk (ENOSPC) when a download is written", "cloud", { op: "writeFile", path: "/d/b.md", errno: "ENOSPC" }, {}],
  ["an input/output error (EIO) making the folder of a new cloud note", "cloudNew", { op: "mkdir", path: "/n", errno: "EIO", times: 4 }, {}],
  ["the app dying half way through writing a download", "cloud", { op: "writeFile", path: "/d/b.md", torn: true }, { restart: true }],
];

describe("file operations that fail on this computer", { timeout: 60_000 }, () => {
  it.each(IO_FAULTS)("%s", async (_n, side, rule, { restart }) => {
    const f = faultyIo(nodeDiskIo());
    const { a, w } = await onService({ io: f.io });
    await w.inStep({ "a.md": "uno", "d/b.md": "dos" });
    if (side === "local") await w.local.put("a.md", "local nuevo");
    else if (side === "cloud") await w.cloud.put("d/b.md", "nube nueva");
    else await w.cloud.put("n/c.md", "nueva en la nube");
    f.rules.push({ ...rule });
    await w.settle();
    expect(f.hits.length).toBeGreaterThan(0);
    // Nothing half-done on either side: each note as it was, whole.
    expect(await w.local.get("a.md")).toBe(side === "local" ? "local nuevo" : "uno");
    expect(await w.local.get("d/b.md")).toBe("dos");
    expect(await w.local.get("n/c.md")).toBeUndefined();
    expect(await w.cloud.get("a.md")).toBe("uno");
    expect(await w.cloud.get("d/b.md")).toBe(side === "cloud" ? "nube nueva" : "dos");
    expect(w.notices).toEqual([T.COPY_FAILED]);
    f.rules.length = 0;
    let engine = w.engine;
    if (restart) {
      // A new start of the app over the same folder, state and cloud.
      w.engine.dispose();
      engine = w.makeEngine();
      engine.setContext(w.ctx, true);
    }
    for (let i = 0; i < 2; i++) {
      await engine.sync();
      await engine.idle();
    }
    const end = await agree(w, ["a.md", "d/b.md", "n/c.md"]);
    expect(end).toEqual({
      "a.md": side === "local" ? "local nuevo" : "uno",
      "d/b.md": side === "cloud" ? "nube nueva" : "dos",
      "n/c.md": side === "cloudNew" ? "nueva en la nube" : undefined,
    });
    await sameSets(w);
    expect(w.backups).toEqual([]);
    expect(a.urls.filter((u) => !u.startsWith(p.url + "/"))).toEqual([]);
    engine.dispose();
  });

  it("a note saved by the user just before a download is written: the write is refused, the save wins by time and the cloud text is kept aside", async () => {
    const { w } = await onService();
    await w.inStep({ "a.md": "uno" });
    await w.cloud.put("a.md", "nube nueva");
    const write = w.disk.write;
    w.disk.write = async (...args) => {
      await w.local.put("a.md", "guardado ahora");
      return write(...args);
    };
    await w.settle();
    w.disk.write = write;
    expect(await w.local.get("a.md")).toBe("guardado ahora");
    await w.settle();
    expect(await agree(w, ["a.md"])).toEqual({ "a.md": "guardado ahora" });
    expect(w.backups).toEqual(["cloud a.md nube nueva"]);
    expect(w.notices).toContain(T.conflictKeptAt("/respaldo/a.md"));
  });

  it("a note saved by the user while its upload reads it: nothing wrong is recorded and the last save goes up", async () => {
    const f = faultyIo(nodeDiskIo());
    const { w } = await onService({ io: f.io });
    await w.inStep({ "a.md": "uno" });
    await w.local.put("a.md", "local nuevo");
    // The snapshot hashes the note (one read); the upload's read is the next.
    f.rules.push({ op: "readFile", path: "/a.md", skip: 1, before: () => w.local.put("a.md", "guardado durante la subida") });
    await w.settle();
    expect(f.hits).toHaveLength(1);
    // The pass starts over at once, without a failure notice.
    expect(await agree(w, ["a.md"])).toEqual({ "a.md": "guardado durante la subida" });
    expect(w.notices).toEqual([]);
    expect(w.state().records["a.md"].remote.version).toBe(w.state().records["a.md"].local.sha256);
  });

  it("a notes folder emptied (a drive not mounted) deletes nothing in the cloud and brings nothing back", async () => {
    const { w } = await onService();
    await w.inStep({ "a.md": "uno", "d/b.md": "dos" });
    const away = mkdtempSync(join(tmpdir(), "tarvo-mirror-fuera-"));
    await fsp.rename(w.abs("a.md"), join(away, "a.md"));
    await fsp.rename(w.abs("d"), join(away, "d"));
    await w.settle();
    expect(await w.cloud.paths()).toEqual(["a.md", "d", "d/b.md"]);
    expect(readdirSync(w.root)).toEqual([]);
    expect(w.notices).toEqual([T.REMOVAL_KEPT, T.SUPPRESSED]);
    // The drive comes back: the notes are where they were and nothing is copied twice.
    await fsp.rename(join(away, "a.md"), w.abs("a.md"));
    await fsp.rename(join(away, "d"), w.abs("d"));
    await fsp.rm(away, { recursive: true });
    await w.settle();
    expect(await agree(w, ["a.md", "d/b.md"])).toEqual({ "a.md": "uno", "d/b.md": "dos" });
    expect(await w.cloud.paths()).toEqual(["a.md", "d", "d/b.md"]);
  });
});

// ---- a note or a folder that changes under the mirror between the listing and the read --------

/** Every path the disk adapter touches, with the operation. */
function watchedIo(inner: DiskIo): { io: DiskIo; seen: string[] } {
  const seen: string[] = [];
  const io = { ...inner } as DiskIo;
  for (const op of Object.keys(inner) as (keyof DiskIo)[]) {
    const f = inner[op] as (p: string, ...rest: unknown[]) => Promise<unknown>;
    (io as unknown as Record<string, unknown>)[op] = (p: string, ...rest: unknown[]) => {
      seen.push(`${op} ${p}`);
      return f.call(inner, p, ...rest);
    };
  }
  return { io, seen };
}

describe("a note that vanishes between the listing and its read", { timeout: 60_000 }, () => {
  it.each([
    ["its read (ENOENT), and it comes back", { op: "readFile", path: "/a.md" } as const, true],
    ["its read (ENOENT), and it stays away", { op: "readFile", path: "/a.md" } as const, false],
    ["its status (ENOENT), and it comes back", { op: "lstat", path: "/a.md" } as const, true],
    ["its status (ENOENT), and it stays away", { op: "lstat", path: "/a.md" } as const, false],
  ])("gone right before %s: nothing is deleted in the cloud", async (_n, rule, back) => {
    const f = faultyIo(nodeDiskIo());
    const { w } = await onService({ io: f.io });
    await w.inStep({ "a.md": "uno", "d/b.md": "dos" });
    await w.local.put("a.md", "local nuevo");
    const away = join(mkdtempSync(join(tmpdir(), "tarvo-mirror-fuera-")), "a.md");
    f.rules.push({ ...rule, before: () => fsp.rename(w.abs("a.md"), away) });
    await w.settle();
    expect(f.hits).toHaveLength(1);
    expect(await w.local.get("a.md")).toBeUndefined();
    expect(await w.cloud.get("a.md")).toBe("uno");
    expect(await w.cloud.get("d/b.md")).toBe("dos");
    if (back) await fsp.rename(away, w.abs("a.md"));
    for (let i = 0; i < 2; i++) await w.settle();
    if (back) {
      expect(await agree(w, ["a.md", "d/b.md"])).toEqual({ "a.md": "local nuevo", "d/b.md": "dos" });
      await sameSets(w);
      // Seen gone by the pass, it came back over the removal that was kept: the cloud's text
      // was kept aside before the local one replaced it.
      expect(w.backups).toEqual(["cloud a.md uno"]);
      expect(w.notices).toContain(T.conflictKeptAt("/respaldo/a.md"));
    } else {
      // Removed outside the app: a kept removal with its notice, the cloud note left where it is.
      expect([await w.local.get("a.md"), await w.cloud.get("a.md")]).toEqual([undefined, "uno"]);
      expect(w.notices).toContain(T.REMOVAL_KEPT);
      expect(await agree(w, ["d/b.md"])).toEqual({ "d/b.md": "dos" });
    }
    const conflict = T.conflictKeptAt("/respaldo/a.md");
    expect(w.notices.filter((m) => m !== T.REMOVAL_KEPT && m !== T.SUPPRESSED && m !== conflict)).toEqual([]);
    if (!back) expect(w.backups).toEqual([]);
  });
});

describe("a notes subfolder swapped for a link to a folder outside the notes folder", { timeout: 60_000 }, () => {
  it("the mirror never reads or writes through the link, nothing outside changes and nothing is deleted in the cloud", async () => {
    const watch = watchedIo(nodeDiskIo());
    const { w } = await onService({ io: watch.io });
    await w.inStep({ "a.md": "uno", "d/b.md": "dos" });
    const outside = mkdtempSync(join(tmpdir(), "tarvo-mirror-fuera-"));
    await fsp.writeFile(join(outside, "b.md"), "fuera");
    await fsp.writeFile(join(outside, "secreto.md"), "secreto");
    const before = await Promise.all(["b.md", "secreto.md"].map((n) => fsp.stat(join(outside, n))));
    await fsp.rename(w.abs("d"), join(outside, "d-antes"));
    await fsp.symlink(outside, w.abs("d"));
    // Another device edits the note under the link's name and adds one next to it.
    await w.cloud.put("d/b.md", "nube nueva");
    await w.cloud.put("d/c.md", "nueva en la nube");
    watch.seen.length = 0;
    for (let i = 0; i < 3; i++) await w.settle();
    const link = w.abs("d");
    expect(watch.seen.filter((s) => s.split(" ").slice(1).join(" ").startsWith(link + "/"))).toEqual([]);
    expect(watch.seen.filter((s) => s.includes(outside))).toEqual([]);
    expect((await fsp.lstat(link)).isSymbolicLink()).toBe(true);
    expect((await fsp.readdir(outside)).sort()).toEqual(["b.md", "d-antes", "secreto.md"]);
    const after = await Promise.all(["b.md", "secreto.md"].map((n) => fsp.stat(join(outside, n))));
    expect(after.map((s) => [s.mtimeMs, s.size])).toEqual(before.map((s) => [s.mtimeMs, s.size]));
    expect(await fsp.readFile(join(outside, "b.md"), "utf8")).toBe("fuera");
    // The cloud keeps every note; "secreto" never went up.
    expect(await w.cloud.get("d/b.md")).toBe("nube nueva");
    expect(await w.cloud.get("d/c.md")).toBe("nueva en la nube");
    expect(await w.cloud.get("a.md")).toBe("uno");
    expect(await w.cloud.paths()).not.toContain("d/secreto.md");
    expect(w.backups).toEqual([]);
    // The linked folder counts as removed outside the app: a kept removal, and the cloud's new note is held back.
    expect(w.notices).toEqual([T.REMOVAL_KEPT, T.SUPPRESSED]);
    // The link goes and the folder is back: its note, unchanged here, takes the other device's edit;
    // the kept removal still holds back what the cloud added under it until the app changes it.
    await fsp.rm(link);
    await fsp.rename(join(outside, "d-antes"), link);
    await fsp.rm(outside, { recursive: true });
    for (let i = 0; i < 2; i++) await w.settle();
    expect(await agree(w, ["a.md", "d/b.md"])).toEqual({ "a.md": "uno", "d/b.md": "nube nueva" });
    expect([await w.local.get("d/c.md"), await w.cloud.get("d/c.md")]).toEqual([undefined, "nueva en la nube"]);
    expect(w.backups).toEqual([]);
  });
});

// ---- a full local storage ------------------------------------------------------------------

describe("a full local storage", { timeout: 60_000 }, () => {
  it("the pending list cannot be saved: the notice, the copy goes on, and a new start from the old list loses nothing", async () => {
    const storage = new QuotaStorage();
    const { w } = await onService({ storage });
    await w.inStep({ "a.md": "uno", "d/b.md": "dos", "c.md": "tres" });
    const before = storage.data.get(stateKey(w.ctx));
    storage.failFrom = storage.saves + 1;
    await w.local.put("a.md", "local nuevo");
    await w.local.put("n/nueva.md", "nota nueva");
    await w.cloud.put("d/b.md", "nube nueva");
    await fsp.rm(w.abs("c.md"));
    w.engine.remove("c.md", false);
    await w.settle();
    expect(w.notices[0]).toBe(T.STATE_NOT_SAVED);
    // The engine went on in memory.
    expect(await w.cloud.get("a.md")).toBe("local nuevo");
    expect(await w.local.get("d/b.md")).toBe("nube nueva");
    expect(storage.data.get(stateKey(w.ctx))).toBe(before);
    w.engine.dispose();

    // The app starts again with the list of before the storage filled up, and room again.
    storage.failFrom = Infinity;
    const again = w.makeEngine();
    again.setContext(w.ctx, true);
    for (let i = 0; i < 2; i++) {
      await again.sync();
      await again.idle();
    }
    expect(await agree(w, ["a.md", "d/b.md", "n/nueva.md"])).toEqual({
      "a.md": "local nuevo",
      "d/b.md": "nube nueva",
      "n/nueva.md": "nota nueva",
    });
    // The removal went through while the list was only in memory; the old list does not bring the note back.
    expect([await w.local.get("c.md"), await w.cloud.get("c.md")]).toEqual([undefined, undefined]);
    expect(w.backups).toEqual([]);
    again.dispose();
  });

  it("full from the n-th save on, for a few saves, then room again: nothing lost and the two sides agree", async () => {
    await seeded(
      "Full storage run",
      fc.record({ from: fc.integer({ min: 1, max: 12 }), for: fc.integer({ min: 1, max: 4 }) }),
      async ({ from, for: n }) => {
        const storage = new QuotaStorage();
        const { w } = await onService({ storage });
        await w.inStep({ "a.md": "uno", "d/b.md": "dos" });
        await w.local.put("a.md", "local nuevo");
        await w.local.put("e/c.md", "nueva");
        await w.cloud.put("d/b.md", "nube nueva");
        storage.failFrom = storage.saves + from;
        storage.failFor = n;
        for (let i = 0; i < 3; i++) await w.settle();
        expect(await agree(w, ["a.md", "d/b.md", "e/c.md"])).toEqual({ "a.md": "local nuevo", "d/b.md": "nube nueva", "e/c.md": "nueva" });
        await sameSets(w);
        // Room again: the next pass stores what the engine holds, and a new start from it sends nothing again.
        storage.failFrom = Infinity;
        await w.settle();
        expect(JSON.parse(storage.data.get(stateKey(w.ctx))!)).toEqual(JSON.parse(JSON.stringify(w.state())));
        w.engine.dispose();
        const again = w.makeEngine();
        w.remote.log.length = 0;
        again.setContext(w.ctx, true);
        await again.idle();
        expect(w.transfers()).toEqual([]);
        again.dispose();
      },
    );
  });
});

// ---- clocks ---------------------------------------------------------------------------------

const TEN_MINUTES = 600_000;

describe("a computer clock that jumps", { timeout: 60_000 }, () => {
  it.each([
    ["ten minutes behind: the cloud's earlier save wins over a later local one, whose text is kept aside", -TEN_MINUTES, "nube nueva", "local a.md local nuevo"],
    ["ten minutes ahead: a local save made before the cloud's wins, and the cloud text is kept aside", TEN_MINUTES, "local nuevo", "cloud a.md nube nueva"],
  ])("%s", async (_n, skew, winner, kept) => {
    const { w } = await onService();
    await w.inStep({ "a.md": "uno" });
    if (skew > 0) await w.local.put("a.md", "local nuevo", Date.now() + skew);
    await w.cloud.put("a.md", "nube nueva");
    if (skew < 0) await w.local.put("a.md", "local nuevo", Date.now() + skew);
    await w.settle();
    expect(await agree(w, ["a.md"])).toEqual({ "a.md": winner });
    expect(w.backups).toEqual([kept]);
    expect(w.notices).toEqual([T.conflictKeptAt("/respaldo/a.md")]);
  });

  it("set back to the very time of the record: an edit of the same size still goes up", async () => {
    const { w } = await onService();
    await w.inStep({ "a.md": "uno 1" });
    const rec = w.state().records["a.md"].local;
    await w.local.put("a.md", "dos 2", rec.mtime);
    expect((await fsp.stat(w.abs("a.md"))).size).toBe(rec.size);
    await w.settle();
    expect(await agree(w, ["a.md"])).toEqual({ "a.md": "dos 2" });
  });
});

describe("the service's clock ten minutes off", { timeout: 60_000 }, () => {
  afterEach(() => p.admin.setClockOffset(0));
  it.each([
    ["ahead: the cloud's save, stamped ten minutes on, wins over a later local one, whose text is kept aside", TEN_MINUTES, "nube nueva", "local a.md local nuevo"],
    ["behind: a local save wins over a later cloud one stamped ten minutes back, whose text is kept aside", -TEN_MINUTES, "local nuevo", "cloud a.md nube nueva"],
  ])("%s", async (_n, offset, winner, kept) => {
    // Signed in on the moved clock, as a device would be, so its access token is current there.
    await p.admin.setClockOffset(offset);
    const { w } = await onService();
    await w.inStep({ "a.md": "uno" });
    // In real time the later save is the local one when the service runs ahead, the cloud's when behind.
    if (offset > 0) await w.cloud.put("a.md", "nube nueva");
    await w.local.put("a.md", "local nuevo");
    if (offset < 0) await w.cloud.put("a.md", "nube nueva");
    const listed = (await w.remote.list(new AbortController().signal)).find((e) => e.path === "a.md")!;
    expect(Math.sign(listed.mtime - Date.now())).toBe(Math.sign(offset) > 0 ? 1 : -1);
    await w.settle();
    expect(await agree(w, ["a.md"])).toEqual({ "a.md": winner });
    expect(w.backups).toEqual([kept]);
    expect(w.notices).toEqual([T.conflictKeptAt("/respaldo/a.md")]);
    // Quiet afterwards: nothing goes back and forth.
    w.remote.log.length = 0;
    await w.settle();
    expect(w.transfers()).toEqual([]);
  });
});

// ---- sign-out and another account in the middle of a pass (the real controller) -------------

/** Every call of an engine's remote; after the engine is let go any call is a fault. */
function watched(inner: MirrorRemotePort, isRetired: () => boolean, late: string[], onCall: (op: string) => void): MirrorRemotePort {
  const wrap =
    <A extends unknown[], R>(op: string, f: (...a: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      if (isRetired()) late.push(op);
      onCall(op);
      return f(...args);
    };
  return {
    get copiesMoves() {
      return inner.copiesMoves;
    },
    holdsForeign: (path) => inner.holdsForeign?.(path) ?? false,
    list: wrap("list", inner.list),
    mkdir: wrap("mkdir", inner.mkdir),
    upload: wrap("upload", inner.upload),
    replace: wrap("replace", inner.replace),
    download: wrap("download", inner.download),
    move: wrap("move", inner.move),
    remove: wrap("remove", inner.remove),
  };
}

/** Each path holds its text on this computer and in the cloud. */
async function expectOnBothSides(local: { get(p: string): Promise<string | undefined> }, cloud: { get(p: string): Promise<string | undefined> }, texts: Record<string, string>) {
  for (const [path, text] of Object.entries(texts)) {
    expect([path, await local.get(path), await cloud.get(path)]).toEqual([path, text, text]);
  }
}

async function controllerWorld() {
  const ana = await serviceAccount(p, "Ana");
  const berta = await serviceAccount(p, "Berta");
  const root = mkdtempSync(join(tmpdir(), "tarvo-mirror-ctl-"));
  const stored = new Map<string, string>();
  const writes: string[] = [];
  let state = { session: ana.profile as object | null, vaultPath: root as string | null, tabs: [] as { path: string | null; dirty: boolean }[] };
  const listeners = new Set<() => void>();
  const bus = new Set<(c: FileChange) => void>();
  const engines: { engine: MirrorEngine; retired: boolean; account: string }[] = [];
  const late: string[] = [];
  const notices: string[] = [];
  const backups: string[] = [];
  let onRequest: (() => void) | null = null;
  let online = true;
  const target = new EventTarget();
  const calls = { n: 0 };
  const accountOf = (teacherId: string) => (teacherId === ana.profile.teacherId ? ana : berta);
  // The controller's own defaults read the page's window; every one of them is replaced below.
  vi.stubGlobal("window", {});
  const stop = startMirror(
    { remoteForSession: (prof) => accountOf(prof.teacherId!).make(), interval: 3_600_000 },
    {
      desktop: () => true,
      store: {
        getState: () => state,
        subscribe: (l) => (listeners.add(l), () => listeners.delete(l)),
        diskChanged: () => {},
      },
      createDisk: (folder, o) => createMirrorDisk(folder, { ...o, io: nodeDiskIo() }) as MirrorDiskPort,
      createEngine: (o) => {
        const slot = { engine: null as unknown as MirrorEngine, retired: false, account: "" };
        const remote = watched(o.remote, () => slot.retired, late, () => {
          calls.n++;
          onRequest?.();
        });
        slot.engine = new MirrorEngine({ ...o, remote, provisional: { isProvisional: () => false, revision: () => 0 } });
        const dispose = slot.engine.dispose.bind(slot.engine);
        slot.engine.dispose = () => {
          slot.retired = true;
          dispose();
        };
        engines.push(slot);
        return slot.engine;
      },
      storage: {
        getItem: (k) => stored.get(k) ?? null,
        setItem: (k, v) => {
          writes.push(k);
          stored.set(k, v);
        },
      },
      online: () => online,
      confirm: () => true,
      notify: (m) => notices.push(m),
      treeRefresh: () => {},
      onFileChange: (l) => (bus.add(l), () => bus.delete(l)),
      onFocusReturn: () => () => {},
      target: target as unknown as Window,
      exclusive: (task) => task(),
      loadBindings: () => parseBindings(stored.get(BINDINGS_KEY) ?? null),
      saveBindings: (b) => (stored.set(BINDINGS_KEY, JSON.stringify(b)), true),
      backup: async (_c, path, bytes, side) => {
        backups.push(`${side} ${path} ${new TextDecoder().decode(bytes)}`);
        return "/respaldo/" + path;
      },
      lock: undefined,
    },
  );
  vi.unstubAllGlobals();
  const ctxOf = (a: ServiceAccount): MirrorContext => ({ accountId: a.profile.teacherId, institutionId: a.profile.institutionId, root });
  const local = {
    async put(path: string, text: string) {
      await fsp.mkdir(join(root, path, ".."), { recursive: true });
      await fsp.writeFile(join(root, path), text);
      // Saved through the app: the bus tells the mirror.
      for (const l of bus) l({ kind: "changed", path: join(root, path) });
    },
    get: (path: string) => fsp.readFile(join(root, path), "utf8").catch(() => undefined),
  };
  return {
    ana,
    berta,
    root,
    stored,
    writes,
    late,
    calls,
    notices,
    backups,
    engines,
    local,
    ctxOf,
    cloudOf: (a: ServiceAccount) => serviceCloud(a),
    /** The webview's connection comes and goes, with its event. */
    setOnline(on: boolean) {
      online = on;
      target.dispatchEvent(new Event(on ? "online" : "offline"));
    },
    setSession(session: object | null) {
      state = { ...state, session };
      for (const l of listeners) l();
    },
    /** Calls `act` at the n-th request of whichever engine makes it (none: `at(0)`). */
    at(n: number, act: () => void = () => {}) {
      let seen = 0;
      onRequest = () => {
        if (++seen === n) {
          onRequest = null;
          act();
        }
      };
    },
    current: () => engines[engines.length - 1].engine,
    async settle() {
      for (let i = 0; i < 2; i++) {
        const e = engines[engines.length - 1].engine;
        await e.sync();
        await e.idle();
      }
      // Engines let go finish whatever pass they were in.
      await new Promise((r) => setTimeout(r, 50));
    },
    stop() {
      stop();
      removeRoot(root);
    },
  };
}

function removeRoot(root: string): void {
  void fsp.rm(root, { recursive: true, force: true });
}

describe("sign-out and another account in the middle of a pass", { timeout: 120_000 }, () => {
  it("signing out at the n-th request: the engine is let go, edits made signed out are queued and go up after signing in again", async () => {
    await seeded("Sign-out run", fc.integer({ min: 1, max: 9 }), async (n) => {
      const c = await controllerWorld();
      try {
        await c.local.put("a.md", "uno");
        await c.local.put("d/b.md", "dos");
        await c.settle();
        const cloud = c.cloudOf(c.ana);
        expect(await cloud.get("d/b.md")).toBe("dos");
        await c.local.put("a.md", "local nuevo");
        await c.local.put("n/nueva.md", "nota nueva");
        await cloud.put("d/b.md", "nube nueva");
        c.at(n, () => c.setSession(null));
        await c.settle();
        c.at(0);
        c.setSession(null);
        // Signed out: the folder keeps an engine for the last account, with nothing sent.
        const lastAccount = c.engines[c.engines.length - 1];
        expect(lastAccount.retired).toBe(false);
        await c.local.put("a.md", "sin sesión");
        await c.settle();
        const queued = JSON.parse(c.stored.get(stateKey(c.ctxOf(c.ana)))!).queue.map((q: { path: string }) => q.path);
        expect(queued).toContain("a.md");
        c.setSession(c.ana.profile);
        await c.settle();
        await expectOnBothSides(c.local, cloud, { "a.md": "sin sesión", "n/nueva.md": "nota nueva", "d/b.md": "nube nueva" });
        expect(c.late).toEqual([]);
        expect(c.backups).toEqual([]);
      } finally {
        c.stop();
      }
    });
  });

  it("the connection going at the n-th request: the pass stops, nothing is asked while offline, and edits made offline go up when it is back", async () => {
    await seeded("Offline run", fc.integer({ min: 1, max: 9 }), async (n) => {
      const c = await controllerWorld();
      try {
        await c.local.put("a.md", "uno");
        await c.settle();
        const cloud = c.cloudOf(c.ana);
        await c.local.put("a.md", "local nuevo");
        await cloud.put("d/b.md", "nube nueva");
        c.at(n, () => c.setOnline(false));
        await c.settle();
        c.at(0);
        c.setOnline(false);
        const asked = c.calls.n;
        await c.local.put("n/nueva.md", "sin conexión");
        await c.settle();
        expect(c.calls.n).toBe(asked);
        c.setOnline(true);
        await c.settle();
        await expectOnBothSides(c.local, cloud, { "a.md": "local nuevo", "d/b.md": "nube nueva", "n/nueva.md": "sin conexión" });
        // Going offline keeps the engine (only its flag changes): one engine all along.
        expect(c.engines).toHaveLength(1);
        expect(c.late).toEqual([]);
      } finally {
        c.stop();
      }
    });
  });

  it("another account signs in at the n-th request: the first one's engine asks nothing more and its state is left alone; switching back loses nothing", async () => {
    await seeded("Account switch run", fc.integer({ min: 1, max: 9 }), async (n) => {
      const c = await controllerWorld();
      try {
        await c.local.put("a.md", "uno");
        await c.settle();
        const anaCloud = c.cloudOf(c.ana);
        await c.local.put("a.md", "local nuevo");
        await anaCloud.put("d/b.md", "nube de Ana");
        const anaKey = stateKey(c.ctxOf(c.ana));
        let switchedAt = -1;
        c.at(n, () => {
          switchedAt = c.writes.length;
          c.setSession(c.berta.profile);
        });
        await c.settle();
        c.at(0);
        if (switchedAt < 0) {
          switchedAt = c.writes.length;
          c.setSession(c.berta.profile);
        }
        await c.settle();
        // Berta's first folder: copied to her cloud; Ana's state untouched since the switch.
        expect(c.writes.slice(switchedAt).filter((k) => k === anaKey)).toEqual([]);
        const bertaCloud = c.cloudOf(c.berta);
        expect(await bertaCloud.get("a.md")).toBe(await c.local.get("a.md"));
        const bertaKey = stateKey(c.ctxOf(c.berta));
        const back = c.writes.length;
        c.setSession(c.ana.profile);
        await c.settle();
        expect(c.writes.slice(back).filter((k) => k === bertaKey)).toEqual([]);
        await expectOnBothSides(c.local, anaCloud, { "a.md": "local nuevo", "d/b.md": "nube de Ana" });
        expect(c.late).toEqual([]);
        expect(c.ana.urls.concat(c.berta.urls).filter((u) => !u.startsWith(p.url + "/"))).toEqual([]);
      } finally {
        c.stop();
      }
    });
  });
});

// ---- the app dying at any awaited step --------------------------------------------------------

/** Counts every awaited step of the engine on the disk and the cloud, and can stop the app at one. */
function steps(disk: MirrorDiskPort, remote: MirrorRemotePort) {
  const s = {
    n: 0,
    /** The step's number, or the first step of that name ("upload e/n.md"). */
    crashAt: 0 as number | string,
    phase: "before" as "before" | "after",
    crashed: false,
    late: [] as string[],
    onCrash: () => {},
  };
  const gate = async <R>(what: string, f: () => Promise<R>): Promise<R> => {
    if (s.crashed) s.late.push(what);
    const k = ++s.n;
    const here = !s.crashed && (k === s.crashAt || what === s.crashAt);
    if (here && s.phase === "before") {
      s.crashed = true;
      s.onCrash();
      throw new DOMException("the app died", "AbortError");
    }
    const v = await f();
    if (here && s.phase === "after") {
      s.crashed = true;
      s.onCrash();
    }
    return v;
  };
  const d: MirrorDiskPort = {
    accepts: (path, kind) => disk.accepts(path, kind),
    invalidate: (path) => disk.invalidate(path),
    snapshot: () => gate("snapshot", () => disk.snapshot()),
    entry: (path) => gate(`entry ${path}`, () => disk.entry(path)),
    read: (path) => gate(`read ${path}`, () => disk.read(path)),
    write: (path, b, t, e) => gate(`write ${path}`, () => disk.write(path, b, t, e)),
    ensureFolder: (path) => gate(`folder ${path}`, () => disk.ensureFolder(path)),
  };
  const r: MirrorRemotePort = {
    get copiesMoves() {
      return remote.copiesMoves;
    },
    holdsForeign: (path) => remote.holdsForeign?.(path) ?? false,
    list: (sig) => gate("list", () => remote.list(sig)),
    mkdir: (path, sig) => gate(`mkdir ${path}`, () => remote.mkdir(path, sig)),
    upload: (path, b, t, sig) => gate(`upload ${path}`, () => remote.upload(path, b, t, sig)),
    replace: (e, b, t, sig) => gate(`replace ${e.path}`, () => remote.replace(e, b, t, sig)),
    download: (e, sig) => gate(`download ${e.path}`, () => remote.download(e, sig)),
    move: (e, to, sig) => gate(`move ${e.path}`, () => remote.move(e, to, sig)),
    remove: (e, sig) => gate(`remove ${e.path}`, () => remote.remove(e, sig)),
  };
  return { s, disk: d, remote: r };
}

/** Local edits, another device's, a conflict, a folder moved and a note removed through the app. */
async function busyWorld() {
  const { a, w } = await onService();
  await w.inStep({ "a.md": "uno", "d/b.md": "dos", "d/c.md": "tres", "g.md": "cuatro", "x.md": "cinco" });
  await w.local.put("a.md", "local nuevo");
  await w.local.put("e/n.md", "nueva local");
  await w.cloud.put("d/b.md", "nube nueva");
  await w.cloud.put("h/m.md", "nueva en la nube");
  await w.cloud.put("g.md", "g en la nube");
  await w.local.put("g.md", "g local, después", Date.now() + 60_000);
  await fsp.rename(w.abs("d"), w.abs("f"));
  await fsp.rm(w.abs("x.md"));
  w.engine.move("d", "f", true);
  w.engine.remove("x.md", false);
  w.engine.dispose();
  return { a, w };
}
const LIVE = ["local nuevo", "nueva local", "nube nueva", "nueva en la nube", "g en la nube", "g local, después", "tres"];

async function crashRun(crashAt: number | string, phase: "before" | "after"): Promise<number> {
  const { w } = await busyWorld();
  const first = steps(w.disk, w.remote);
  first.s.crashAt = crashAt;
  first.s.phase = phase;
  const engine = w.makeEngine({ disk: first.disk, remote: first.remote });
  first.s.onCrash = () => engine.dispose();
  engine.setContext(w.ctx, true);
  await engine.sync();
  await engine.idle();
  // The app starts again from what storage holds.
  const second = steps(w.disk, w.remote);
  const again = w.makeEngine({ disk: second.disk, remote: second.remote });
  again.setContext(w.ctx, true);
  for (let i = 0; i < 3; i++) {
    await again.sync();
    await again.idle();
  }
  await new Promise((r) => setTimeout(r, 20));
  const end = await agree(w, ["a.md", "e/n.md", "f/b.md", "f/c.md", "h/m.md", "g.md", "d/b.md", "x.md"]);
  expect(end).toEqual({
    "a.md": "local nuevo",
    "e/n.md": "nueva local",
    "f/b.md": "nube nueva",
    "f/c.md": "tres",
    "h/m.md": "nueva en la nube",
    "g.md": "g local, después",
    "d/b.md": undefined,
    "x.md": undefined,
  });
  // No leftover of an interrupted copy, no note twice.
  await sameSets(w);
  expect(await w.cloud.paths()).not.toContain("d");
  const everywhere = new Set([...Object.values(end), ...backupTexts(w)]);
  for (const t of LIVE) expect(everywhere, `lost "${t}"`).toContain(t);
  expect(backupTexts(w)).toContain("g en la nube");
  expect(first.s.late).toEqual([]);
  again.dispose();
  return first.s.n;
}

describe("the app dying at an awaited step", { timeout: 120_000 }, () => {
  it.each([
    ["an upload answered, before its record", "upload e/n.md"],
    ["a download written, before its record", "write h/m.md"],
    ["a folder moved in the cloud, before the records follow", "move d"],
    ["the conflict's replace answered, before its record", "replace g.md"],
  ])("right after %s: a new start converges with nothing twice in the cloud", async (_n, step) => {
    await crashRun(step, "after");
  });

  it("at the n-th step of a busy pass, before it or once it answered: a new start converges and loses nothing", async () => {
    // One whole run first: how many steps the pass takes.
    const total = await crashRun(0, "before");
    expect(total).toBeGreaterThan(15);
    await seeded(
      "Crash run",
      fc.record({ at: fc.integer({ min: 1, max: total }), phase: fc.constantFrom("before" as const, "after" as const) }),
      async ({ at, phase }) => {
        await crashRun(at, phase);
      },
    );
  });
});
