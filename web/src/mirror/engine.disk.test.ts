// The core rows of the reconciliation table again, with the real disk adapter on a
// temporary folder.
import { mkdtempSync, promises as fsp, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { createMirrorDisk } from "./disk";
import { MirrorEngine } from "./engine";
import * as T from "./notices";
import { stateKey } from "./state";
import { FakeRemote, MemoryStorage, nodeDiskIo } from "./testing";

const roots: string[] = [];
afterEach(() => {
  for (const r of roots.splice(0)) rmSync(r, { recursive: true, force: true });
});

async function world() {
  const root = mkdtempSync(join(tmpdir(), "tarvo-mirror-"));
  roots.push(root);
  const dirty = new Set<string>();
  const disk = createMirrorDisk(root, { io: nodeDiskIo(), canWrite: (abs) => !dirty.has(abs) });
  const remote = new FakeRemote(true);
  const storage = new MemoryStorage();
  const notices: string[] = [];
  const backups: string[] = [];
  const ctx = { accountId: "t1", institutionId: "i1", root };
  const engine = new MirrorEngine({
    disk,
    remote,
    persistence: storage,
    onNotice: (m) => notices.push(m),
    backup: async (_c, p, b, side) => {
      backups.push(`${side} ${p} ${new TextDecoder().decode(b)}`);
      return "/respaldo/" + p;
    },
    provisional: { isProvisional: () => false, revision: () => 0 },
  });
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
    root, disk, remote, storage, notices, backups, engine, local, dirty, abs, ctx,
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

type W = Awaited<ReturnType<typeof world>>;
const NOW = Date.now();

const rows: [string, (w: W) => Promise<void>][] = [
  ["1 new local note", async (w) => {
    await w.local.put("a.md", "uno");
    await w.start();
    expect(w.transfers()).toEqual(["upload a.md"]);
    expect(w.remote.get("a.md")).toBe("uno");
  }],
  ["2 new cloud note, with its time on disk", async (w) => {
    w.remote.put("d/b.md", "dos", NOW - 60_000);
    await w.start();
    expect(await w.local.get("d/b.md")).toBe("dos");
    const again = await w.disk.snapshot();
    expect(again.find((e) => e.path === "d/b.md")?.mtime).toBe(NOW - 60_000);
    await w.settle();
    expect(w.transfers()).toEqual(["download d/b.md"]);
  }],
  ["3 same text on both sides", async (w) => {
    await w.local.put("a.md", "igual");
    w.remote.put("a.md", "igual");
    await w.start();
    expect(w.transfers()).toEqual([]);
    expect(w.state().records["a.md"]).toBeDefined();
  }],
  ["6 changed here", async (w) => {
    await w.inStep({ "a.md": "uno" });
    await w.local.put("a.md", "dos");
    await w.settle();
    expect(w.transfers()).toEqual(["replace a.md"]);
    expect(w.remote.get("a.md")).toBe("dos");
  }],
  ["7 changed in the cloud", async (w) => {
    await w.inStep({ "a.md": "uno" });
    w.remote.put("a.md", "nube");
    await w.settle();
    expect(await w.local.get("a.md")).toBe("nube");
  }],
  ["8 both changed, cloud later: local text kept aside", async (w) => {
    await w.inStep({ "a.md": "uno" });
    await w.local.put("a.md", "local", NOW - 3_600_000);
    w.remote.put("a.md", "nube", NOW);
    await w.settle();
    expect(await w.local.get("a.md")).toBe("nube");
    expect(w.backups).toEqual(["local a.md local"]);
    expect(w.notices).toEqual([T.conflictKeptAt("/respaldo/a.md")]);
  }],
  ["9 both changed, local later: cloud text kept aside", async (w) => {
    await w.inStep({ "a.md": "uno" });
    w.remote.put("a.md", "nube", NOW - 3_600_000);
    await w.local.put("a.md", "local", NOW);
    await w.settle();
    expect(w.remote.get("a.md")).toBe("local");
    expect(w.backups).toEqual(["cloud a.md nube"]);
  }],
  ["11 deleted outside the app: kept in the cloud, not brought back", async (w) => {
    await w.inStep({ "a.md": "uno" });
    await w.local.del("a.md");
    await w.settle();
    await w.settle();
    expect(await w.local.get("a.md")).toBeUndefined();
    expect(w.remote.get("a.md")).toBe("uno");
    expect(w.notices).toContain(T.REMOVAL_KEPT);
  }],
  ["13 renamed outside the app: moved in the cloud", async (w) => {
    await w.inStep({ "a.md": "uno" });
    await w.local.rename("a.md", "b.md");
    await w.settle();
    expect(w.transfers()).toEqual(["move a.md -> b.md"]);
    expect(w.remote.paths()).toEqual(["b.md"]);
  }],
  ["14 a folder moved through the interface", async (w) => {
    await w.inStep({ "x/a.md": "uno", "x/a_files/i.png": "png" });
    await w.local.rename("x", "y");
    w.engine.move("x", "y", true);
    await w.settle();
    expect(w.remote.paths()).toEqual(["y", "y/a.md", "y/a_files", "y/a_files/i.png"]);
    expect(w.state().queue).toEqual([]);
  }],
  ["15 removed through the interface", async (w) => {
    await w.inStep({ "a.md": "uno" });
    await w.local.del("a.md");
    w.engine.remove("a.md", false);
    await w.settle();
    expect(w.remote.paths()).toEqual([]);
  }],
  ["18 a download onto unsaved text is refused and queued", async (w) => {
    await w.inStep({ "a.md": "uno" });
    w.remote.put("a.md", "nube");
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
  }],
  ["25 an unreadable stored state", async (w) => {
    await w.local.put("a.md", "local");
    w.remote.put("a.md", "nube");
    w.storage.data.set(stateKey(w.ctx), "[]");
    await w.start();
    expect(w.notices).toEqual([T.STATE_NOT_READ, T.otherNoteNamed("a.md")]);
    expect(await w.local.get("a.md")).toBe("local");
    expect(w.remote.get("a.md")).toBe("nube");
  }],
];

describe("reconciliation on a real folder", () => {
  it.each(rows)("%s", async (_n, run) => {
    await run(await world());
  });
});
