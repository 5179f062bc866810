// Tests only: the core rows of the reconciliation table, written once and run on any cloud
// (the in-memory one or the local files service) over the real disk adapter on a temporary
// folder.
import { mkdtempSync, promises as fsp, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect } from "vitest";
import { createMirrorDisk, type DiskIo } from "./disk";
import { MirrorEngine, type MirrorEngineOptions, type MirrorRemotePort } from "./engine";
import * as T from "./notices";
import { stateKey, type MirrorContext } from "./state";
import { FakeRemote, MemoryStorage, nodeDiskIo, type RemoteOp } from "./testing";

/** A cloud as a test sees it: what the engine talks to, and another device's hands on it. */
export interface TestCloud {
  remote: MirrorRemotePort;
  /** Another device writes a note (its folders appear as needed); its time is the cloud's now. */
  put(path: string, text: string): Promise<void>;
  get(path: string): Promise<string | undefined>;
  /** Every listed path, sorted. */
  paths(): Promise<string[]>;
  mtime(path: string): Promise<number | undefined>;
}

/** A remote that logs every call ("op path") and may act before one is served. */
export interface Recorded extends MirrorRemotePort {
  log: string[];
  before: ((op: RemoteOp) => void | Promise<void>) | null;
}

export function recorded(inner: MirrorRemotePort): Recorded {
  const r: Recorded = {
    log: [],
    before: null,
    get copiesMoves() {
      return inner.copiesMoves;
    },
    holdsForeign: (p) => inner.holdsForeign?.(p) ?? false,
    list: async (s) => (await enter("list", ""), inner.list(s)),
    mkdir: async (p, s) => (await enter("mkdir", p), inner.mkdir(p, s)),
    upload: async (p, b, t, s) => (await enter("upload", p), inner.upload(p, b, t, s)),
    replace: async (e, b, t, s) => (await enter("replace", e.path), inner.replace(e, b, t, s)),
    download: async (e, s) => (await enter("download", e.path), inner.download(e, s)),
    move: async (e, to, s) => (await enter("move", `${e.path} -> ${to}`), inner.move(e, to, s)),
    remove: async (e, s) => (await enter("remove", e.path), inner.remove(e, s)),
  };
  async function enter(op: RemoteOp, what: string): Promise<void> {
    r.log.push(what ? `${op} ${what}` : op);
    await r.before?.(op);
  }
  return r;
}

/** The in-memory cloud as a TestCloud; another device's writes carry the wall clock's time. */
export function fakeCloud(): TestCloud & { fake: FakeRemote } {
  const fake = new FakeRemote(true);
  return {
    fake,
    remote: fake,
    put: async (p, t) => void fake.put(p, t, Date.now()),
    get: async (p) => fake.get(p),
    paths: async () => fake.paths(),
    mtime: async (p) => fake.byPath(p)?.mtime,
  };
}

const tempRoots: string[] = [];
export function removeTempRoots(): void {
  for (const r of tempRoots.splice(0)) rmSync(r, { recursive: true, force: true });
}

export interface WorldOptions {
  /** The file operations under the disk adapter (Node's own by default). */
  io?: DiskIo;
  storage?: MemoryStorage;
}

export async function mirrorWorld(
  cloud: TestCloud,
  account: Pick<MirrorContext, "accountId" | "institutionId"> = { accountId: "t1", institutionId: "i1" },
  opts: WorldOptions = {},
) {
  const root = mkdtempSync(join(tmpdir(), "tarvo-mirror-"));
  tempRoots.push(root);
  const dirty = new Set<string>();
  const disk = createMirrorDisk(root, { io: opts.io ?? nodeDiskIo(), canWrite: (abs) => !dirty.has(abs) });
  const remote = recorded(cloud.remote);
  const storage = opts.storage ?? new MemoryStorage();
  const notices: string[] = [];
  const backups: string[] = [];
  const ctx: MirrorContext = { ...account, root };
  /** An engine over this world's folder, cloud, storage and backup, as a new start of the app makes. */
  const makeEngine = (over: Partial<MirrorEngineOptions> = {}) =>
    new MirrorEngine({
      disk,
      remote,
      persistence: storage,
      onNotice: (m) => notices.push(m),
      backup: async (_c, p, b, side) => {
        backups.push(`${side} ${p} ${new TextDecoder().decode(b)}`);
        return "/respaldo/" + p;
      },
      provisional: { isProvisional: () => false, revision: () => 0 },
      ...over,
    });
  const engine = makeEngine();
  const abs = (p: string) => join(root, p);
  const local = {
    async put(p: string, text: string, mtimeMs?: number) {
      await fsp.mkdir(join(abs(p), ".."), { recursive: true });
      await fsp.writeFile(abs(p), text);
      if (mtimeMs !== undefined) await fsp.utimes(abs(p), mtimeMs / 1000, mtimeMs / 1000);
    },
    get: (p: string) => fsp.readFile(abs(p), "utf8").catch(() => undefined),
    del: (p: string) => fsp.rm(abs(p), { recursive: true }),
    rename: (a: string, b: string) => fsp.rename(abs(a), abs(b)),
  };
  const w = {
    root, disk, remote, cloud, storage, notices, backups, engine, local, dirty, abs, ctx, makeEngine,
    async start() {
      engine.setContext(ctx, true);
      await engine.idle();
    },
    async settle() {
      await engine.sync();
      await engine.idle();
    },
    async inStep(files: Record<string, string>) {
      for (const [p, t] of Object.entries(files)) await local.put(p, t);
      await w.start();
      remote.log.length = 0;
      notices.length = 0;
    },
    transfers: () => remote.log.filter((l) => l !== "list"),
    state: () => engine.currentState()!,
  };
  return w;
}

export type MirrorWorld = Awaited<ReturnType<typeof mirrorWorld>>;

/** Both sides hold the same notes with the same texts; answers them. */
export async function agree(w: MirrorWorld, paths: string[]): Promise<Record<string, string | undefined>> {
  const out: Record<string, string | undefined> = {};
  for (const path of paths) {
    const l = await w.local.get(path);
    expect({ path, cloud: await w.cloud.get(path) }).toEqual({ path, cloud: l });
    out[path] = l;
  }
  return out;
}

const HOUR = 3_600_000;

/** Rows 1–3, 6–9, 11, 13–15, 18, 22, 24 and 25 of the reconciliation table. */
export const CORE_ROWS: [string, (w: MirrorWorld) => Promise<void>][] = [
  ["1 new local note", async (w) => {
    await w.local.put("a.md", "uno");
    await w.start();
    expect(w.transfers()).toEqual(["upload a.md"]);
    expect(await w.cloud.get("a.md")).toBe("uno");
  }],
  ["2 new cloud note, with its time on disk", async (w) => {
    await w.cloud.put("d/b.md", "dos");
    await w.start();
    expect(await w.local.get("d/b.md")).toBe("dos");
    const again = await w.disk.snapshot();
    expect(again.find((e) => e.path === "d/b.md")?.mtime).toBe(await w.cloud.mtime("d/b.md"));
    await w.settle();
    expect(w.transfers()).toEqual(["download d/b.md"]);
  }],
  ["3 same text on both sides", async (w) => {
    await w.local.put("a.md", "igual");
    await w.cloud.put("a.md", "igual");
    await w.start();
    expect(w.transfers()).toEqual([]);
    expect(w.state().records["a.md"]).toBeDefined();
  }],
  ["6 changed here", async (w) => {
    await w.inStep({ "a.md": "uno" });
    await w.local.put("a.md", "dos");
    await w.settle();
    expect(w.transfers()).toEqual(["replace a.md"]);
    expect(await w.cloud.get("a.md")).toBe("dos");
  }],
  ["7 changed in the cloud", async (w) => {
    await w.inStep({ "a.md": "uno" });
    await w.cloud.put("a.md", "nube");
    await w.settle();
    expect(w.transfers()).toEqual(["download a.md"]);
    expect(await w.local.get("a.md")).toBe("nube");
  }],
  ["8 both changed, cloud later: local text kept aside", async (w) => {
    await w.inStep({ "a.md": "uno" });
    await w.local.put("a.md", "local", Date.now() - HOUR);
    await w.cloud.put("a.md", "nube");
    await w.settle();
    expect(await w.local.get("a.md")).toBe("nube");
    expect(await w.cloud.get("a.md")).toBe("nube");
    expect(w.backups).toEqual(["local a.md local"]);
    expect(w.notices).toEqual([T.conflictKeptAt("/respaldo/a.md")]);
  }],
  ["9 both changed, local later: cloud text kept aside", async (w) => {
    await w.inStep({ "a.md": "uno" });
    await w.cloud.put("a.md", "nube");
    await w.local.put("a.md", "local", Date.now() + HOUR);
    await w.settle();
    expect(await w.cloud.get("a.md")).toBe("local");
    expect(await w.local.get("a.md")).toBe("local");
    expect(w.backups).toEqual(["cloud a.md nube"]);
    expect(w.notices).toEqual([T.conflictKeptAt("/respaldo/a.md")]);
  }],
  ["11 deleted outside the app: kept in the cloud, not brought back", async (w) => {
    await w.inStep({ "a.md": "uno" });
    await w.local.del("a.md");
    await w.settle();
    await w.settle();
    expect(await w.local.get("a.md")).toBeUndefined();
    expect(await w.cloud.get("a.md")).toBe("uno");
    expect(w.notices).toContain(T.REMOVAL_KEPT);
    expect(w.transfers()).toEqual([]);
  }],
  ["13 renamed outside the app: moved in the cloud", async (w) => {
    await w.inStep({ "a.md": "uno" });
    await w.local.rename("a.md", "b.md");
    await w.settle();
    expect(w.transfers()).toEqual(["move a.md -> b.md"]);
    expect(await w.cloud.paths()).toEqual(["b.md"]);
    expect(await w.cloud.get("b.md")).toBe("uno");
  }],
  ["14 a folder moved through the interface", async (w) => {
    await w.inStep({ "x/a.md": "uno", "x/a_files/i.png": "png" });
    await w.local.rename("x", "y");
    w.engine.move("x", "y", true);
    await w.settle();
    expect(await w.cloud.paths()).toEqual(["y", "y/a.md", "y/a_files", "y/a_files/i.png"]);
    expect(await w.cloud.get("y/a_files/i.png")).toBe("png");
    expect(w.state().queue).toEqual([]);
  }],
  ["15 removed through the interface", async (w) => {
    await w.inStep({ "a.md": "uno", "b.md": "dos" });
    await w.local.del("a.md");
    w.engine.remove("a.md", false);
    await w.settle();
    expect(await w.cloud.paths()).toEqual(["b.md"]);
  }],
  ["18 a download onto unsaved text is refused and queued", async (w) => {
    await w.inStep({ "a.md": "uno" });
    await w.cloud.put("a.md", "nube");
    w.dirty.add(w.abs("a.md"));
    await w.settle();
    expect(await w.local.get("a.md")).toBe("uno");
    expect(w.state().queue.map((q) => q.path)).toEqual(["a.md"]);
  }],
  ["22 an empty note waits silently", async (w) => {
    await w.local.put("e.md", "");
    await w.start();
    expect(w.notices).toEqual([]);
    expect(w.state().queue.map((q) => q.path)).toEqual(["e.md"]);
    expect(await w.cloud.paths()).toEqual([]);
  }],
  ["24 going offline mid-pass ends it with the queue whole", async (w) => {
    await w.local.put("a.md", "uno");
    await w.local.put("b.md", "dos");
    w.remote.before = (op) => {
      if (op === "upload") {
        w.remote.before = null;
        w.engine.setContext(w.ctx, false);
      }
    };
    await w.start();
    expect(w.transfers()).toEqual(["upload a.md"]);
    expect(w.state().queue.map((q) => q.path)).toEqual(["a.md", "b.md"]);
    expect(await w.cloud.paths()).toEqual([]);
  }],
  ["25 an unreadable stored state", async (w) => {
    await w.local.put("a.md", "local");
    await w.cloud.put("a.md", "nube");
    w.storage.data.set(stateKey(w.ctx), "[]");
    await w.start();
    expect(w.notices).toEqual([T.STATE_NOT_READ, T.otherNoteNamed("a.md")]);
    expect(await w.local.get("a.md")).toBe("local");
    expect(await w.cloud.get("a.md")).toBe("nube");
  }],
];
