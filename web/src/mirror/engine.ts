// The mirror engine: keeps one notes folder and the account's folder tree in the cloud in
// step. It records the folder's changes as they happen and runs passes over the record (see
// `pass.ts` for a pass's steps): one at a time, again whenever asked meanwhile, and only while
// it holds the context's state.
import { getProvisionalRevision, isProvisional } from "../events/fileChanges";
import { isFolderChangedDuringPass } from "./entries";
import { failure, isPassStop } from "./failures";
import { queueMoved, queueRemoved, queueWritten } from "./localChanges";
import * as T from "./notices";
import { runPass } from "./pass";
import type { PassHost } from "./passContext";
import type { MirrorEngineOptions, StateLock } from "./ports";
import { absoluteIn, newScope, type Scope } from "./scope";
import { emptyMirrorState, isMirrorPath, parseMirrorState, serializeMirrorState, stateKey, within, type MirrorContext, type MirrorPath, type MirrorState } from "./state";

export type { ConflictBackup, MirrorDiskPort, MirrorEngineOptions, MirrorPersistence, MirrorRemotePort, StateLock } from "./ports";

const MAX_CHURN_RERUNS = 3;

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
  /** What a pass may ask of this engine. */
  private readonly host: PassHost;

  constructor(private readonly options: MirrorEngineOptions) {
    this.provisional = options.provisional ?? { isProvisional, revision: getProvisionalRevision };
    this.host = {
      disk: options.disk,
      remote: options.remote,
      backup: options.backup,
      alive: (s, c) => this.alive(s, c),
      notice: (m) => this.notice(m),
      tellOnce: (message, about) => {
        const key = message + "\0" + about;
        if (this.toldOnce.has(key)) return;
        this.toldOnce.add(key);
        this.notice(message);
      },
      forgetLastNotice: () => {
        this.lastNotice = "";
      },
      save: (s) => this.save(s),
      ack: (s, ids) => this.ack(s, ids),
      wantRerun: () => {
        this.rerun = true;
      },
      startRevision: () => {
        this.provisionalRevision = this.provisional.revision();
      },
      revisionMoved: () => this.provisional.revision() !== this.provisionalRevision,
      isProvisional: (s, p) => this.provisional.isProvisional(absoluteIn(s, p)),
    };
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
    const scope = newScope(context, key, this.loadState(key), online, !this.options.lock);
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
    if (paths.some((p) => this.provisional.isProvisional(absoluteIn(s, p)))) return null;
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
      queueWritten(s.state, path);
    });
  }

  remove(path: MirrorPath, isDirectory: boolean): void {
    const s = this.validScope(path);
    if (!s) return;
    this.record(s, () => {
      this.options.disk.invalidate(path);
      queueRemoved(s.state, path, isDirectory);
    });
  }

  move(path: MirrorPath, to: MirrorPath, isDirectory: boolean): void {
    if (!isMirrorPath(to) || within(to, path)) return;
    const s = this.validScope(path, to);
    if (!s) return;
    this.record(s, () => {
      this.options.disk.invalidate(path);
      this.options.disk.invalidate(to);
      queueMoved(s.state, path, to, isDirectory);
    });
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
        await runPass(this.host, scope, controller);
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
        } else if (!isPassStop(e) && alive) this.notice(failure(e));
      } finally {
        this.syncing = false;
      }
    }
  }

  private alive(s: Scope, c: AbortController): boolean {
    return this.scope === s && s.online && s.locked && s.controller === c && !c.signal.aborted && !this.disposed;
  }
}
