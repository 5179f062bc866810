// What every step of a pass shares: the notes folder and the cloud as this pass found them,
// the record, what the pass has done so far, and the check after every awaited step that stops
// a pass the engine let go.
import { ProvisionalChanged, Stale, isPassStop } from "./failures";
import type { ConflictBackup, MirrorDiskPort, MirrorRemotePort } from "./ports";
import type { Scope } from "./scope";
import { parentOf, type LocalEntry, type MirrorPath, type MirrorState, type QueueEntry, type RemoteEntry } from "./state";

/** What a pass needs of the engine that runs it. */
export interface PassHost {
  readonly disk: MirrorDiskPort;
  readonly remote: MirrorRemotePort;
  readonly backup: ConflictBackup | undefined;
  /** Whether the engine still runs this pass (same scope, online, holding the lock, not aborted). */
  alive(scope: Scope, controller: AbortController): boolean;
  notice(message: string | null): void;
  /** A notice given once for good about one entry. */
  tellOnce(message: string, about: string): void;
  forgetLastNotice(): void;
  save(scope: Scope): boolean;
  /** Drops the queue entries carried out, and saves. */
  ack(scope: Scope, ids: readonly number[]): void;
  wantRerun(): void;
  startRevision(): void;
  revisionMoved(): boolean;
  isProvisional(scope: Scope, path: MirrorPath): boolean;
}

/** Local entries are the same when kinds agree and hashes (or time and size) agree. */
export function sameLocal(a: LocalEntry, b: LocalEntry): boolean {
  if (a.kind !== b.kind) return false;
  if (a.sha256 !== undefined && b.sha256 !== undefined) return a.sha256 === b.sha256;
  return a.mtime === b.mtime && a.size === b.size;
}

export const remoteOnly = (r: RemoteEntry): RemoteEntry => ({ id: r.id, path: r.path, kind: r.kind, mtime: r.mtime, version: r.version });
export const repath = <E extends { path: string }>(e: E, path: string): E => ({ ...e, path });

export class PassContext {
  readonly st: MirrorState;
  readonly disk: MirrorDiskPort;
  readonly remote: MirrorRemotePort;
  readonly signal: AbortSignal;
  readonly local = new Map<MirrorPath, LocalEntry>();
  readonly remoteMap = new Map<MirrorPath, RemoteEntry>();
  readonly ambiguous = new Set<MirrorPath>();
  /** Cloud paths the listing gave that the mirror does not carry. */
  readonly unaccepted: MirrorPath[] = [];
  /** Paths a remove or move of this pass touched: the rest of the pass leaves them alone. */
  readonly done: MirrorPath[] = [];
  /** Changes of empty notes, which wait without a notice. */
  readonly emptyIds = new Set<number>();
  /** Cloud paths whose names this disk cannot hold: nothing within them is fetched. */
  readonly tooLong: MirrorPath[] = [];

  constructor(
    readonly host: PassHost,
    readonly scope: Scope,
    private readonly controller: AbortController,
  ) {
    this.st = scope.state;
    this.disk = host.disk;
    this.remote = host.remote;
    this.signal = controller.signal;
  }

  /** After every awaited step. */
  check(): void {
    if (!this.host.alive(this.scope, this.controller)) throw new Stale();
    if (this.host.revisionMoved()) {
      this.host.wantRerun();
      throw new ProvisionalChanged();
    }
  }

  async step<T>(p: Promise<T>): Promise<T> {
    const v = await p;
    this.check();
    return v;
  }

  save(): boolean {
    return this.host.save(this.scope);
  }

  ack(ids: readonly number[]): void {
    this.host.ack(this.scope, ids);
  }

  notice(message: string | null): void {
    this.host.notice(message);
  }

  provisional(p: MirrorPath): boolean {
    return this.host.isProvisional(this.scope, p);
  }

  changesOf(p: MirrorPath): QueueEntry[] {
    return this.st.queue.filter((q) => q.type === "change" && q.path === p);
  }

  /** Records a path as the same on both sides, saving only what differs. */
  record(p: MirrorPath, local: LocalEntry, remote: RemoteEntry): void {
    const cur = this.st.records[p];
    const next = { local: repath(local, p), remote: remoteOnly({ ...remote, path: p }) };
    if (cur && JSON.stringify(cur) === JSON.stringify(next)) return;
    this.st.records[p] = next;
    this.save();
  }

  /** Makes a folder exist in the cloud, its parents first. */
  async ensureRemoteFolder(p: MirrorPath): Promise<void> {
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

  async freshEntry(p: MirrorPath): Promise<LocalEntry | null> {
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
  async readUnchanged(p: MirrorPath, local: LocalEntry): Promise<Uint8Array | undefined> {
    let bytes: Uint8Array | undefined;
    let failed: unknown;
    try {
      bytes = await this.step(this.disk.read(p));
    } catch (err) {
      if (isPassStop(err)) throw err;
      this.check();
      failed = err;
    }
    const fresh = await this.freshEntry(p);
    if (!fresh || !sameLocal(fresh, local)) return undefined;
    if (bytes === undefined) throw failed;
    return bytes;
  }
}
