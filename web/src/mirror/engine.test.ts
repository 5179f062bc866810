import { describe, expect, it } from "vitest";
import * as T from "./notices";
import { serializeMirrorState, stateKey, type MirrorState, type QueueEntry } from "./state";
import { CTX, harness, sha, type Harness } from "./testing";

const KEY = stateKey(CTX);

/** Starts the engine on the context, optionally over a stored state. */
async function start(h: Harness, stored?: string): Promise<void> {
  if (stored !== undefined) h.storage.data.set(KEY, stored);
  h.engine.setContext(CTX, true);
  await h.engine.idle();
}

/** A folder already in step: each file written locally and carried up. */
async function inStep(files: Record<string, string>, opts?: Parameters<typeof harness>[0]): Promise<Harness> {
  const h = harness(opts);
  for (const [p, t] of Object.entries(files)) h.disk.put(p, t);
  await start(h);
  h.remote.log.length = 0;
  h.notices.length = 0;
  return h;
}

const transfers = (h: Harness) => h.remote.log.filter((l) => l !== "list");
const queue = (h: Harness) => h.state().queue.map((q) => ({ type: q.type, path: q.path, blocked: q.blocked === true }));
const stored = (h: Harness): MirrorState => JSON.parse(h.storage.data.get(KEY) as string) as MirrorState;

type Row = [string, () => Promise<void>];

const matrix: Row[] = [
  [
    "1 new local note: uploaded and recorded",
    async () => {
      const h = harness();
      h.disk.put("a.md", "uno");
      await start(h);
      expect(transfers(h)).toEqual(["upload a.md"]);
      expect(h.remote.get("a.md")).toBe("uno");
      expect(h.state().records["a.md"].remote.id).toBe(h.remote.byPath("a.md")!.id);
      expect(h.state().queue).toEqual([]);
      expect(h.notices).toEqual([]);
      expect(stored(h).records["a.md"]).toBeDefined();
    },
  ],
  [
    "2 new cloud note: downloaded onto nothing, recorded with the cloud's time",
    async () => {
      const h = harness();
      h.remote.put("d/b.md", "dos", 5000);
      await start(h);
      expect(transfers(h)).toEqual(["download d/b.md"]);
      expect(h.disk.get("d/b.md")).toBe("dos");
      expect(h.state().records["d/b.md"].local.mtime).toBe(5000);
      expect(h.state().records["d"].local.kind).toBe("folder");
      expect(h.notices).toEqual([]);
    },
  ],
  [
    "3 same text on both sides: recorded, nothing sent",
    async () => {
      const h = harness();
      h.disk.put("a.md", "igual");
      h.remote.put("a.md", "igual");
      await start(h);
      expect(transfers(h)).toEqual([]);
      expect(h.state().records["a.md"].remote.version).toBe(sha("igual"));
    },
  ],
  [
    "4 two different notes of one name: kept apart; a new name or a removal lets both copy",
    async () => {
      const h = harness();
      h.disk.put("a.md", "local");
      h.remote.put("a.md", "nube");
      await start(h);
      expect(transfers(h)).toEqual([]);
      expect(h.notices).toEqual([T.otherNoteNamed("a.md")]);
      expect(h.state().distinct["a.md"]).toBe(h.remote.byPath("a.md")!.id);
      h.disk.rename("a.md", "c.md");
      await h.settle();
      expect(h.remote.get("c.md")).toBe("local");
      expect(h.disk.get("a.md")).toBe("nube");
      expect(h.state().distinct).toEqual({});

      const g = harness();
      g.disk.put("a.md", "local");
      g.remote.put("a.md", "nube");
      await start(g);
      g.disk.del("a.md");
      await g.settle();
      expect(g.disk.get("a.md")).toBe("nube");
    },
  ],
  [
    "5 a note written again over a kept removal may replace the unknown cloud note; the later time wins",
    async () => {
      const blocked: MirrorState = {
        version: 1,
        serial: 1,
        records: {},
        queue: [{ id: 1, type: "remove", path: "a.md", directory: false, blocked: true }],
        distinct: {},
      };
      for (const localLater of [true, false]) {
        const h = harness();
        h.remote.put("a.md", "nube", 3000);
        h.disk.put("a.md", "local", localLater ? 3000 : 1000);
        h.storage.data.set(KEY, serializeMirrorState(blocked));
        h.engine.setContext(CTX, true);
        h.engine.changed("a.md");
        expect(h.state().queue).toEqual([{ id: 2, type: "change", path: "a.md", replaceUnknown: true }]);
        await h.settle();
        expect(h.state().distinct).toEqual({});
        if (localLater) {
          expect(transfers(h)).toEqual(["download a.md", "replace a.md"]);
          expect(h.remote.get("a.md")).toBe("local");
          expect(h.backups).toEqual([{ path: "a.md", side: "cloud", text: "nube" }]);
        } else {
          expect(transfers(h)).toEqual(["download a.md"]);
          expect(h.disk.get("a.md")).toBe("nube");
          expect(h.backups).toEqual([{ path: "a.md", side: "local", text: "local" }]);
        }
        expect(h.notices).toEqual([T.conflictKeptAt("/datos/conflictos/a.md")]);
      }
    },
  ],
  [
    "6 changed here only: replaced with the recorded version as the one last seen",
    async () => {
      const h = await inStep({ "a.md": "uno" });
      h.disk.put("a.md", "dos");
      await h.settle();
      expect(transfers(h)).toEqual(["replace a.md"]);
      expect(h.remote.get("a.md")).toBe("dos");
      expect(h.notices).toEqual([]);
      expect(h.backups).toEqual([]);
    },
  ],
  [
    "7 changed in the cloud only: downloaded over the unchanged file",
    async () => {
      const h = await inStep({ "a.md": "uno" });
      h.remote.put("a.md", "nube");
      await h.settle();
      expect(transfers(h)).toEqual(["download a.md"]);
      expect(h.disk.get("a.md")).toBe("nube");
      expect(h.notices).toEqual([]);
      expect(h.backups).toEqual([]);
    },
  ],
  [
    "8 changed on both sides, cloud later: downloaded, the local text kept aside, conflict notice",
    async () => {
      const h = await inStep({ "a.md": "uno" });
      h.disk.put("a.md", "local", 10);
      h.remote.put("a.md", "nube", 99_000_000);
      await h.settle();
      expect(h.disk.get("a.md")).toBe("nube");
      expect(h.backups).toEqual([{ path: "a.md", side: "local", text: "local" }]);
      expect(h.notices).toEqual([T.conflictKeptAt("/datos/conflictos/a.md")]);
      expect(h.state().queue).toEqual([]);
    },
  ],
  [
    "9 changed on both sides, same time: the local text wins, the cloud's kept aside",
    async () => {
      const h = await inStep({ "a.md": "uno" });
      h.remote.put("a.md", "nube", 7000);
      h.disk.put("a.md", "local", 7000);
      await h.settle();
      expect(transfers(h)).toEqual(["download a.md", "replace a.md"]);
      expect(h.remote.get("a.md")).toBe("local");
      expect(h.backups).toEqual([{ path: "a.md", side: "cloud", text: "nube" }]);
      expect(h.notices).toEqual([T.conflictKeptAt("/datos/conflictos/a.md")]);
    },
  ],
  [
    "10 the cloud replaced the file with the same text: the record takes the new id",
    async () => {
      const h = await inStep({ "a.md": "uno" });
      h.remote.del("a.md");
      const again = h.remote.put("a.md", "uno");
      await h.settle();
      expect(transfers(h)).toEqual([]);
      expect(h.state().records["a.md"].remote.id).toBe(again.id);
    },
  ],
  [
    "11 deleted outside the app: kept in the cloud, not brought back; writing it again clears that",
    async () => {
      const h = await inStep({ "a.md": "uno" });
      h.disk.del("a.md");
      await h.settle();
      await h.settle();
      expect(transfers(h)).toEqual([]);
      expect(h.disk.get("a.md")).toBeUndefined();
      expect(h.remote.get("a.md")).toBe("uno");
      expect(queue(h)).toEqual([{ type: "remove", path: "a.md", blocked: true }]);
      expect(h.notices[0]).toBe(T.REMOVAL_KEPT);
      // Written later than the kept cloud text, which is kept aside before it is replaced.
      h.disk.put("a.md", "otra vez", h.remote.clock + 1);
      h.engine.changed("a.md");
      await h.settle();
      expect(h.remote.get("a.md")).toBe("otra vez");
      expect(h.backups).toEqual([{ path: "a.md", side: "cloud", text: "uno" }]);
      expect(h.state().queue).toEqual([]);
    },
  ],
  [
    "12 deleted on another device: uploaded again",
    async () => {
      const h = await inStep({ "a.md": "uno" });
      h.remote.del("a.md");
      await h.settle();
      expect(transfers(h)).toEqual(["upload a.md"]);
      expect(h.remote.get("a.md")).toBe("uno");
    },
  ],
  [
    "13 renamed outside the app: moved in the cloud; two identical candidates are not a move",
    async () => {
      const h = await inStep({ "a.md": "uno" });
      h.disk.rename("a.md", "b.md");
      await h.settle();
      expect(transfers(h)).toEqual(["move a.md -> b.md"]);
      expect(h.remote.paths()).toEqual(["b.md"]);
      expect(Object.keys(h.state().records)).toEqual(["b.md"]);

      const g = await inStep({ "a.md": "uno" });
      g.disk.rename("a.md", "b.md");
      g.disk.put("c.md", "uno");
      await g.settle();
      expect(g.remote.paths()).toEqual(["a.md", "b.md", "c.md"]);
      expect(transfers(g).filter((t) => t.startsWith("move") || t.startsWith("remove"))).toEqual([]);
      expect(queue(g)).toEqual([{ type: "remove", path: "a.md", blocked: true }]);
    },
  ],
  [
    "14 moves through the interface: copied; a cloud edit since the record comes down; a local edit wins with the notice",
    async () => {
      const h = await inStep({ "x/a.md": "uno", "x/b.md": "dos" });
      h.disk.rename("x", "y");
      h.engine.move("x", "y", true);
      await h.settle();
      expect(h.remote.paths()).toEqual(["y", "y/a.md", "y/b.md"]);
      expect(Object.keys(h.state().records).sort()).toEqual(["y", "y/a.md", "y/b.md"]);
      expect(h.state().queue).toEqual([]);

      const g = await inStep({ "x/a.md": "uno" });
      g.remote.put("x/a.md", "nube");
      g.disk.rename("x", "y");
      g.engine.move("x", "y", true);
      await g.settle();
      expect(g.disk.get("y/a.md")).toBe("nube");
      expect(g.remote.get("y/a.md")).toBe("nube");

      const k = await inStep({ "x/a.md": "uno" });
      k.remote.put("x/a.md", "nube", 10);
      k.disk.rename("x", "y");
      k.disk.put("y/a.md", "local", 99_000_000);
      k.engine.move("x", "y", true);
      k.engine.changed("y/a.md");
      await k.settle();
      expect(k.remote.get("y/a.md")).toBe("local");
      expect(k.backups).toEqual([{ path: "y/a.md", side: "cloud", text: "nube" }]);
      expect(k.notices).toContain(T.conflictKeptAt("/datos/conflictos/y/a.md"));
    },
  ],
  [
    "15 removals through the interface: carried out only over what the mirror saw",
    async () => {
      const h = await inStep({ "a.md": "uno", "d/b.md": "dos" });
      h.disk.del("a.md");
      h.engine.remove("a.md", false);
      h.disk.del("d");
      h.engine.remove("d", true);
      await h.settle();
      expect(h.remote.paths()).toEqual([]);
      expect(h.state().records).toEqual({});

      const changed = await inStep({ "a.md": "uno" });
      changed.remote.put("a.md", "de otro equipo");
      changed.disk.del("a.md");
      changed.engine.remove("a.md", false);
      await changed.settle();
      expect(changed.remote.get("a.md")).toBe("de otro equipo");
      expect(queue(changed)).toEqual([{ type: "remove", path: "a.md", blocked: true }]);
      expect(changed.notices).toEqual([T.SUPPRESSED]);

      const unseen = await inStep({ "d/b.md": "dos" });
      unseen.remote.put("d/nueva.md", "de otro equipo");
      unseen.disk.del("d");
      unseen.engine.remove("d", true);
      await unseen.settle();
      expect(unseen.remote.paths()).toEqual(["d", "d/b.md", "d/nueva.md"]);

      const foreign = await inStep({ "d/b.md": "dos" });
      foreign.remote.foreign.add("d");
      foreign.disk.del("d");
      foreign.engine.remove("d", true);
      await foreign.settle();
      expect(foreign.remote.paths()).toEqual(["d", "d/b.md"]);
      expect(transfers(foreign)).toEqual([]);
    },
  ],
  [
    "16 queue order: a removal before a new note of that name; later entries wait behind a kept one",
    async () => {
      const h = await inStep({ "a.md": "uno" });
      h.engine.remove("a.md", false);
      h.disk.put("a.md", "nuevo");
      h.engine.changed("a.md");
      await h.settle();
      expect(transfers(h)).toEqual(["remove a.md", "upload a.md"]);
      expect(h.remote.get("a.md")).toBe("nuevo");

      const g = await inStep({ "x/a.md": "uno", "z.md": "z" });
      g.remote.put("x/nueva.md", "de otro equipo");
      g.disk.del("x");
      g.engine.remove("x", true);
      g.disk.rename("z.md", "x/z.md");
      g.engine.move("z.md", "x/z.md", false);
      await g.settle();
      expect(transfers(g).some((t) => t.startsWith("move"))).toBe(false);
      expect(queue(g).filter((q) => q.type !== "change")).toEqual([
        { type: "remove", path: "x", blocked: true },
        { type: "move", path: "z.md", blocked: false },
      ]);

      const k = harness();
      const blockedMove: QueueEntry = { id: 4, type: "move", path: "m.md", to: "n.md", directory: false, blocked: true };
      await start(k, serializeMirrorState({ version: 1, serial: 4, records: {}, queue: [blockedMove], distinct: {} }));
      k.engine.changed("n.md");
      expect(k.state().queue).toEqual([
        { id: 4, type: "remove", path: "m.md", directory: false, blocked: true },
        { id: 5, type: "change", path: "n.md" },
      ]);
    },
  ],
  [
    "17 an unconfirmed removal is unblocked once the cloud lists the recorded id, or the marked one",
    async () => {
      const h = await inStep({ "a.md": "uno" });
      const st = h.state();
      st.queue.push({ id: 9, type: "remove", path: "a.md", directory: false, blocked: true, unconfirmed: true });
      h.disk.del("a.md");
      await h.settle();
      expect(h.remote.paths()).toEqual([]);
      expect(h.state().queue).toEqual([]);

      const g = harness();
      const cloud = g.remote.put("a.md", "nube");
      await start(
        g,
        serializeMirrorState({
          version: 1,
          serial: 2,
          records: {},
          queue: [{ id: 2, type: "remove", path: "a.md", directory: false, blocked: true, unconfirmed: true }],
          distinct: { "a.md": cloud.id },
        }),
      );
      expect(g.state().queue).toEqual([]);
      expect(g.disk.get("a.md")).toBe("nube");
    },
  ],
  [
    "18 a download onto unsaved text or onto a file saved meanwhile is refused and decided again",
    async () => {
      const h = await inStep({ "a.md": "uno" });
      h.remote.put("a.md", "nube", 5000);
      h.disk.dirty.add("a.md");
      await h.settle();
      expect(h.disk.get("a.md")).toBe("uno");
      expect(queue(h)).toEqual([{ type: "change", path: "a.md", blocked: false }]);
      h.disk.dirty.clear();
      h.disk.put("a.md", "guardada", 9000);
      await h.settle();
      expect(h.remote.get("a.md")).toBe("guardada");
      expect(h.backups.map((b) => b.text)).toEqual(["nube"]);

      const g = await inStep({ "a.md": "uno" });
      g.remote.put("a.md", "nube", 99_000_000);
      g.disk.beforeWrite = (p) => {
        g.disk.beforeWrite = null;
        g.disk.put(p, "guardada justo", 10);
      };
      await g.settle();
      expect(g.disk.writes).toEqual([]);
      await g.settle();
      expect(g.disk.writes.length).toBe(1);
      expect(g.disk.get("a.md")).toBe("nube");
      expect(g.backups.map((b) => b.text)).toEqual(["guardada justo"]);
    },
  ],
  [
    "19 a file changing while it is read is read again; no record of the wrong text",
    async () => {
      const h = harness();
      h.disk.put("a.md", "primera");
      h.disk.afterRead = (p) => {
        h.disk.afterRead = null;
        h.disk.put(p, "segunda");
      };
      await start(h);
      expect(h.remote.get("a.md")).toBe("segunda");
      expect(h.state().records["a.md"].local.sha256).toBe(sha("segunda"));
      expect(h.state().records["a.md"].remote.version).toBe(sha("segunda"));
    },
  ],
  [
    "20 a folder and a file of one name: the notice, nothing copied",
    async () => {
      const h = harness();
      h.disk.folders.add("x.md");
      h.remote.put("x.md", "texto");
      await start(h);
      expect(transfers(h)).toEqual([]);
      expect(h.notices).toEqual([T.FOLDER_AND_FILE]);
    },
  ],
  [
    "21 two cloud entries of one name: the notice, the path and what is below it left alone",
    async () => {
      const h = harness();
      h.remote.put("a.md", "uno");
      h.remote.extra.push({ id: "otro", path: "a.md", kind: "file", mtime: 1, version: sha("dos") });
      h.remote.extra.push({ id: "d1", path: "d", kind: "folder", mtime: 0, version: "" }, { id: "d2", path: "d", kind: "folder", mtime: 0, version: "" });
      h.remote.extra.push({ id: "f", path: "d/b.md", kind: "file", mtime: 1, version: sha("b") });
      await start(h);
      expect(transfers(h)).toEqual([]);
      // Repeated at each pass: the memory of the last notice is cleared once nothing waits.
      expect(new Set(h.notices)).toEqual(new Set([T.CLOUD_SAME_NAME]));
      expect(h.disk.get("a.md")).toBeUndefined();
    },
  ],
  [
    "22 an empty note waits silently; one over the limit gives its notice",
    async () => {
      const h = harness();
      h.disk.put("e.md", "");
      await start(h);
      expect(h.notices).toEqual([]);
      expect(queue(h)).toEqual([{ type: "change", path: "e.md", blocked: false }]);

      const g = harness();
      g.disk.maxFileBytes = 4;
      g.disk.put("g.md", "grande");
      await start(g);
      expect(g.notices).toEqual([T.TOO_LARGE]);
      expect(transfers(g)).toEqual([]);
      expect(queue(g)).toEqual([{ type: "change", path: "g.md", blocked: false }]);
    },
  ],
  [
    "23 a provisional note is not copied; a pass that sees the set change starts over silently",
    async () => {
      const h = harness();
      h.provisional.add("/notas/p.md");
      h.disk.put("p.md", "sin nombre");
      h.engine.changed("p.md");
      await start(h);
      expect(transfers(h)).toEqual([]);
      h.provisional.clear();
      h.revision.n++;
      h.remote.before = (op) => {
        if (op === "list") {
          h.remote.before = null;
          h.revision.n++;
        }
      };
      await h.settle();
      expect(h.remote.log.filter((l) => l === "list").length).toBeGreaterThanOrEqual(3);
      expect(h.remote.get("p.md")).toBe("sin nombre");
      expect(h.notices).toEqual([]);
    },
  ],
  [
    "24 going offline, a 401 or another user mid-pass ends it with the queue whole",
    async () => {
      for (const cut of ["offline", "401", "session"] as const) {
        const h = harness();
        h.disk.put("a.md", "uno");
        h.disk.put("b.md", "dos");
        h.remote.before = (op) => {
          if (op !== "upload") return;
          h.remote.before = null;
          if (cut === "offline") h.engine.setContext(CTX, false);
        };
        if (cut === "401") h.remote.faults.set("upload", Object.assign(new Error("401"), { code: "http", status: 401 }));
        if (cut === "session") h.remote.faults.set("upload", Object.assign(new Error("s"), { code: "session" }));
        await start(h);
        expect(transfers(h)).toEqual(["upload a.md"]);
        expect(queue(h).map((q) => q.path)).toEqual(["a.md", "b.md"]);
        expect(h.notices).toEqual(cut === "offline" ? [] : [T.COPY_FAILED]);
      }
    },
  ],
  [
    "25 a stored state that cannot be read: the notice, a fresh start, nothing deleted, differing notes kept apart",
    async () => {
      const h = harness();
      h.disk.put("a.md", "local");
      h.disk.put("c.md", "igual");
      h.remote.put("a.md", "nube");
      h.remote.put("c.md", "igual");
      await start(h, '{"version":1,"queue":[],"records":{"a.md":{"local":{"path":"b.md"}}}}');
      expect(h.notices).toEqual([T.STATE_NOT_READ, T.otherNoteNamed("a.md")]);
      expect(transfers(h)).toEqual([]);
      expect(h.disk.get("a.md")).toBe("local");
      expect(h.remote.get("a.md")).toBe("nube");
      expect(Object.keys(h.state().records)).toEqual(["c.md"]);
      expect(stored(h).distinct).toEqual({ "a.md": h.remote.byPath("a.md")!.id });
    },
  ],
];

describe("reconciliation", () => {
  it.each(matrix)("%s", async (_name, run) => {
    await run();
  });
});

describe("a note saved again while its losing text is being kept", () => {
  it("is not overwritten, gives no failure notice, and is decided again with its new text kept", async () => {
    const h = await inStep({ "a.md": "uno" });
    h.disk.put("a.md", "local");
    h.remote.put("a.md", "nube", 99_000_000);
    h.disk.afterRead = (p) => {
      h.disk.afterRead = null;
      h.disk.put(p, "guardada otra vez");
    };
    await h.settle();
    expect(h.notices.filter((n) => n === T.COPY_FAILED)).toEqual([]);
    expect(h.disk.get("a.md")).toBe("nube");
    expect(h.backups.map((b) => `${b.side} ${b.text}`)).toEqual(["local guardada otra vez"]);
    expect(h.notices).toEqual([T.conflictKeptAt("/datos/conflictos/a.md")]);
  });
});

describe("an engine let go in the middle of a pass", () => {
  // A step that fails once the engine was let go must end the pass there, not be worded and
  // followed by the next queued entry's or the next path's steps.
  it("while a queued removal is under way: no other removal, no notice", async () => {
    const h = await inStep({ "a.md": "uno", "b.md": "dos", "c.md": "tres" });
    for (const p of ["a.md", "b.md"]) {
      h.disk.del(p);
      h.engine.remove(p, false);
    }
    h.remote.before = (o) => {
      if (o === "remove") h.engine.dispose();
    };
    await h.settle();
    expect(transfers(h)).toEqual(["remove a.md"]);
    expect(h.notices).toEqual([]);
  });

  it("while a note is read for its upload and the read fails: no other note is read, no notice", async () => {
    const h = await inStep({ "a.md": "uno", "b.md": "dos" });
    for (const p of ["a.md", "b.md"]) h.disk.put(p, `${p} nueva`);
    const read: string[] = [];
    h.disk.afterRead = (p) => {
      read.push(p);
      h.engine.dispose();
      throw new Error("EIO: la carpeta ya no está");
    };
    await h.settle();
    expect(read).toEqual(["a.md"]);
    expect(transfers(h)).toEqual([]);
    expect(h.notices).toEqual([]);
  });
});
