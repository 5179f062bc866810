// @vitest-environment node
// The mirror against the local platform: the real disk adapter on a temporary folder, the real
// files adapter against the files service and its tables on a private PostgreSQL, with the
// service's fault rules. The seeded runs replay with
//   MIRROR_SERVICE_SEED=<seed> npx vitest run src/mirror/engine.service.test.ts
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { FaultRule, Platform } from "../../../platform/testing/instance.mjs";
import { CORE_ROWS, mirrorWorld, type MirrorWorld } from "./coreRows.testing";
import { MirrorEngine } from "./engine";
import * as T from "./notices";
import { stateKey } from "./state";
import { platformForFile, serviceAccount, serviceCloud, type ServiceAccount } from "./serviceCloud.testing";

let p: Platform;
platformForFile((started) => (p = started));

// A shared machine under load: each row makes an account and a dozen requests.
describe("reconciliation against the local files service", { timeout: 60_000 }, () => {
  it.each(CORE_ROWS)("%s", async (_n, run) => {
    const a = await serviceAccount(p);
    await run(await mirrorWorld(serviceCloud(a), { accountId: a.profile.teacherId, institutionId: a.profile.institutionId }));
    // Every request went to the service's own address.
    expect(a.urls.filter((u) => !u.startsWith(p.url + "/"))).toEqual([]);
  });
});

async function inStepOnService(files: Record<string, string>): Promise<{ a: ServiceAccount; w: MirrorWorld }> {
  const a = await serviceAccount(p);
  const w = await mirrorWorld(serviceCloud(a), { accountId: a.profile.teacherId, institutionId: a.profile.institutionId });
  await w.inStep(files);
  return { a, w };
}

// Downloads of a note: its content route (the folder look-ups share the prefix).
const DOWNLOAD = { method: "GET", path: "/workspace/archivos/{id}/contenido" };
const REPLACE = { method: "PUT", path: "/workspace/archivos/" };
// Any GET below the files route: a download, or a folder look-up.
const ANY_DOWNLOAD = { method: "GET", path: "/workspace/archivos/" };

// Each fault of the service once, then the service well again: nothing is lost on either side,
// nothing half-written lands on disk, and the two sides agree in the end.
const FAULTS: [string, "local" | "cloud", FaultRule, string][] = [
  ["no space (507) on a replace", "local", { ...REPLACE, action: "status", status: 507 }, T.NO_SPACE],
  ["a server failure (500) on a replace", "local", { ...REPLACE, action: "status", status: 500 }, T.COPY_FAILED],
  ["a dropped connection on a download", "cloud", { ...DOWNLOAD, action: "drop" }, T.COPY_FAILED],
  ["a truncated download", "cloud", { ...DOWNLOAD, action: "truncate" }, T.COPY_FAILED],
  ["a corrupted download", "cloud", { ...DOWNLOAD, action: "corrupt" }, T.COPY_FAILED],
  ["a redirect on a download, not followed", "cloud", { ...DOWNLOAD, action: "redirect", body: { location: "/health" } }, T.COPY_FAILED],
  ["an expired sign-in (401) on a download", "cloud", { ...DOWNLOAD, action: "status", status: 401 }, T.COPY_FAILED],
];

describe("faults of the local files service", { timeout: 60_000 }, () => {
  it.each(FAULTS)("%s", async (_n, side, rule, notice) => {
    const { a, w } = await inStepOnService({ "a.md": "uno" });
    if (side === "local") await w.local.put("a.md", "local nuevo");
    else await w.cloud.put("a.md", "nube nueva");
    const id = (await w.cloud.remote.list(new AbortController().signal)).find((e) => e.path === "a.md")!.id;
    await p.admin.addFault({ ...rule, path: rule.path.replace("{id}", id) });
    await w.settle();
    // Nothing half-done: the note is as it was on the side that did not change.
    expect(await w.local.get("a.md")).toBe(side === "local" ? "local nuevo" : "uno");
    expect(await w.cloud.get("a.md")).toBe(side === "local" ? "uno" : "nube nueva");
    expect(w.notices).toEqual([notice]);
    await p.admin.clearFaults();
    await w.settle();
    const expected = side === "local" ? "local nuevo" : "nube nueva";
    expect([await w.local.get("a.md"), await w.cloud.get("a.md")]).toEqual([expected, expected]);
    expect(w.backups).toEqual([]);
    expect(a.urls.filter((u) => !u.startsWith(p.url + "/"))).toEqual([]);
  });

  it("another device saves between the listing and the replace: its text stays, the local one wins later and the other is kept aside", async () => {
    const { w } = await inStepOnService({ "a.md": "uno" });
    await w.local.put("a.md", "local", Date.now() + 3_600_000);
    await p.admin.addFault({ ...REPLACE, action: "edit", body: { text: "de otro equipo" } });
    await w.settle();
    expect(await w.local.get("a.md")).toBe("local");
    expect(await w.cloud.get("a.md")).toBe("local");
    expect(w.backups).toEqual(["cloud a.md de otro equipo"]);
    expect(w.notices).toEqual([T.conflictKeptAt("/respaldo/a.md")]);
  });

  // The service deletes only what the mirror saw: a save or a new note of another device that
  // lands between the listing and the delete keeps the removal from being carried out.
  it.each([
    ["a note, replaced on another device", "a.md", false, "a.md", { "a.md": "de otro equipo" }],
    ["a folder, where another device adds a note", "d", true, "d/nuevo.md", { "d/b.md": "dos", "d/nuevo.md": "de otro equipo" }],
    ["a folder, where another device changes a note", "d", true, "d/b.md", { "d/b.md": "de otro equipo" }],
  ] as const)("removing %s just before the delete: nothing goes and the removal is kept", async (_n, gone, isFolder, other, kept) => {
    const { w } = await inStepOnService({ "a.md": "uno", "d/b.md": "dos" });
    await w.local.del(gone);
    w.engine.remove(gone, isFolder);
    w.remote.before = async (op) => {
      if (op !== "remove") return;
      w.remote.before = null;
      await w.cloud.put(other, "de otro equipo");
    };
    await w.settle();
    await w.settle();
    for (const [path, text] of Object.entries(kept)) expect([path, await w.cloud.get(path)]).toEqual([path, text]);
    expect(await w.local.get(isFolder ? "d/b.md" : "a.md")).toBeUndefined();
    expect(w.notices).toEqual([T.SUPPRESSED]);
    expect(w.state().queue).toEqual([expect.objectContaining({ type: "remove", path: gone, blocked: true })]);
  });

  it("a move whose source delete is cut off leaves the copy; a new start finishes the move with nothing twice", async () => {
    const { w } = await inStepOnService({ "a.md": "uno" });
    await w.local.put("b/a.md", "uno");
    await w.local.del("a.md");
    w.engine.move("a.md", "b/a.md", false);
    await p.admin.addFault({ method: "DELETE", path: "/workspace/archivos/", action: "drop", times: 10 });
    await w.settle();
    expect(await w.cloud.paths()).toEqual(["a.md", "b", "b/a.md"]);
    expect(w.notices).toEqual([T.COPY_FAILED]);
    w.engine.dispose();
    await p.admin.clearFaults();
    const again = w.makeEngine();
    again.setContext(w.ctx, true);
    await again.idle();
    expect(await w.cloud.paths()).toEqual(["b", "b/a.md"]);
    expect(await w.cloud.get("b/a.md")).toBe("uno");
    expect(Object.keys(again.currentState()!.records).sort()).toEqual(["b", "b/a.md"]);
    expect(again.currentState()!.queue).toEqual([]);
    again.dispose();
  });

  it("a crash right after the upload answered, before the record: the restart records by hash and sends nothing again", async () => {
    const a = await serviceAccount(p);
    const w = await mirrorWorld(serviceCloud(a), { accountId: a.profile.teacherId, institutionId: a.profile.institutionId });
    await w.local.put("a.md", "uno");
    const inner = w.remote.upload;
    w.remote.upload = async (...args) => {
      const answer = await inner(...args);
      w.engine.dispose(); // the app dies with the answer in hand
      return answer;
    };
    await w.start();
    w.remote.upload = inner;
    expect(JSON.parse(w.storage.data.get(stateKey(w.ctx))!).records).toEqual({});

    const again = new MirrorEngine({
      disk: w.disk,
      remote: w.remote,
      persistence: w.storage,
      onNotice: (m) => w.notices.push(m),
      provisional: { isProvisional: () => false, revision: () => 0 },
    });
    w.remote.log.length = 0;
    again.setContext(w.ctx, true);
    await again.idle();
    expect(w.remote.log.filter((l) => l !== "list")).toEqual([]);
    expect(again.currentState()?.records["a.md"]).toBeDefined();
    expect(await w.cloud.paths()).toEqual(["a.md"]);
    again.dispose();
  });
});

// Seeded runs: local edits, another device's edits and the service's faults in any order; after
// the mirror settles with the service well again, no text is lost and the sides agree.
type Step =
  | { k: "local"; p: number }
  | { k: "cloud"; p: number }
  | { k: "fault"; rule: number }
  | { k: "pass" };
const NOTES = ["a.md", "d/b.md"];
const RULES: FaultRule[] = [
  { ...REPLACE, action: "status", status: 507 },
  { method: "POST", path: "/workspace/archivos", action: "status", status: 500 },
  { ...ANY_DOWNLOAD, action: "drop" },
  { ...ANY_DOWNLOAD, action: "truncate" },
  { ...ANY_DOWNLOAD, action: "corrupt" },
  { ...ANY_DOWNLOAD, action: "redirect", body: { location: "/health" } },
  { ...REPLACE, action: "edit", body: { text: "editada en otro equipo" } },
];
const step: fc.Arbitrary<Step> = fc.oneof(
  fc.record({ k: fc.constant("local" as const), p: fc.integer({ min: 0, max: NOTES.length - 1 }) }),
  fc.record({ k: fc.constant("cloud" as const), p: fc.integer({ min: 0, max: NOTES.length - 1 }) }),
  fc.record({ k: fc.constant("fault" as const), rule: fc.integer({ min: 0, max: RULES.length - 1 }) }),
  fc.constant({ k: "pass" as const }),
);

describe("seeded runs against the local files service", () => {
  it("lose nothing and converge", async () => {
    const seed = process.env.MIRROR_SERVICE_SEED ? Number(process.env.MIRROR_SERVICE_SEED) : Date.now() % 2_147_483_647;
    let n = 0;
    try {
      await fc.assert(
        fc.asyncProperty(fc.array(step, { minLength: 3, maxLength: 8 }), async (steps) => {
          await p.admin.clearFaults();
          const a = await serviceAccount(p);
          const w = await mirrorWorld(serviceCloud(a), { accountId: a.profile.teacherId, institutionId: a.profile.institutionId });
          const live = new Set<string>();
          // Faults wait for the next pass and hold only during it (another device's hands and
          // the checks use the same service).
          const pending: FaultRule[] = [];
          // The first pass ends before the hands start, so each hand's "before" is what it replaces.
          w.engine.setContext(w.ctx, true);
          await w.engine.idle();
          for (const s of steps) {
            if (s.k === "local" || s.k === "cloud") {
              const path = NOTES[s.p];
              const t = `${s.k} ${++n}`;
              const before = s.k === "local" ? await w.local.get(path) : await w.cloud.get(path);
              if (before !== undefined) live.delete(before);
              live.add(t);
              if (s.k === "local") await w.local.put(path, t);
              else await w.cloud.put(path, t);
            } else if (s.k === "fault") pending.push(RULES[s.rule]);
            else {
              for (const r of pending.splice(0)) await p.admin.addFault(r);
              await w.settle();
              await p.admin.clearFaults();
            }
          }
          await p.admin.clearFaults();
          for (let i = 0; i < 3; i++) await w.settle();
          const everywhere = new Set<string | undefined>(w.backups.map((b) => b.split(" ").slice(2).join(" ")));
          for (const path of NOTES) {
            const l = await w.local.get(path);
            const r = await w.cloud.get(path);
            everywhere.add(l).add(r);
            // Two notes of one name the mirror never saw as one stay apart, with their notice.
            if (w.state().distinct[path] !== undefined) expect(w.notices).toContain(T.otherNoteNamed(path));
            else expect({ path, l, r }).toEqual({ path, l: r, r });
          }
          for (const t of live) expect(everywhere, `lost "${t}"`).toContain(t);
          // Requests only to the service's own address; the token never stored nor shown.
          expect(a.urls.filter((u) => !u.startsWith(p.url + "/"))).toEqual([]);
          expect(a.token.length).toBeGreaterThan(20);
          expect([...w.storage.data.values(), ...w.notices].filter((v) => v.includes(a.token))).toEqual([]);
          w.engine.dispose();
        }),
        { seed, numRuns: Number(process.env.MIRROR_SERVICE_RUNS ?? 3) },
      );
    } catch (e) {
      console.error(`Mirror run against the service failed; replay with MIRROR_SERVICE_SEED=${seed}`);
      throw e;
    }
  }, 300_000);
});
