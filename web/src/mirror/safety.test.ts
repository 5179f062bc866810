import { describe, expect, it } from "vitest";
import { accountFolderName, conflictFileName, keepConflictText, type BackupIo } from "./backup";
import { webStateLock } from "./lock";
import { MirrorEngine } from "./engine";
import { stateKey } from "./state";
import { bytes, CTX, harness } from "./testing";

/** A lock manager like the browser's: one holder per name, the next waiter gets it on release. */
function lockManager() {
  const held = new Map<string, Promise<void>>();
  return {
    request(name: string, options: { signal?: AbortSignal }, callback: () => Promise<void>): Promise<unknown> {
      const before = held.get(name) ?? Promise.resolve();
      const run = before.then(() => {
        if (options.signal?.aborted) throw options.signal.reason;
        return callback();
      });
      held.set(
        name,
        run.then(
          () => {},
          () => {},
        ),
      );
      return run;
    },
  };
}

describe("one engine per state", () => {
  it("a second engine on the same state waits, then takes over the stored state and its own events", async () => {
    const lock = webStateLock(lockManager())!;
    const a = harness({ extra: { lock } });
    // A second window or copy of the app: the same folder, cloud and storage.
    const bEngine = new MirrorEngine({ disk: a.disk, remote: a.remote, persistence: a.storage, onNotice: () => {}, lock });

    a.disk.put("a.md", "uno");
    a.engine.setContext(CTX, true);
    await a.engine.idle();
    bEngine.setContext(CTX, true);
    a.disk.put("b.md", "dos");
    bEngine.changed("b.md");
    await bEngine.sync();
    await bEngine.idle();
    // The waiting engine sent nothing and wrote nothing.
    expect(a.remote.log.filter((l) => l !== "list")).toEqual(["upload a.md"]);
    expect(bEngine.currentState()?.queue).toEqual([]);
    const storedBefore = a.storage.data.get(stateKey(CTX));

    a.engine.dispose();
    await new Promise((r) => setTimeout(r, 0));
    await bEngine.idle();
    expect(storedBefore).toContain('"a.md"');
    expect(a.remote.get("b.md")).toBe("dos");
    // It took over the record the first one left: "a.md" is not sent again.
    expect(a.remote.log.filter((l) => l !== "list")).toEqual(["upload a.md", "upload b.md"]);
    bEngine.dispose();
  });
});

describe("conflict copies", () => {
  function memoryIo(): BackupIo & { files: Map<string, string>; folders: string[] } {
    const files = new Map<string, string>();
    const folders: string[] = [];
    return {
      files,
      folders,
      appData: async () => "/home/u/.local/share/tarvo",
      mkdir: async (p) => void folders.push(p),
      createNew: async (p, b) => {
        if (files.has(p)) throw new Error("(os error 17)");
        files.set(p, new TextDecoder().decode(b));
      },
      now: () => new Date("2026-12-17T00:10:05.123Z"),
    };
  }

  it("go to the account's folder in the application data, named by time, side and path, never over an earlier one", async () => {
    const io = memoryIo();
    const ctx = { accountId: "t/1", institutionId: "i 1", root: "/notas" };
    const first = await keepConflictText(ctx, "d/a.md", bytes("uno"), "local", io);
    const second = await keepConflictText(ctx, "d/a.md", bytes("dos"), "cloud", io);
    const third = await keepConflictText(ctx, "d/a.md", bytes("tres"), "local", io);
    expect(first).toBe("/home/u/.local/share/tarvo/conflictos-de-tarvo/i_1-t_1/2026-12-17T00-10-05-123Z local d__a.md");
    expect(second).toBe("/home/u/.local/share/tarvo/conflictos-de-tarvo/i_1-t_1/2026-12-17T00-10-05-123Z nube d__a.md");
    expect(third).toBe("/home/u/.local/share/tarvo/conflictos-de-tarvo/i_1-t_1/2 2026-12-17T00-10-05-123Z local d__a.md");
    expect([...io.files.values()]).toEqual(["uno", "dos", "tres"]);
    expect(accountFolderName(ctx)).not.toContain("/");
  });

  it("keep a long path's end within a file name's limit", () => {
    const name = conflictFileName("x/".repeat(200) + "nota.md", "local", new Date(0));
    expect(name.length).toBeLessThan(200);
    expect(name.endsWith("nota.md")).toBe(true);
  });

  it("a copy that cannot be written leaves both texts where they were", async () => {
    const h = harness({
      extra: {
        backup: async () => {
          throw new Error("disco lleno");
        },
      },
    });
    h.disk.put("a.md", "uno");
    h.engine.setContext(CTX, true);
    await h.engine.idle();
    h.disk.put("a.md", "local", 10);
    h.remote.put("a.md", "nube", 99_000_000);
    await h.settle();
    expect(h.disk.get("a.md")).toBe("local");
    expect(h.remote.get("a.md")).toBe("nube");
  });
});
