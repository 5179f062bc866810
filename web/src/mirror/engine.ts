// The mirror engine: keeps one notes folder and the account's folder tree in the cloud
// in step. Local removals and moves go to the cloud in the order they happened, local
// changes path by path; cloud changes come down; both-sides changes, name collisions
// and vanished entries are settled by the rules below. Every change of the record is
// saved at once, so a pass cut short anywhere resumes from the stored queue.
import { getProvisionalRevision, isProvisional } from "../events/fileChanges";
import type { MirrorDisk } from "./disk";
import { isFolderChangedDuringPass, isNameTooLongHere, isServiceUnreachable, type MirrorRemote, type MovedEntry, type ReplacedEntry } from "./entries";
import * as T from "./notices";
import {
  sortByDepthThenText,
  emptyMirrorState,
  isMirrorPath,
  overlap,
  parentOf,
  parseMirrorState,
  serializeMirrorState,
  stateKey,
  within,
  type LocalEntry,
  type MirrorContext,
  type MirrorPath,
  type MirrorRecord,
  type MirrorState,
  type QueueEntry,
  type RemoteEntry,
} from "./state";

/** What the engine needs of the notes folder. */
export type MirrorDiskPort = MirrorDisk;

/** What the engine needs of the cloud; an adapter that knows of entries it leaves alone may say so. */
export interface MirrorRemotePort extends MirrorRemote {
  /** Whether a cloud folder holds entries the mirror leaves alone (not notes). */
  holdsForeign?(path: MirrorPath): boolean;
}

export interface MirrorPersistence {
  load(key: string): string | null;
  save(key: string, text: string): void;
}

/** Keeps the text that loses a conflict outside the notes folder; answers where. */
export type ConflictBackup = (ctx: MirrorContext, path: MirrorPath, bytes: Uint8Array, side: "local" | "cloud") => Promise<string>;

/** Holds the state of one key for this engine alone; the release is called once. */
export type StateLock = (key: string, signal: AbortSignal) => Promise<() => void>;

export interface MirrorEngineOptions {
  disk: MirrorDiskPort;
  remote: MirrorRemotePort;
  persistence: MirrorPersistence;
  onNotice(message: string): void;
  backup?: ConflictBackup;
  lock?: StateLock;
  /** The file change bus's provisional set; the page's own by default. */
  provisional?: { isProvisional(absolute: string): boolean; revision(): number };
}

interface Scope {
  context: MirrorContext;
  key: string;
  state: MirrorState;
  online: boolean;
  controller: AbortController;
  durable: boolean;
  /** Holds the state's lock (always, without a lock function). */
  locked: boolean;
  lockAbort: AbortController;
  release: (() => void) | null;
  /** Local events while another engine held the state, replayed once this one holds it. */
  waiting: (() => void)[];
  /** Cloud entries whose name this disk refused to hold: path → the entry's id and version then. */
  tooLong: Map<MirrorPath, string>;
}

class Stale extends Error {
  constructor() {
    super("stale");
  }
}
class ProvisionalChanged extends Error {
  constructor() {
    super("provisional changed");
  }
}

/** Local entries are the same when kinds agree and hashes (or time and size) agree. */
export function sameLocal(a: LocalEntry, b: LocalEntry): boolean {
  if (a.kind !== b.kind) return false;
  if (a.sha256 !== undefined && b.sha256 !== undefined) return a.sha256 === b.sha256;
  return a.mtime === b.mtime && a.size === b.size;
}

interface FailureLike {
  status?: unknown;
  statusCode?: unknown;
  code?: unknown;
  name?: unknown;
}

/** The notice for a failure, or null when it gives none. */
export function failure(e: unknown): string | null {
  const f = (e ?? {}) as FailureLike;
  const status = f.status ?? f.statusCode;
  if (status === 507) return T.NO_SPACE;
  if (status === 413) return T.TOO_LARGE;
  if (f.code === "empty") return null;
  if (f.code === "foreign") return T.FOREIGN_IN_MOVE;
  if (isFolderChangedDuringPass(e)) return null;
  if (isServiceUnreachable(e)) return T.FILES_UNREACHABLE;
  return T.COPY_FAILED;
}

/** Failures that end a pass rather than one path. */
function endsPass(e: unknown): boolean {
  const f = (e ?? {}) as FailureLike;
  return (
    f.status === 401 ||
    f.statusCode === 401 ||
    f.code === "session" ||
    f.code === "offline" ||
    f.name === "AbortError" ||
    e instanceof TypeError
  );
}

const MAX_CHURN_RERUNS = 3;

/**
 * Replaces a kept removal of a folder by kept removals of the recorded entries within it that
 * `missing` names (the topmost of each missing branch), in its place in the queue.
 */
function splitKeptFolder(st: MirrorState, folder: QueueEntry, missing: (path: MirrorPath) => boolean): void {
  const kept: QueueEntry[] = [];
  for (const path of sortByDepthThenText(Object.keys(st.records))) {
    if (path === folder.path || !within(path, folder.path) || !missing(path)) continue;
    if (kept.some((k) => k.directory && within(path, k.path))) continue;
    kept.push({ id: ++st.serial, type: "remove", path, directory: st.records[path].local.kind === "folder", blocked: true });
  }
  const at = st.queue.indexOf(folder);
  st.queue.splice(at, 1, ...kept);
}

/** What a cloud entry is now: a change of either brings a refused name back for another try. */
const versionKey = (r: RemoteEntry): string => r.id + "\0" + r.version;

const remoteOnly = (r: RemoteEntry): RemoteEntry => ({ id: r.id, path: r.path, kind: r.kind, mtime: r.mtime, version: r.version });
const repath = <E extends { path: string }>(e: E, path: string): E => ({ ...e, path });

export class MirrorEngine {
  private scope: Scope | null = null;
  private running: Promise<void> | null = null;
  private scheduled = false;
  private rerun = false;
  syncing = false;
  private disposed = false;
  private lastNotice = "";
  private provisionalRevision = 0;
  /** Passes in a row that ended because the folder changed while it was walked. */
  private churn = 0;
  /** Entries already told of once for good (a notice and what it was about). */
  private toldOnce = new Set<string>();
  private readonly provisional: NonNullable<MirrorEngineOptions["provisional"]>;

  constructor(private readonly options: MirrorEngineOptions) {
    this.provisional = options.provisional ?? { isProvisional, revision: getProvisionalRevision };
  }

  // ---- lifecycle ------------------------------------------------------------------

  setContext(context: MirrorContext | null, online = true): void {
    if (this.disposed) return;
    const key = context ? stateKey(context) : null;
    const cur = this.scope;
    if (cur && key === cur.key) {
      if (online === cur.online) return;
      cur.controller.abort();
      cur.controller = new AbortController();
      cur.online = online;
      if (online) this.requestSync();
      return;
    }
    this.dropScope();
    this.lastNotice = "";
    if (!context || key === null) return;
    const scope: Scope = {
      context: { ...context },
      key,
      state: this.loadState(key),
      online,
      controller: new AbortController(),
      durable: true,
      locked: !this.options.lock,
      lockAbort: new AbortController(),
      release: null,
      waiting: [],
      tooLong: new Map(),
    };
    this.scope = scope;
    if (this.options.lock) this.takeLock(scope, this.options.lock);
    if (online) this.requestSync();
  }

  /** The state of the current context (for tests and the harness). */
  currentState(): MirrorState | null {
    return this.scope?.state ?? null;
  }

  dispose(): void {
    this.dropScope();
    this.disposed = true;
  }

  private dropScope(): void {
    const s = this.scope;
    if (!s) return;
    s.controller.abort();
    s.lockAbort.abort();
    s.release?.();
    s.release = null;
    this.scope = null;
  }

  private loadState(key: string): MirrorState {
    try {
      return parseMirrorState(this.options.persistence.load(key));
    } catch {
      this.notice(T.STATE_NOT_READ);
      return emptyMirrorState();
    }
  }

  private takeLock(scope: Scope, lock: StateLock): void {
    lock(scope.key, scope.lockAbort.signal).then(
      (release) => {
        if (this.scope !== scope || this.disposed) {
          release();
          return;
        }
        // The engine that held the state until now may have changed it.
        scope.release = release;
        scope.state = this.loadState(scope.key);
        scope.locked = true;
        for (const replay of scope.waiting.splice(0)) replay();
        if (scope.online) this.requestSync();
      },
      () => {},
    );
  }

  // ---- local events -----------------------------------------------------------------

  private validScope(...paths: string[]): Scope | null {
    const s = this.scope;
    if (!s || this.disposed) return null;
    const root = s.context.root.replace(/\\/g, "/").replace(/\/+$/, "");
    if (paths.some((p) => this.provisional.isProvisional(root + "/" + p))) return null;
    if (!paths.every(isMirrorPath)) {
      this.notice(T.BAD_LOCAL_NAME);
      return null;
    }
    return s;
  }

  /** Runs a recording now, or once this engine holds the state. */
  private record(s: Scope, apply: () => void): void {
    const run = () => {
      if (this.scope !== s || this.disposed) return;
      apply();
      this.save(s);
      this.requestSync();
    };
    if (s.locked) run();
    else s.waiting.push(run);
  }

  changed(path: MirrorPath): void {
    const s = this.validScope(path);
    if (!s) return;
    this.record(s, () => {
      this.options.disk.invalidate(path);
      const covered = s.state.queue.some((e) => e.blocked && (e.path === path || (e.directory && within(path, e.path))));
      this.clearSuppression(s.state, path);
      this.queueChange(s.state, path, covered);
    });
  }

  remove(path: MirrorPath, isDirectory: boolean): void {
    const s = this.validScope(path);
    if (!s) return;
    this.record(s, () => {
      this.options.disk.invalidate(path);
      this.clearSuppression(s.state, path);
      const st = s.state;
      st.queue = st.queue.filter((e) => !(e.type === "change" && (isDirectory ? within(e.path, path) : e.path === path)));
      st.queue.push({ id: ++st.serial, type: "remove", path, directory: isDirectory });
    });
  }

  move(path: MirrorPath, to: MirrorPath, isDirectory: boolean): void {
    if (!isMirrorPath(to) || within(to, path)) return;
    const s = this.validScope(path, to);
    if (!s) return;
    this.record(s, () => {
      this.options.disk.invalidate(path);
      this.options.disk.invalidate(to);
      this.clearSuppression(s.state, path);
      this.clearSuppression(s.state, to);
      const st = s.state;
      st.queue.push({ id: ++st.serial, type: "move", path, to, directory: isDirectory });
    });
  }

  private clearSuppression(st: MirrorState, path: MirrorPath): void {
    // A folder written again keeps the removals kept of what it held: each recorded entry
    // within it stays kept until it is written again itself.
    const folder = st.queue.find((e) => e.blocked && e.type === "remove" && e.directory && e.path === path);
    if (folder) splitKeptFolder(st, folder, () => true);
    st.queue = st.queue
      .filter((e) => !(e.blocked && e.path === path))
      .map((e) =>
        e.blocked && e.type === "move" && e.to === path
          ? { id: e.id, type: "remove" as const, path: e.path, directory: e.directory === true, blocked: true }
          : e,
      );
  }

  private queueChange(st: MirrorState, path: MirrorPath, replaceUnknown = false): void {
    const keep = replaceUnknown || st.queue.some((e) => e.type === "change" && e.path === path && e.replaceUnknown);
    st.queue = st.queue.filter((e) => !(e.type === "change" && e.path === path));
    const e: QueueEntry = { id: ++st.serial, type: "change", path };
    if (keep) e.replaceUnknown = true;
    st.queue.push(e);
  }

  private save(s: Scope): boolean {
    if (this.scope !== s || this.disposed || !s.locked) return false;
    try {
      this.options.persistence.save(s.key, serializeMirrorState(s.state));
      s.durable = true;
      return true;
    } catch {
      s.durable = false;
      this.notice(T.STATE_NOT_SAVED);
      return false;
    }
  }

  private ack(s: Scope, ids: readonly number[]): void {
    if (ids.length === 0) return;
    const gone = new Set(ids);
    s.state.queue = s.state.queue.filter((e) => !gone.has(e.id));
    this.save(s);
  }

  private notice(message: string | null): void {
    if (message === null || message === this.lastNotice) return;
    this.lastNotice = message;
    this.options.onNotice(message);
  }

  // ---- passes -----------------------------------------------------------------------

  requestSync(): void {
    this.rerun = true;
    if (this.scheduled || this.disposed) return;
    this.scheduled = true;
    queueMicrotask(() => {
      this.scheduled = false;
      void this.sync();
    });
  }

  sync(): Promise<void> {
    if (this.disposed) return Promise.resolve();
    this.rerun = true;
    if (this.running) return this.running;
    const run = this.loop().finally(() => {
      this.running = null;
      if (this.rerun && !this.disposed) this.requestSync();
    });
    this.running = run;
    return run;
  }

  /** Resolves once no pass runs or is wanted (for tests and the harness). */
  async idle(): Promise<void> {
    for (;;) {
      await Promise.resolve();
      if (this.running) await this.running;
      else if (!this.scheduled) return;
    }
  }

  private async loop(): Promise<void> {
    while (this.rerun && !this.disposed) {
      this.rerun = false;
      const scope = this.scope;
      if (!scope || !scope.online || !scope.locked) continue;
      const controller = scope.controller;
      this.syncing = true;
      try {
        await this.reconcile(scope, controller);
        this.churn = 0;
      } catch (e) {
        const alive = this.alive(scope, controller);
        if (alive && this.provisional.revision() !== this.provisionalRevision) this.rerun = true;
        else if (alive && isFolderChangedDuringPass(e)) {
          // Something went or changed while the folder was walked: walk it again at once, a
          // few times in a row at most; a folder that keeps changing is told of and waits for
          // the next kick.
          if (++this.churn <= MAX_CHURN_RERUNS) this.rerun = true;
          else {
            this.churn = 0;
            this.notice(T.COPY_FAILED);
          }
        } else if (!(e instanceof Stale) && !(e instanceof ProvisionalChanged) && alive) this.notice(failure(e));
      } finally {
        this.syncing = false;
      }
    }
  }

  private alive(s: Scope, c: AbortController): boolean {
    return this.scope === s && s.online && s.locked && s.controller === c && !c.signal.aborted && !this.disposed;
  }

  private reconcile(scope: Scope, controller: AbortController): Promise<void> {
    return new Pass(this, scope, controller).run();
  }

  // Pass needs these few engine internals.
  /** @internal */ _alive = (s: Scope, c: AbortController) => this.alive(s, c);
  /** @internal */ _notice = (m: string | null) => this.notice(m);
  /** @internal */ _save = (s: Scope) => this.save(s);
  /** @internal */ _ack = (s: Scope, ids: readonly number[]) => this.ack(s, ids);
  /** @internal */ _queueChange = (st: MirrorState, p: MirrorPath, r = false) => this.queueChange(st, p, r);
  /** @internal */ _clearSuppression = (st: MirrorState, p: MirrorPath) => this.clearSuppression(st, p);
  /** @internal */ _wantRerun = () => {
    this.rerun = true;
  };
  /** @internal */ _startRevision = () => {
    this.provisionalRevision = this.provisional.revision();
  };
  /** @internal */ _revisionMoved = () => this.provisional.revision() !== this.provisionalRevision;
  /** @internal */ _isProvisional = (s: Scope, p: MirrorPath) =>
    this.provisional.isProvisional(s.context.root.replace(/\\/g, "/").replace(/\/+$/, "") + "/" + p);
  /** @internal */ _tellOnce = (message: string, about: string) => {
    const key = message + "\0" + about;
    if (this.toldOnce.has(key)) return;
    this.toldOnce.add(key);
    this.notice(message);
  };
  /** @internal */ _forgetLastNotice = () => {
    this.lastNotice = "";
  };
  /** @internal */ get _options() {
    return this.options;
  }
}

/** One reconciling pass over one scope. */
class Pass {
  private readonly st: MirrorState;
  private readonly disk: MirrorDiskPort;
  private readonly remote: MirrorRemotePort;
  private readonly signal: AbortSignal;
  private local = new Map<MirrorPath, LocalEntry>();
  private remoteMap = new Map<MirrorPath, RemoteEntry>();
  private ambiguous = new Set<MirrorPath>();
  /** Cloud paths the listing gave that the mirror does not carry. */
  private unaccepted: MirrorPath[] = [];
  private done: MirrorPath[] = [];
  private emptyIds = new Set<number>();
  /** Cloud paths whose names this disk cannot hold: nothing within them is fetched. */
  private tooLong: MirrorPath[] = [];

  constructor(
    private readonly e: MirrorEngine,
    private readonly scope: Scope,
    private readonly controller: AbortController,
  ) {
    this.st = scope.state;
    this.disk = e._options.disk;
    this.remote = e._options.remote;
    this.signal = controller.signal;
  }

  /** After every awaited step. */
  private check(): void {
    if (!this.e._alive(this.scope, this.controller)) throw new Stale();
    if (this.e._revisionMoved()) {
      this.e._wantRerun();
      throw new ProvisionalChanged();
    }
  }

  private async step<T>(p: Promise<T>): Promise<T> {
    const v = await p;
    this.check();
    return v;
  }

  private save(): boolean {
    return this.e._save(this.scope);
  }

  private provisional(p: MirrorPath): boolean {
    return this.e._isProvisional(this.scope, p);
  }

  private changesOf(p: MirrorPath): QueueEntry[] {
    return this.st.queue.filter((q) => q.type === "change" && q.path === p);
  }

  async run(): Promise<void> {
    this.e._startRevision();
    await this.snapshot();
    this.queueLocalDifferences();
    await this.listCloud();
    this.findVanished();
    await this.removesAndMoves();
    await this.paths();
    this.confirm();
    this.cleanDistinct();
    this.finish();
  }

  // 1. The local map.
  private async snapshot(): Promise<void> {
    const entries = await this.step(this.disk.snapshot());
    for (const en of entries) {
      if (typeof en?.path === "string" && !isMirrorPath(en.path)) {
        // A name the mirror cannot carry (one the disk lists all the same) stays here; the
        // other notes go on.
        this.e._tellOnce(T.BAD_LOCAL_NAME, en.path);
        continue;
      }
      if (!isMirrorPath(en.path) || !Number.isFinite(en.mtime) || (en.kind !== "file" && en.kind !== "folder")) {
        throw new Error("invalid local snapshot");
      }
      if (this.local.has(en.path)) throw new Error("invalid local snapshot");
      this.local.set(en.path, en);
    }
    for (const p of [...this.local.keys()]) if (this.provisional(p)) this.local.delete(p);
  }

  // 2. What differs from the record is queued.
  private queueLocalDifferences(): void {
    let changed = false;
    const queued = new Set(this.st.queue.filter((q) => q.type === "change").map((q) => q.path));
    for (const [p, en] of this.local) {
      const rec = this.st.records[p];
      const kept = en.kind === "file" ? this.keptRemovalOver(p) : undefined;
      if (kept && kept.path === p && rec && sameLocal(en, rec.local)) {
        // Back as it was: nothing was removed after all.
        this.st.queue = this.st.queue.filter((q) => q !== kept);
        changed = true;
        continue;
      }
      if (rec && sameLocal(en, rec.local)) continue;
      if (kept) {
        // A new file where a removal was kept (the default name of a new note, say): written
        // again as through the interface, so the kept cloud text is settled as a conflict.
        this.e._clearSuppression(this.st, p);
        this.e._queueChange(this.st, p, true);
        queued.add(p);
        changed = true;
      } else if (!queued.has(p)) {
        // No change of the path is queued, so there is none to merge with.
        this.st.queue.push({ id: ++this.st.serial, type: "change", path: p });
        queued.add(p);
        changed = true;
      }
    }
    if (changed || !this.scope.durable) this.save();
  }

  /** The kept removal of the path itself, else of a folder it lies in. */
  private keptRemovalOver(p: MirrorPath): QueueEntry | undefined {
    const kept = this.st.queue.filter((q) => q.type === "remove" && q.blocked && within(p, q.path) && (q.directory || q.path === p));
    return kept.find((q) => q.path === p) ?? kept[0];
  }

  // 3. The remote map and the ambiguous set.
  private async listCloud(): Promise<void> {
    const list = await this.step(this.remote.list(this.signal));
    for (const r of list) {
      if (
        !isMirrorPath(r.path) ||
        !Number.isFinite(r.mtime) ||
        typeof r.id !== "string" ||
        typeof r.version !== "string" ||
        (r.kind !== "file" && r.kind !== "folder")
      ) {
        this.e._notice(T.BAD_CLOUD_NAME);
        continue;
      }
      if (!this.disk.accepts(r.path, r.kind)) {
        this.unaccepted.push(r.path);
        this.e._notice(T.CLOUD_NOT_NOTES);
        continue;
      }
      if (this.ambiguous.has(r.path)) continue;
      if (this.remoteMap.has(r.path)) {
        this.remoteMap.delete(r.path);
        this.ambiguous.add(r.path);
        this.e._notice(T.CLOUD_SAME_NAME);
        continue;
      }
      this.remoteMap.set(r.path, remoteOnly(r));
    }
    this.leaveNamesTooLong();
  }

  /**
   * Cloud entries whose names this disk cannot hold (too long for it, or refused by it before in
   * the same version) stay in the cloud, told of once, and are never fetched; like entries the
   * mirror does not carry, they keep their folder from being removed in the cloud.
   */
  private leaveNamesTooLong(): void {
    const memo = this.scope.tooLong;
    for (const r of this.remoteMap.values()) {
      if (this.local.has(r.path)) continue;
      if (this.disk.fits?.(r.path) === false || memo.get(r.path) === versionKey(r)) this.refuseName(r);
    }
    if (this.tooLong.length === 0) return;
    for (const path of [...this.remoteMap.keys()]) {
      if (this.local.has(path) || !this.tooLong.some((t) => within(path, t))) continue;
      this.remoteMap.delete(path);
      this.unaccepted.push(path);
    }
  }

  private refuseName(r: RemoteEntry): void {
    this.scope.tooLong.set(r.path, versionKey(r));
    this.tooLong.push(r.path);
    this.e._tellOnce(T.NAME_TOO_LONG, r.path + "\0" + versionKey(r));
  }

  private touched(p: MirrorPath): boolean {
    return this.st.queue.some(
      (q) => (q.type === "remove" || q.type === "move") && (overlap(q.path, p) || (q.to !== undefined && overlap(q.to, p))),
    );
  }

  // 4–6. Records gone from the folder: moves found by content, else kept removals.
  private findVanished(): void {
    const vanished = (): MirrorRecord[] =>
      Object.values(this.st.records).filter(
        (r) => !this.local.has(r.local.path) && this.remoteMap.get(r.local.path)?.id === r.remote.id && !this.touched(r.local.path),
      );
    const start = vanished();
    if (start.length === 0) return;
    const unrecorded = [...this.local.values()].filter((l) => l.kind === "file" && l.sha256 && !this.st.records[l.path]);
    let changed = false;
    for (const rec of start) {
      const p = rec.local.path;
      const hash = rec.local.sha256;
      if (rec.local.kind !== "file" || !hash || this.provisional(p) || this.touched(p)) continue;
      const candidates = unrecorded.filter((l) => l.sha256 === hash && !this.touched(l.path));
      const twins = start.filter((r) => r.local.kind === "file" && r.local.sha256 === hash);
      if (candidates.length === 1 && twins.length === 1) {
        this.st.queue.push({ id: ++this.st.serial, type: "move", path: p, to: candidates[0].path, directory: false });
        changed = true;
      }
    }
    for (const rec of start) {
      const p = rec.local.path;
      if (this.provisional(p) || this.touched(p)) continue;
      this.st.queue.push({ id: ++this.st.serial, type: "remove", path: p, directory: rec.local.kind === "folder", blocked: true });
      this.e._notice(T.REMOVAL_KEPT);
      changed = true;
    }
    if (changed) this.save();
  }

  private remoteById(id: string): RemoteEntry | undefined {
    for (const r of this.remoteMap.values()) if (r.id === id) return r;
    return undefined;
  }

  private remoteWithin(p: MirrorPath): RemoteEntry[] {
    return [...this.remoteMap.values()].filter((r) => within(r.path, p));
  }

  private recordsWithin(p: MirrorPath, directory: boolean | undefined): MirrorRecord[] {
    return Object.values(this.st.records).filter((r) => (directory ? within(r.local.path, p) : r.local.path === p));
  }

  private repointChanges(from: MirrorPath, to: MirrorPath, directory: boolean | undefined): void {
    for (const q of this.st.queue) {
      if (q.type !== "change") continue;
      if (directory ? within(q.path, from) : q.path === from) q.path = to + q.path.slice(from.length);
    }
  }

  // 7. Removes and moves, in queue order.
  private async removesAndMoves(): Promise<void> {
    const deferred: MirrorPath[] = [];
    const defer = (q: QueueEntry) => {
      deferred.push(q.path);
      if (q.to !== undefined) deferred.push(q.to);
    };
    for (const q of [...this.st.queue]) {
      if (q.type === "change" || !this.st.queue.includes(q)) continue;
      if (this.provisional(q.path) || (q.to !== undefined && this.provisional(q.to))) continue;
      if (deferred.some((d) => overlap(d, q.path) || (q.to !== undefined && overlap(d, q.to)))) {
        defer(q);
        continue;
      }
      try {
        await this.carryOut(q, defer);
      } catch (err) {
        if (err instanceof Stale || err instanceof ProvisionalChanged) throw err;
        // A failure is also an awaited step: an engine let go meanwhile goes no further.
        this.check();
        defer(q);
        this.e._notice(failure(err));
      }
    }
  }

  private suppress(q: QueueEntry, defer: (q: QueueEntry) => void, unconfirmed: boolean): void {
    q.blocked = true;
    if (unconfirmed && !q.directory) q.unconfirmed = true;
    defer(q);
    this.save();
    this.e._notice(T.SUPPRESSED);
  }

  private async carryOut(q: QueueEntry, defer: (q: QueueEntry) => void): Promise<void> {
    if (q.blocked) {
      defer(q);
      this.e._notice(T.SUPPRESSED);
      return;
    }
    const rec = this.st.records[q.path];
    let cloud = rec ? this.remoteById(rec.remote.id) : undefined;
    if (!rec && q.directory) {
      const f = this.remoteMap.get(q.path);
      const seen = this.recordsWithin(q.path, true).some((r) => this.remoteMap.get(r.local.path)?.id === r.remote.id);
      if (f?.kind === "folder" && seen) cloud = f;
    }
    if (!rec && !q.directory) {
      const at = this.remoteMap.get(q.path);
      if (at?.kind === "file" && this.st.distinct[q.path] === at.id) {
        delete this.st.distinct[q.path];
        if (q.type === "move" && q.to !== undefined) this.repointChanges(q.path, q.to, false);
        this.e._ack(this.scope, [q.id]);
        return;
      }
    }
    const somethingAt = q.directory ? this.remoteWithin(q.path).length > 0 : this.remoteMap.has(q.path);
    if (!cloud && (!rec || somethingAt)) {
      if (q.type === "move" && q.to !== undefined) this.repointChanges(q.path, q.to, q.directory);
      this.suppress(q, defer, true);
      return;
    }
    if (q.type === "remove") {
      if (cloud) {
        // A cloud entry that changed since the record, or a folder holding what the
        // mirror never saw, stays: the removal is kept instead.
        if (!this.safeToRemove(q, cloud)) {
          this.suppress(q, defer, false);
          return;
        }
        try {
          await this.step(this.remote.remove(cloud, this.signal));
        } catch (err) {
          // The service found it changed since the listing (another device's save or new file).
          if ((err as FailureLike)?.status !== 409) throw err;
          this.check();
          this.suppress(q, defer, false);
          return;
        }
        for (const r of this.remoteWithin(cloud.path)) this.remoteMap.delete(r.path);
      }
      for (const r of this.recordsWithin(q.path, q.directory)) delete this.st.records[r.local.path];
      this.e._ack(this.scope, [q.id]);
    } else {
      await this.carryMove(q, cloud);
    }
    this.done.push(q.path);
    if (q.to !== undefined) this.done.push(q.to);
    this.e._wantRerun();
  }

  private safeToRemove(q: QueueEntry, cloud: RemoteEntry): boolean {
    if (cloud.kind === "file") {
      const rec = this.st.records[q.path];
      return rec !== undefined && rec.remote.version === cloud.version;
    }
    if (this.remote.holdsForeign?.(cloud.path)) return false;
    if ([...this.ambiguous, ...this.unaccepted].some((p) => within(p, cloud.path))) return false;
    return this.remoteWithin(cloud.path).every((r) => {
      const rec = this.st.records[q.path + r.path.slice(cloud.path.length)];
      return rec !== undefined && rec.remote.id === r.id && rec.remote.version === r.version;
    });
  }

  private async carryMove(q: QueueEntry, cloud: RemoteEntry | undefined): Promise<void> {
    const to = q.to as MirrorPath;
    let relocated = false;
    if (cloud && cloud.path !== to) {
      this.refuseTakenDestination(q, cloud);
      await this.ensureRemoteFolder(parentOf(to));
      if (this.remote.copiesMoves) {
        const carried = { ...(q.carried ?? {}) };
        for (const r of this.remoteWithin(cloud.path)) {
          if (r.kind !== "file") continue;
          const suffix = r.path.slice(cloud.path.length);
          const old = this.st.records[q.path + suffix];
          if (old && old.remote.version !== r.version) carried[suffix] = { version: r.version, mtime: r.mtime };
        }
        if (Object.keys(carried).length > 0) {
          q.carried = carried;
          this.save();
        }
      }
      const answer: MovedEntry = await this.step(this.remote.move(cloud, to, this.signal));
      const taken = this.remoteWithin(cloud.path);
      for (const r of taken) this.remoteMap.delete(r.path);
      if (answer.relocated) {
        relocated = true;
        for (const r of answer.relocated) if (within(r.path, to)) this.remoteMap.set(r.path, remoteOnly(r));
      } else {
        for (const r of taken) {
          const np = to + r.path.slice(cloud.path.length);
          this.remoteMap.set(np, repath(r, np));
        }
        this.remoteMap.set(to, remoteOnly({ ...answer, path: to }));
      }
    }
    const useMap = this.remote.copiesMoves || relocated;
    for (const r of this.recordsWithin(q.path, q.directory)) {
      const suffix = r.local.path.slice(q.path.length);
      const np = to + suffix;
      delete this.st.records[r.local.path];
      let remote: RemoteEntry = repath(r.remote, np);
      const m = useMap ? this.remoteMap.get(np) : undefined;
      if (m && m.kind === r.remote.kind) {
        if (m.kind === "folder" || m.version === r.remote.version) remote = m;
        else {
          const localAt = this.local.get(np);
          const localChanged =
            (localAt !== undefined && !sameLocal(localAt, r.local)) ||
            this.st.queue.some((c) => c.type === "change" && (c.path === r.local.path || c.path === np));
          const carried = q.carried?.[suffix];
          const isCarried = carried !== undefined && carried.version === m.version;
          if (localChanged && !isCarried) {
            this.st.distinct[np] = m.id;
            continue;
          }
          if (localChanged && isCarried && localAt !== undefined && localAt.mtime >= (carried as { mtime: number }).mtime) {
            // The local text wins at the next upload: keep the cloud's text first.
            const where = await this.backupCloud(np, m);
            remote = m;
            this.e._notice(where === null ? T.CONFLICT : T.conflictKeptAt(where));
          } else {
            remote = { ...m, version: r.remote.version };
          }
        }
      }
      this.st.records[np] = { local: repath(r.local, np), remote };
    }
    this.repointChanges(q.path, to, q.directory);
    this.e._ack(this.scope, [q.id]);
  }

  private refuseTakenDestination(q: QueueEntry, cloud: RemoteEntry): void {
    const to = q.to as MirrorPath;
    if ([...this.ambiguous].some((p) => within(p, to))) throw new Error("destination exists");
    for (const d of this.remoteWithin(to)) {
      const suffix = d.path.slice(to.length);
      const src = this.remoteMap.get(cloud.path + suffix);
      let leftByCopy = false;
      if (this.remote.copiesMoves) {
        if (d.kind === "folder") leftByCopy = !src || src.kind === "folder";
        else if (src) leftByCopy = src.kind === "file" && src.version === d.version;
        else {
          const old = this.st.records[q.path + suffix];
          leftByCopy = old !== undefined && old.remote.kind === "file" && old.remote.version === d.version;
        }
      }
      if (!leftByCopy) throw new Error("destination exists");
    }
  }

  /** Makes a folder exist in the cloud, its parents first. */
  private async ensureRemoteFolder(p: MirrorPath): Promise<void> {
    if (p === "") return;
    if (this.ambiguous.has(p)) throw new Error("ambiguous folder");
    const m = this.remoteMap.get(p);
    if (m) {
      if (m.kind !== "folder") throw new Error("file blocks folder");
      return;
    }
    await this.ensureRemoteFolder(parentOf(p));
    const made = await this.step(this.remote.mkdir(p, this.signal));
    this.remoteMap.set(p, remoteOnly({ ...made, path: p }));
  }

  // 8. Every path, folders before what they hold.
  private leftForLater(p: MirrorPath): boolean {
    if (this.done.some((d) => within(p, d))) return true;
    if ([...this.ambiguous].some((a) => within(p, a))) return true;
    for (const q of this.st.queue) {
      if (q.type === "change") continue;
      const covers = (x: MirrorPath) => (q.directory ? within(p, x) : p === x);
      if (!q.blocked && covers(q.path)) return true;
      if (q.type === "move" && q.to !== undefined && covers(q.to)) return true;
      if (q.blocked && !this.local.has(p) && covers(q.path)) return true;
    }
    return false;
  }

  private record(p: MirrorPath, local: LocalEntry, remote: RemoteEntry): void {
    const cur = this.st.records[p];
    const next = { local: repath(local, p), remote: remoteOnly({ ...remote, path: p }) };
    if (cur && JSON.stringify(cur) === JSON.stringify(next)) return;
    this.st.records[p] = next;
    this.save();
  }

  private async paths(): Promise<void> {
    const all = new Set<MirrorPath>([...this.local.keys(), ...this.remoteMap.keys()]);
    for (const p of sortByDepthThenText(all)) {
      if (this.provisional(p) || this.leftForLater(p) || this.tooLong.some((t) => within(p, t))) continue;
      const changes = this.changesOf(p);
      try {
        await this.onePath(p, changes);
      } catch (err) {
        if (err instanceof Stale || err instanceof ProvisionalChanged || endsPass(err)) throw err;
        this.check();
        const cloud = this.remoteMap.get(p);
        if (isNameTooLongHere(err) && cloud) {
          this.refuseName(cloud);
          continue;
        }
        if ((err as FailureLike)?.code === "empty") for (const c of changes) this.emptyIds.add(c.id);
        this.e._notice(failure(err));
      }
    }
  }

  private async onePath(p: MirrorPath, changes: QueueEntry[]): Promise<void> {
    const local = this.local.get(p);
    const remote = this.remoteMap.get(p);
    const rec = this.st.records[p];
    const ids = changes.map((c) => c.id);
    if (rec && remote && rec.remote.kind === "file" && remote.kind === "file" && rec.remote.version === remote.version && rec.remote.id !== remote.id) {
      rec.remote = remoteOnly(remote);
      this.save();
    }
    if (local?.kind === "folder" || remote?.kind === "folder") {
      if (local && remote && local.kind !== remote.kind) {
        this.e._notice(T.FOLDER_AND_FILE);
        return;
      }
      if (local && !remote) await this.ensureRemoteFolder(p);
      if (remote && !local) await this.step(this.disk.ensureFolder(p));
      const r = this.remoteMap.get(p);
      if (r?.kind === "folder") this.record(p, local ?? { path: p, kind: "folder", mtime: r.mtime }, r);
      this.e._ack(this.scope, ids);
      return;
    }
    if (!local && !remote) {
      this.e._ack(this.scope, ids);
      return;
    }
    // A file written again over a suppressed path does not descend from the record: both
    // sides count as changed, so the later time wins and the other text is kept first.
    const current = changes.some((c) => c.replaceUnknown) ? undefined : this.st.records[p];
    const localChanged = local !== undefined && (!current || !sameLocal(local, current.local) || changes.length > 0);
    const remoteChanged =
      remote !== undefined && (!current || current.remote.version !== remote.version || current.remote.id !== remote.id);
    if (local && remote && !localChanged && !remoteChanged) return;
    if (local && remote && local.sha256 !== undefined && local.sha256 === remote.version) {
      this.record(p, local, remote);
      this.e._ack(this.scope, ids);
      return;
    }
    if (local && remote && !current && !changes.some((c) => c.replaceUnknown)) {
      if (this.st.distinct[p] !== remote.id) {
        this.st.distinct[p] = remote.id;
        this.save();
      }
      this.e._notice(T.otherNoteNamed(p));
      return;
    }
    if (remote && (!local || (remoteChanged && (!localChanged || remote.mtime > local.mtime)))) {
      await this.download(p, local, remote, localChanged && remoteChanged, changes);
      return;
    }
    if (local && (localChanged || !remote)) await this.upload(p, local, remote, localChanged && remoteChanged, ids);
  }

  private async download(
    p: MirrorPath,
    local: LocalEntry | undefined,
    remote: RemoteEntry,
    both: boolean,
    changes: QueueEntry[],
  ): Promise<void> {
    const bytes = await this.step(this.remote.download(remote, this.signal));
    const seen = new Set(changes.map((c) => c.id));
    const meanwhile =
      this.changesOf(p).some((c) => !seen.has(c.id)) ||
      this.st.queue.some(
        (q) =>
          !q.blocked &&
          q.type !== "change" &&
          ((q.directory ? within(p, q.path) : p === q.path) ||
            (q.type === "move" && q.to !== undefined && (q.directory ? within(p, q.to) : p === q.to))),
      );
    if (meanwhile) {
      this.e._wantRerun();
      return;
    }
    await this.step(this.disk.ensureFolder(parentOf(p)));
    let where: string | null = null;
    if (local && both) {
      const kept = await this.backupLocal(p, local);
      // Saved again since the snapshot: as a refused write, decided again at the next pass.
      if (kept === undefined) {
        this.e._queueChange(this.st, p);
        this.save();
        this.e._wantRerun();
        return;
      }
      where = kept;
    }
    const written = await this.step(this.disk.write(p, bytes, remote.mtime, local ?? null));
    if (!written) {
      this.e._queueChange(this.st, p);
      this.save();
      return;
    }
    const fresh = await this.freshEntry(p);
    let localSide: LocalEntry;
    if (!fresh || fresh.sha256 !== remote.version) {
      localSide = { path: p, kind: "file", mtime: remote.mtime, size: bytes.length, sha256: remote.version };
      this.e._queueChange(this.st, p);
      this.e._wantRerun();
    } else localSide = fresh;
    this.record(p, localSide, remote);
    if (local && both) this.e._notice(where === null ? T.CONFLICT : T.conflictKeptAt(where));
    this.e._ack(this.scope, changes.map((c) => c.id));
  }

  private async upload(
    p: MirrorPath,
    local: LocalEntry,
    remote: RemoteEntry | undefined,
    both: boolean,
    ids: number[],
  ): Promise<void> {
    const bytes = await this.readUnchanged(p, local);
    if (bytes === undefined) {
      this.e._wantRerun();
      return;
    }
    await this.ensureRemoteFolder(parentOf(p));
    let where: string | null = null;
    if (remote && both) where = await this.backupCloud(p, remote);
    // The version seen is the listed one: when both sides changed, it is the text just kept
    // aside, so the service replaces exactly that text and nothing saved since.
    const answer: ReplacedEntry = remote
      ? await this.step(this.remote.replace(remote, bytes, local.mtime, this.signal))
      : await this.step(this.remote.upload(p, bytes, local.mtime, this.signal));
    const entry = remoteOnly({ ...answer, path: p });
    this.remoteMap.set(p, entry);
    if (answer.conflict === true && answer.version !== local.sha256) {
      // Another device saved after the listing and the service kept its text: nothing was
      // replaced. The change stays queued and the next pass settles the two, keeping the loser.
      this.e._wantRerun();
      return;
    }
    this.record(p, local, entry);
    if (answer.conflict === true || (remote && both)) this.e._notice(where === null ? T.CONFLICT : T.conflictKeptAt(where));
    this.e._ack(this.scope, ids);
  }

  private async freshEntry(p: MirrorPath): Promise<LocalEntry | null> {
    const fresh = await this.step(this.disk.entry(p));
    if (!fresh) return null;
    if (fresh.path !== p || !Number.isFinite(fresh.mtime) || (fresh.kind !== "file" && fresh.kind !== "folder")) {
      throw new Error("invalid local entry");
    }
    return fresh;
  }

  /**
   * The bytes of a file that is still the one the snapshot saw; undefined when it is gone or was
   * saved again since (a read the disk adapter found changing counts as such).
   */
  private async readUnchanged(p: MirrorPath, local: LocalEntry): Promise<Uint8Array | undefined> {
    let bytes: Uint8Array | undefined;
    let failed: unknown;
    try {
      bytes = await this.step(this.disk.read(p));
    } catch (err) {
      if (err instanceof Stale || err instanceof ProvisionalChanged) throw err;
      this.check();
      failed = err;
    }
    const fresh = await this.freshEntry(p);
    if (!fresh || !sameLocal(fresh, local)) return undefined;
    if (bytes === undefined) throw failed;
    return bytes;
  }

  /** The local text about to be replaced by the cloud's, kept first; undefined when it changed since the snapshot. */
  private async backupLocal(p: MirrorPath, local: LocalEntry): Promise<string | null | undefined> {
    const backup = this.e._options.backup;
    if (!backup) return null;
    // The write below refuses a file that changed since; the copy must be of what it replaces.
    const bytes = await this.readUnchanged(p, local);
    if (bytes === undefined) return undefined;
    return this.step(backup(this.scope.context, p, bytes, "local"));
  }

  /** The cloud text about to be replaced by the local one, kept first. */
  private async backupCloud(p: MirrorPath, remote: RemoteEntry): Promise<string | null> {
    const backup = this.e._options.backup;
    if (!backup || remote.kind !== "file") return null;
    const bytes = await this.step(this.remote.download(remote, this.signal));
    return this.step(backup(this.scope.context, p, bytes, "cloud"));
  }

  // 9. Unblocking what the cloud confirmed.
  private confirm(): void {
    let changed = false;
    for (const q of this.st.queue) {
      if (!q.unconfirmed) continue;
      const rec = this.st.records[q.path];
      const r = this.remoteMap.get(q.path);
      const ok = rec
        ? rec.remote.kind === "file" && r !== undefined && r.id === rec.remote.id
        : r !== undefined && this.st.distinct[q.path] === r.id;
      if (ok) {
        delete q.blocked;
        delete q.unconfirmed;
        changed = true;
      }
    }
    if (changed) {
      this.save();
      this.e._wantRerun();
    }
  }

  // 10. Marks of names that no longer collide.
  private cleanDistinct(): void {
    for (const [p, id] of Object.entries(this.st.distinct)) {
      if (this.st.records[p] || this.remoteMap.get(p)?.id !== id) delete this.st.distinct[p];
    }
  }

  // 11. Changes of paths on neither side go; the notice memory clears once only empty notes wait.
  private finish(): void {
    this.st.queue = this.st.queue.filter((q) => !(q.type === "change" && !this.local.has(q.path) && !this.remoteMap.has(q.path)));
    const saved = this.save();
    if (saved && this.st.queue.every((q) => q.type === "change" && this.emptyIds.has(q.id))) this.e._forgetLastNotice();
  }
}
