// Random runs of edits on both sides, faults, crashes and restarts, and switches to another
// account and back; after the mirror settles, nothing a user wrote is lost and both sides
// agree, and no engine ever asked a cloud for an identity it no longer served. A failing run
// prints its seed; replay it with MIRROR_SEED=<seed> npx vitest run src/mirror/engine.random.test.ts
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { recorded } from "./coreRows.testing";
import { MirrorEngine } from "./engine";
import { stateKey, within } from "./state";
import { CTX, FakeDisk, FakeRemote, MemoryStorage } from "./testing";

const PATHS = ["a.md", "b.md", "d/c.md", "d/e.md", "f/g.md"];
const FOLDERS = ["d", "f"];

type Cmd =
  | { k: "localWrite"; p: number; viaApp: boolean }
  | { k: "localDelete"; p: number; viaApp: boolean }
  | { k: "localRename"; p: number; q: number; viaApp: boolean }
  | { k: "cloudWrite"; p: number }
  | { k: "cloudDelete"; p: number }
  | { k: "fault"; op: "list" | "upload" | "replace" | "download" | "remove" | "move"; status: number }
  | { k: "crash"; at: number }
  | { k: "offline" }
  | { k: "switchAccount" }
  | { k: "pass" };

const idx = fc.integer({ min: 0, max: PATHS.length - 1 });
const cmd: fc.Arbitrary<Cmd> = fc.oneof(
  fc.record({ k: fc.constant("localWrite" as const), p: idx, viaApp: fc.boolean() }),
  fc.record({ k: fc.constant("localDelete" as const), p: idx, viaApp: fc.boolean() }),
  fc.record({ k: fc.constant("localRename" as const), p: idx, q: idx, viaApp: fc.boolean() }),
  fc.record({ k: fc.constant("cloudWrite" as const), p: idx }),
  fc.record({ k: fc.constant("cloudDelete" as const), p: idx }),
  fc.record({
    k: fc.constant("fault" as const),
    op: fc.constantFrom("list" as const, "upload" as const, "replace" as const, "download" as const, "remove" as const, "move" as const),
    status: fc.constantFrom(500, 507, 401),
  }),
  fc.record({ k: fc.constant("crash" as const), at: fc.integer({ min: 1, max: 6 }) }),
  fc.constant({ k: "offline" as const }),
  fc.constant({ k: "switchAccount" as const }),
  fc.constant({ k: "pass" as const }),
);

async function run(cmds: Cmd[]): Promise<void> {
  const disk = new FakeDisk();
  // The signed-in account's cloud, where the other device works, and a second account's.
  const remote = new FakeRemote(true);
  const otherRemote = new FakeRemote(true);
  const OTHER = { ...CTX, accountId: "t2" };
  const storage = new MemoryStorage();
  const otherKey = stateKey({ ...CTX, root: "/otra" });
  storage.data.set(otherKey, "ajeno");
  const backups: string[] = [];
  const live = new Set<string>();
  let n = 0;
  let onOther = false;
  // Calls an engine made after it was let go (a restart or an account switch): none may exist.
  const late: string[] = [];
  let retire = () => {};
  let crashHook: (() => void) | null = null;
  const make = () => {
    const ctx = onOther ? OTHER : CTX;
    const seen = recorded(onOther ? otherRemote : remote);
    let retired = false;
    seen.before = (op) => {
      if (retired) late.push(`${ctx.accountId} ${op}`);
      else crashHook?.();
    };
    const e = new MirrorEngine({
      disk,
      remote: seen,
      persistence: storage,
      onNotice: () => {},
      backup: async (_c, _p, b) => {
        backups.push(new TextDecoder().decode(b));
        return "/respaldo";
      },
      provisional: { isProvisional: () => false, revision: () => 0 },
    });
    e.setContext(ctx, true);
    retire = () => {
      retired = true;
      e.dispose();
    };
    return e;
  };
  let engine = make();
  const settle = async () => {
    await engine.sync();
    await engine.idle();
  };
  const localFiles = () => [...disk.files.keys()];

  for (const c of cmds) {
    switch (c.k) {
      case "localWrite": {
        const p = PATHS[c.p];
        if (FOLDERS.includes(p) || disk.folders.has(p)) break;
        const t = `local ${++n}`;
        const before = disk.get(p);
        if (before !== undefined) live.delete(before);
        live.add(t);
        disk.put(p, t);
        if (c.viaApp) engine.changed(p);
        break;
      }
      case "localDelete": {
        const p = PATHS[c.p];
        const before = disk.get(p);
        if (before === undefined) break;
        live.delete(before);
        disk.del(p);
        if (c.viaApp) engine.remove(p, false);
        break;
      }
      case "localRename": {
        const p = PATHS[c.p];
        const q = PATHS[c.q];
        if (p === q || disk.get(p) === undefined || disk.get(q) !== undefined) break;
        disk.rename(p, q);
        if (c.viaApp) engine.move(p, q, false);
        break;
      }
      case "cloudWrite": {
        const p = PATHS[c.p];
        const t = `nube ${++n}`;
        const before = remote.get(p);
        if (before !== undefined) live.delete(before);
        live.add(t);
        remote.put(p, t);
        break;
      }
      case "cloudDelete": {
        const p = PATHS[c.p];
        const before = remote.get(p);
        if (before === undefined) break;
        live.delete(before);
        remote.del(p);
        break;
      }
      case "fault":
        remote.faults.set(c.op, Object.assign(new Error(String(c.status)), { code: "http", status: c.status }));
        break;
      case "crash": {
        // The app dies at the n-th request of the next pass; a new one starts from storage.
        let calls = 0;
        crashHook = () => {
          if (++calls === c.at) retire();
        };
        await settle();
        crashHook = null;
        retire();
        engine = make();
        break;
      }
      case "offline": {
        const ctx = onOther ? OTHER : CTX;
        engine.setContext(ctx, false);
        await settle();
        engine.setContext(ctx, true);
        break;
      }
      case "switchAccount":
        // A new engine for the other account, as the controller makes one on a new sign-in.
        retire();
        onOther = !onOther;
        engine = make();
        break;
      case "pass":
        await settle();
        break;
    }
  }
  remote.faults.clear();
  if (onOther) {
    retire();
    onOther = false;
    engine = make();
  }
  for (let i = 0; i < 4; i++) await settle();
  // Let a pass still running on a retired engine show any call it would make.
  await new Promise((r) => setTimeout(r, 0));

  const st = engine.currentState()!;
  // Nothing a user wrote is lost: it is on disk, in the cloud or in the conflict copies.
  const everywhere = new Set([
    ...localFiles().map((p) => disk.get(p)),
    ...remote.paths().map((p) => remote.get(p)),
    ...otherRemote.paths().map((p) => otherRemote.get(p)),
    ...backups,
  ]);
  for (const t of live) expect(everywhere, `lost "${t}"`).toContain(t);
  // Both sides agree on every path neither kept apart nor held by a kept removal.
  // (A removal or move still queued holds its paths: kept with the suppression notice, or
  // refused at a taken destination with the failure's notice.)
  const held = (p: string) =>
    st.queue.some((q) => q.type !== "change" && (within(p, q.path) || (q.to !== undefined && within(p, q.to)))) ||
    st.distinct[p] !== undefined;
  for (const p of PATHS) {
    if (held(p)) continue;
    const l = disk.get(p);
    const r = remote.get(p);
    if (l === undefined && r === undefined) continue;
    expect({ p, l, r }).toEqual({ p, l: r, r });
  }
  // Another folder's state is never touched.
  expect(storage.data.get(otherKey)).toBe("ajeno");
  // No request after an engine was let go: none for an earlier identity.
  expect(late).toEqual([]);
  engine.dispose();
}

describe("random runs on both sides", () => {
  it("lose nothing and converge", async () => {
    const seed = process.env.MIRROR_SEED ? Number(process.env.MIRROR_SEED) : Date.now() % 2_147_483_647;
    try {
      await fc.assert(
        fc.asyncProperty(fc.array(cmd, { maxLength: 30 }), (cmds) => run(cmds)),
        { seed, numRuns: Number(process.env.MIRROR_RUNS ?? 150) },
      );
    } catch (e) {
      console.error(`Mirror random run failed; replay with MIRROR_SEED=${seed}`);
      throw e;
    }
  }, 120_000);
});
