import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { emptyBindings, type MirrorBindings } from "./bindings";
import { signedOutRemote, startMirror, type EngineLike, type MirrorControllerDeps } from "./controller";
import type { MirrorDiskOptions } from "./disk";
import type { MirrorRemotePort } from "./engine";
import * as T from "./notices";
import type { FileChange } from "../events/fileChanges";
import type { MirrorContext } from "./state";

interface FakeEngine extends EngineLike {
  contexts: [MirrorContext | null, boolean | undefined][];
  calls: string[];
  disposed: boolean;
  remote: MirrorRemotePort;
}

function setup(opts: { session?: object | null; folder?: string | null; bindings?: MirrorBindings; online?: boolean; answer?: boolean } = {}) {
  let state = {
    session: opts.session === undefined ? { teacherId: "t1", institutionId: "i1" } : opts.session,
    vaultPath: opts.folder === undefined ? "/home/u/notas" : opts.folder,
    tabs: [] as { path: string | null; dirty: boolean }[],
  };
  const storeListeners = new Set<() => void>();
  let bindings = opts.bindings ?? emptyBindings();
  const engines: FakeEngine[] = [];
  const disks: Required<Pick<MirrorDiskOptions, "canWrite" | "onIgnored" | "onWrite">>[] = [];
  const notices: string[] = [];
  const questions: [string, string][] = [];
  const bus = new Set<(c: FileChange) => void>();
  const focus = new Set<() => void>();
  const target = new EventTarget();
  const env = { online: opts.online ?? true, saveFails: false };
  const diskChanged: [string, string][] = [];
  let refreshes = 0;
  const remote = { copiesMoves: true } as MirrorRemotePort;
  const deps: Partial<MirrorControllerDeps> = {
    desktop: () => true,
    store: {
      getState: () => state,
      subscribe: (l) => {
        storeListeners.add(l);
        return () => storeListeners.delete(l);
      },
      diskChanged: (p, t) => diskChanged.push([p, t]),
    },
    createDisk: (_root, o) => {
      disks.push(o);
      return {} as never;
    },
    createEngine: (o) => {
      const e: FakeEngine = {
        contexts: [],
        calls: [],
        disposed: false,
        remote: o.remote,
        setContext: (c, on) => void e.contexts.push([c, on]),
        changed: (p) => void e.calls.push(`changed ${p}`),
        remove: (p, d) => void e.calls.push(`remove ${p} ${d}`),
        move: (p, to, d) => void e.calls.push(`move ${p} ${to} ${d}`),
        sync: async () => void e.calls.push("sync"),
        dispose: () => {
          e.disposed = true;
        },
      };
      engines.push(e);
      return e;
    },
    storage: { getItem: () => null, setItem: () => {} },
    online: () => env.online,
    notify: (m) => notices.push(m),
    treeRefresh: () => refreshes++,
    onFileChange: (l) => {
      bus.add(l);
      return () => bus.delete(l);
    },
    onFocusReturn: (l) => {
      focus.add(l);
      return () => focus.delete(l);
    },
    target: target as unknown as Window,
    exclusive: (t) => t(),
    loadBindings: () => structuredClone(bindings),
    saveBindings: (b) => {
      if (env.saveFails) return false;
      bindings = structuredClone(b);
      return true;
    },
  };
  const stop = startMirror(
    {
      remoteForSession: () => remote,
      confirmRoot: (a, b) => {
        questions.push([a, b]);
        return opts.answer ?? true;
      },
      interval: 30_000,
    },
    deps,
  );
  const set = (patch: Partial<typeof state>) => {
    state = { ...state, ...patch };
    for (const l of [...storeListeners]) l();
  };
  const emit = (c: FileChange) => {
    for (const l of [...bus]) l(c);
  };
  return {
    stop, set, emit, engines, disks, notices, questions, env, target, remote, diskChanged,
    bindings: () => bindings,
    refreshes: () => refreshes,
    last: () => engines[engines.length - 1],
    listeners: () => storeListeners.size + bus.size + focus.size,
    focus: () => focus.forEach((l) => l()),
  };
}

const CTX = { accountId: "t1", institutionId: "i1", root: "/home/u/notas" };

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the mirror controller", () => {
  it("allows an account's first folder without a question and remembers it", () => {
    const c = setup();
    expect(c.questions).toEqual([]);
    expect(c.last().contexts).toEqual([[CTX, true]]);
    expect(c.last().remote).toBe(c.remote);
    expect(c.bindings().authorized['["t1","i1"]']).toEqual(["/home/u/notas"]);
    expect(c.bindings().last["/home/u/notas"]).toEqual({ accountId: "t1", institutionId: "i1" });
  });

  it("asks once for a second folder; a refusal keeps an engine that only queues", () => {
    const b = emptyBindings();
    b.authorized['["t1","i1"]'] = ["/home/u/primera"];
    const c = setup({ bindings: b, answer: false });
    expect(c.questions).toEqual([["/home/u/primera", "/home/u/notas"]]);
    expect(c.last().contexts).toEqual([[CTX, false]]);
    expect(c.last().remote).toBe(signedOutRemote);
    c.set({ tabs: [] });
    expect(c.questions.length).toBe(1);
    // Signing out and in asks again.
    c.set({ session: null });
    c.set({ session: { teacherId: "t1", institutionId: "i1" } });
    expect(c.questions.length).toBe(2);
  });

  it("asks nothing while offline, and asks when the webview comes online", () => {
    const b = emptyBindings();
    b.authorized['["t1","i1"]'] = ["/home/u/primera"];
    const c = setup({ bindings: b, online: false });
    expect(c.questions).toEqual([]);
    expect(c.last().contexts).toEqual([[CTX, false]]);
    c.env.online = true;
    c.target.dispatchEvent(new Event("online"));
    expect(c.questions.length).toBe(1);
    expect(c.last().contexts.at(-1)).toEqual([CTX, true]);
  });

  it("keeps the folder's last account offline while signed out, with the signed-out remote", async () => {
    const c = setup();
    const first = c.last();
    c.set({ session: null });
    expect(first.disposed).toBe(true);
    expect(c.last().contexts).toEqual([[CTX, false]]);
    expect(c.last().remote).toBe(signedOutRemote);
    await expect(signedOutRemote.list(new AbortController().signal)).rejects.toThrow(T.WAITING_FOR_SIGN_IN);
  });

  it("gives the same engine its context again when only the network changes", () => {
    const c = setup();
    const e = c.last();
    c.env.online = false;
    c.target.dispatchEvent(new Event("offline"));
    expect(c.engines.length).toBe(1);
    expect(e.contexts).toEqual([
      [CTX, true],
      [CTX, false],
    ]);
    c.set({ vaultPath: "/home/u/otra" });
    expect(e.disposed).toBe(true);
    expect(c.engines.length).toBe(2);
  });

  it("no account and no folder: no engine", () => {
    expect(setup({ session: null }).engines).toEqual([]);
    expect(setup({ folder: null }).engines).toEqual([]);
  });

  it("tells once when the bindings cannot be written", () => {
    const c = setup({ session: null });
    c.env.saveFails = true;
    c.set({ session: { teacherId: "t1", institutionId: "i1" } });
    c.set({ session: { teacherId: "t2", institutionId: "i1" } });
    expect(c.notices).toEqual([T.BINDINGS_NOT_SAVED]);
  });

  it("lets the disk adapter write only for the current generation and never over unsaved text", () => {
    const c = setup();
    const disk = c.disks[0];
    expect(disk.canWrite("/home/u/notas/a.md")).toBe(true);
    c.set({ tabs: [{ path: "/home/u/notas/a.md", dirty: true }] });
    expect(disk.canWrite("/home/u/notas/a.md")).toBe(false);
    expect(disk.canWrite("/home/u/notas/b.md")).toBe(true);
    void disk.onWrite("/home/u/notas/b.md", new TextEncoder().encode("hola"));
    expect(c.diskChanged).toEqual([["/home/u/notas/b.md", "hola"]]);
    void disk.onWrite("/home/u/notas/d_files/i.png", new Uint8Array([1]));
    expect(c.diskChanged.length).toBe(1);
    expect(c.refreshes()).toBe(2);
    disk.onIgnored("x:y.md");
    disk.onIgnored("x:y.md");
    expect(c.notices).toEqual([T.LOCAL_NAME_IGNORED]);
    c.set({ session: null });
    expect(disk.canWrite("/home/u/notas/b.md")).toBe(false);
    void disk.onWrite("/home/u/notas/b.md", new Uint8Array([1]));
    expect(c.diskChanged.length).toBe(1);
  });

  it.each<[FileChange, string[]]>([
    [{ kind: "changed", path: "/home/u/notas/a.md" }, ["changed a.md"]],
    [{ kind: "changed", path: "/home/u/notas/../a.md" }, []],
    [{ kind: "changed", path: "/home/u/otra/a.md" }, []],
    [{ kind: "removed", path: "/home/u/notas/d", isDirectory: true }, ["remove d true"]],
    [{ kind: "moved", from: "/home/u/notas/a.md", to: "/home/u/notas/b/a.md", isDirectory: false }, ["move a.md b/a.md false"]],
    [{ kind: "moved", from: "/home/u/notas/a.md", to: "/tmp/a.md", isDirectory: false }, ["remove a.md false"]],
    [{ kind: "moved", from: "/tmp/a.md", to: "/home/u/notas/a.md", isDirectory: false }, ["changed a.md"]],
    [{ kind: "moved", from: "/tmp/a.md", to: "/tmp/b.md", isDirectory: false }, []],
  ])("bus event %j", (change, want) => {
    const c = setup();
    c.emit(change);
    expect(c.last().calls).toEqual(want);
  });

  it("coalesces kicks into one pass after 250 ms", () => {
    const c = setup();
    c.emit({ kind: "opened", path: "/home/u/notas/a.md" });
    c.focus();
    vi.advanceTimersByTime(249);
    expect(c.last().calls).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(c.last().calls).toEqual(["sync"]);
    vi.advanceTimersByTime(30_000 + 250);
    expect(c.last().calls).toEqual(["sync", "sync"]);
  });

  it("stops: disposes the engine, clears timers and leaves every listener", () => {
    const c = setup();
    c.focus();
    c.stop();
    vi.advanceTimersByTime(60_000);
    expect(c.last().calls).toEqual([]);
    expect(c.last().disposed).toBe(true);
    expect(c.listeners()).toBe(0);
    c.target.dispatchEvent(new Event("online"));
    expect(c.engines.length).toBe(1);
  });

  it("does nothing outside the desktop app", () => {
    const createEngine = vi.fn();
    const stop = startMirror({ remoteForSession: () => signedOutRemote }, { desktop: () => false, createEngine });
    stop();
    expect(createEngine).not.toHaveBeenCalled();
  });
});
