// Tests only: in-memory stand-ins for the notes folder and the cloud, with their own
// clocks, a log of every transfer and hooks to change things between two steps.
import { createHash } from "node:crypto";
import { promises as fsp } from "node:fs";
import type { DiskIo } from "./disk";
import { MirrorEngine, type MirrorDiskPort, type MirrorEngineOptions, type MirrorRemotePort } from "./engine";
import type { MovedEntry, ReplacedEntry } from "./entries";
import { within, type LocalEntry, type MirrorContext, type MirrorState, type MirrorPath, type RemoteEntry } from "./state";

export const sha = (b: Uint8Array | string) =>
  createHash("sha256")
    .update(typeof b === "string" ? Buffer.from(b) : b)
    .digest("hex");
export const bytes = (s: string) => new TextEncoder().encode(s);
export const text = (b: Uint8Array | undefined) => (b === undefined ? undefined : new TextDecoder().decode(b));

const NOTE = /\.(md|markdown|txt)$/i;
export const isMirroredFile = (p: string) => NOTE.test(p) || p.split("/").slice(0, -1).some((s) => /_files$/i.test(s));

export const LIMIT = 50 * 1024 * 1024;

type Hook = (path: MirrorPath) => void | Promise<void>;

export class FakeDisk implements MirrorDiskPort {
  files = new Map<MirrorPath, { data: Uint8Array; mtime: number }>();
  folders = new Set<MirrorPath>();
  dirty = new Set<MirrorPath>();
  clock = 1_000_000;
  writes: MirrorPath[] = [];
  invalidated: MirrorPath[] = [];
  /** Runs right after a read took the bytes (a save landing meanwhile). */
  afterRead: Hook | null = null;
  /** Runs right before a write looks at the file. */
  beforeWrite: Hook | null = null;
  maxFileBytes = LIMIT;

  put(path: MirrorPath, content: string | Uint8Array, mtime = ++this.clock): void {
    const parts = path.split("/");
    for (let i = 1; i < parts.length; i++) this.folders.add(parts.slice(0, i).join("/"));
    this.files.set(path, { data: typeof content === "string" ? bytes(content) : content, mtime });
  }
  del(path: MirrorPath): void {
    for (const p of [...this.files.keys()]) if (within(p, path)) this.files.delete(p);
    for (const p of [...this.folders]) if (within(p, path)) this.folders.delete(p);
  }
  rename(from: MirrorPath, to: MirrorPath): void {
    for (const [p, f] of [...this.files]) {
      if (!within(p, from)) continue;
      this.files.delete(p);
      this.put(to + p.slice(from.length), f.data, f.mtime);
    }
    for (const p of [...this.folders]) {
      if (!within(p, from)) continue;
      this.folders.delete(p);
      this.folders.add(to + p.slice(from.length));
    }
  }
  get(path: MirrorPath): string | undefined {
    return text(this.files.get(path)?.data);
  }

  private entryOf(path: MirrorPath): LocalEntry | null {
    if (this.folders.has(path)) return { path, kind: "folder", mtime: 0 };
    const f = this.files.get(path);
    if (!f || !isMirroredFile(path)) return null;
    const e: LocalEntry = { path, kind: "file", mtime: f.mtime, size: f.data.length };
    if (f.data.length <= this.maxFileBytes) e.sha256 = sha(f.data);
    return e;
  }

  async snapshot(): Promise<LocalEntry[]> {
    const paths = [...this.folders, ...this.files.keys()].sort();
    return paths.map((p) => this.entryOf(p)).filter((e): e is LocalEntry => e !== null);
  }
  async entry(path: MirrorPath) {
    return this.entryOf(path);
  }
  async read(path: MirrorPath): Promise<Uint8Array> {
    const f = this.files.get(path);
    if (!f) throw new Error("No encuentro el archivo de la copia.");
    if (f.data.length > this.maxFileBytes) throw Object.assign(new Error("too large"), { status: 413 });
    const data = f.data;
    await this.afterRead?.(path);
    return data;
  }
  async write(path: MirrorPath, data: Uint8Array, cloudTime: number, expected: LocalEntry | null): Promise<boolean> {
    await this.beforeWrite?.(path);
    if (this.dirty.has(path)) return false;
    const now = this.entryOf(path);
    if (expected === null ? now !== null : now === null || now.sha256 !== expected.sha256 || now.mtime !== expected.mtime) return false;
    this.put(path, data, cloudTime);
    this.writes.push(path);
    return true;
  }
  async ensureFolder(path: MirrorPath): Promise<void> {
    if (path === "") return;
    const parts = path.split("/");
    for (let i = 1; i <= parts.length; i++) {
      const p = parts.slice(0, i).join("/");
      if (this.files.has(p)) throw new Error("Ya hay un archivo donde iría la carpeta de la copia.");
      this.folders.add(p);
    }
  }
  accepts(path: MirrorPath, kind: "file" | "folder"): boolean {
    const copyable = path.split("/").every((s) => s !== "" && !s.startsWith("."));
    return copyable && (kind === "folder" || isMirroredFile(path));
  }
  invalidate(path: MirrorPath): void {
    this.invalidated.push(path);
  }
}

interface CloudItem extends RemoteEntry {
  data?: Uint8Array;
}

export type RemoteOp = "list" | "mkdir" | "upload" | "replace" | "download" | "move" | "remove";

export class FakeRemote implements MirrorRemotePort {
  items = new Map<string, CloudItem>();
  log: string[] = [];
  clock = 2_000_000;
  private nextId = 1;
  foreign = new Set<MirrorPath>();
  /** One failure for the next call of an operation. */
  faults = new Map<RemoteOp, unknown>();
  /** Runs before an operation answers (another device acting meanwhile). */
  before: ((op: RemoteOp) => void | Promise<void>) | null = null;
  extra: RemoteEntry[] = [];

  constructor(readonly copiesMoves = true) {}

  private newId(): string {
    return "c" + this.nextId++;
  }
  byPath(path: MirrorPath): CloudItem | undefined {
    for (const i of this.items.values()) if (i.path === path) return i;
    return undefined;
  }
  get(path: MirrorPath): string | undefined {
    return text(this.byPath(path)?.data);
  }
  paths(): string[] {
    return [...this.items.values()].map((i) => i.path).sort();
  }
  /** Another device writes a file (its folders appear as needed). */
  put(path: MirrorPath, content: string, mtime = ++this.clock): CloudItem {
    const parts = path.split("/");
    for (let i = 1; i < parts.length; i++) {
      const p = parts.slice(0, i).join("/");
      if (this.byPath(p)) continue;
      const id = this.newId();
      this.items.set(id, { id, path: p, kind: "folder", mtime: 0, version: "" });
    }
    const cur = this.byPath(path);
    const data = bytes(content);
    if (cur) {
      Object.assign(cur, { data, version: sha(data), mtime });
      return cur;
    }
    const id = this.newId();
    const item: CloudItem = { id, path, kind: "file", mtime, version: sha(data), data };
    this.items.set(id, item);
    return item;
  }
  del(path: MirrorPath): void {
    for (const [id, i] of [...this.items]) if (within(i.path, path)) this.items.delete(id);
  }
  putFolder(path: MirrorPath): CloudItem {
    const id = this.newId();
    const item: CloudItem = { id, path, kind: "folder", mtime: 0, version: "" };
    this.items.set(id, item);
    return item;
  }

  private async enter(op: RemoteOp, signal: AbortSignal, what = ""): Promise<void> {
    this.log.push(what ? `${op} ${what}` : op);
    await this.before?.(op);
    if (signal.aborted) throw signal.reason;
    const f = this.faults.get(op);
    if (f !== undefined) {
      this.faults.delete(op);
      throw f;
    }
  }
  private answer(i: CloudItem): RemoteEntry {
    return { id: i.id, path: i.path, kind: i.kind, mtime: i.mtime, version: i.version };
  }

  async list(signal: AbortSignal): Promise<RemoteEntry[]> {
    await this.enter("list", signal);
    return [...[...this.items.values()].map((i) => this.answer(i)), ...this.extra];
  }
  async mkdir(path: MirrorPath, signal: AbortSignal): Promise<RemoteEntry> {
    await this.enter("mkdir", signal, path);
    const cur = this.byPath(path);
    if (cur) return this.answer(cur);
    const id = this.newId();
    const item: CloudItem = { id, path, kind: "folder", mtime: 0, version: "" };
    this.items.set(id, item);
    return this.answer(item);
  }
  private check(data: Uint8Array): void {
    if (data.length === 0) throw Object.assign(new Error("empty"), { name: "TarvoFilesError", code: "empty", status: 0 });
    if (data.length > LIMIT) throw Object.assign(new Error("413"), { name: "TarvoFilesError", code: "http", status: 413 });
  }
  async upload(path: MirrorPath, data: Uint8Array, _t: number, signal: AbortSignal): Promise<RemoteEntry> {
    await this.enter("upload", signal, path);
    this.check(data);
    if (this.byPath(path)) throw Object.assign(new Error("taken"), { code: "http", status: 409 });
    const id = this.newId();
    const item: CloudItem = { id, path, kind: "file", mtime: ++this.clock, version: sha(data), data };
    this.items.set(id, item);
    return this.answer(item);
  }
  async replace(entry: RemoteEntry, data: Uint8Array, _t: number, signal: AbortSignal): Promise<ReplacedEntry> {
    await this.enter("replace", signal, entry.path);
    this.check(data);
    const cur = this.items.get(entry.id);
    if (!cur) throw Object.assign(new Error("404"), { code: "http", status: 404 });
    // As the service does: a version seen that is no longer current replaces nothing.
    if (cur.version !== entry.version) return { ...this.answer(cur), conflict: true };
    Object.assign(cur, { data, version: sha(data), mtime: ++this.clock });
    return { ...this.answer(cur), conflict: false };
  }
  async download(entry: RemoteEntry, signal: AbortSignal): Promise<Uint8Array> {
    await this.enter("download", signal, entry.path);
    const cur = this.items.get(entry.id);
    if (!cur?.data || cur.version !== entry.version) throw Object.assign(new Error("contract"), { code: "contract" });
    return cur.data;
  }
  async move(entry: RemoteEntry, to: MirrorPath, signal: AbortSignal): Promise<MovedEntry> {
    await this.enter("move", signal, `${entry.path} -> ${to}`);
    const src = this.items.get(entry.id);
    if (!src) throw Object.assign(new Error("move"), { code: "move" });
    const moving = [...this.items.values()].filter((i) => within(i.path, src.path));
    const made: RemoteEntry[] = [];
    for (const i of moving.sort((a, b) => a.path.length - b.path.length)) {
      const np = to + i.path.slice(src.path.length);
      const existing = this.byPath(np);
      if (existing) {
        made.push(this.answer(existing));
        continue;
      }
      const id = this.copiesMoves ? this.newId() : i.id;
      const copy: CloudItem = { ...i, id, path: np, mtime: i.kind === "file" && this.copiesMoves ? ++this.clock : i.mtime };
      if (this.copiesMoves) this.items.set(id, copy);
      else Object.assign(i, { path: np });
      made.push(this.answer(this.copiesMoves ? copy : i));
    }
    if (this.copiesMoves) for (const i of moving) this.items.delete(i.id);
    const at = made.find((m) => m.path === to) as RemoteEntry;
    return this.copiesMoves ? { ...at, relocated: made } : at;
  }
  async remove(entry: RemoteEntry, signal: AbortSignal): Promise<void> {
    await this.enter("remove", signal, entry.path);
    const cur = this.items.get(entry.id);
    if (cur) this.del(cur.path);
  }
  holdsForeign(path: MirrorPath): boolean {
    return [...this.foreign].some((f) => within(f, path));
  }
}

export class MemoryStorage {
  data = new Map<string, string>();
  failSaves = 0;
  load = (key: string) => this.data.get(key) ?? null;
  save = (key: string, value: string) => {
    if (this.failSaves > 0) {
      this.failSaves--;
      throw new DOMException("full", "QuotaExceededError");
    }
    this.data.set(key, value);
  };
}

export const CTX: MirrorContext = { accountId: "t1", institutionId: "i1", root: "/notas" };

export interface Harness {
  disk: FakeDisk;
  remote: FakeRemote;
  storage: MemoryStorage;
  engine: MirrorEngine;
  notices: string[];
  backups: { path: string; side: string; text: string }[];
  provisional: Set<string>;
  revision: { n: number };
  /** Runs passes until none is wanted. */
  settle(): Promise<void>;
  state(): MirrorState;
}

export function harness(opts: { copiesMoves?: boolean; backup?: boolean; extra?: Partial<MirrorEngineOptions> } = {}): Harness {
  const disk = new FakeDisk();
  const remote = new FakeRemote(opts.copiesMoves ?? true);
  const storage = new MemoryStorage();
  const notices: string[] = [];
  const backups: Harness["backups"] = [];
  const provisional = new Set<string>();
  const revision = { n: 0 };
  const engine = new MirrorEngine({
    disk,
    remote,
    persistence: storage,
    onNotice: (m) => notices.push(m),
    backup:
      opts.backup === false
        ? undefined
        : async (_c, path, data, side) => {
            backups.push({ path, side, text: text(data) ?? "" });
            return `/datos/conflictos/${path}`;
          },
    provisional: {
      isProvisional: (abs) => [...provisional].some((p) => abs === p || abs.startsWith(p + "/")),
      revision: () => revision.n,
    },
    ...opts.extra,
  });
  const h: Harness = {
    disk,
    remote,
    storage,
    engine,
    notices,
    backups,
    provisional,
    revision,
    async settle() {
      await engine.sync();
      await engine.idle();
    },
    state: () => engine.currentState() as MirrorState,
  };
  return h;
}

/** The disk adapter's file operations over Node's file system (tests and the harness). */
export function nodeDiskIo(): DiskIo {
  return {
    async lstat(p) {
      const s = await fsp.lstat(p);
      return {
        isFile: s.isFile(),
        isDirectory: s.isDirectory(),
        isSymlink: s.isSymbolicLink(),
        size: s.size,
        mtime: Math.floor(s.mtimeMs),
        dev: s.dev,
        ino: s.ino,
        birthtime: Math.floor(s.birthtimeMs),
        ctime: Math.floor(s.ctimeMs),
      };
    },
    async readDir(p) {
      return (await fsp.readdir(p, { withFileTypes: true })).map((d) => ({
        name: d.name,
        isDirectory: d.isDirectory(),
        isFile: d.isFile(),
        isSymlink: d.isSymbolicLink(),
      }));
    },
    readFile: async (p) => new Uint8Array(await fsp.readFile(p)),
    async writeFile(p, data, { createNew }) {
      if (createNew) return fsp.writeFile(p, data, { flag: "wx" });
      const cut = p.lastIndexOf("/");
      const tmp = `${p.slice(0, cut + 1)}.${p.slice(cut + 1)}.${process.pid}.${Math.random().toString(36).slice(2)}.tmp`;
      await fsp.writeFile(tmp, data);
      await fsp.rename(tmp, p);
    },
    mkdir: async (p) => {
      await fsp.mkdir(p);
    },
  };
}

export type IoOp = "lstat" | "readDir" | "readFile" | "writeFile" | "mkdir";

/** One fault of the file operations under the disk adapter. */
export interface IoRule {
  op: IoOp;
  /** Only calls for a path ending so. */
  path?: string;
  /** Matching calls let through before the rule acts. */
  skip?: number;
  /** How many calls it acts on (1 by default). */
  times?: number;
  /** The call fails with this error code of the system (EACCES, ENOSPC, EIO…), doing nothing. */
  errno?: string;
  /** Runs right before the call goes through (another program saving the file, say). */
  before?: (path: string) => Promise<void>;
  /** A write that stops half way, as when the app dies: half the bytes reach the hidden temporary file. */
  torn?: boolean;
}

/** File operations that break as the rules say; `hits` names each call a rule acted on. */
export function faultyIo(inner: DiskIo): { io: DiskIo; rules: IoRule[]; hits: string[] } {
  const rules: IoRule[] = [];
  const hits: string[] = [];
  const match = (op: IoOp, path: string): IoRule | undefined => {
    for (const r of rules) {
      if (r.op !== op || (r.path !== undefined && !path.endsWith(r.path))) continue;
      if ((r.skip ?? 0) > 0) {
        r.skip = (r.skip ?? 0) - 1;
        continue;
      }
      if ((r.times ?? 1) <= 0) continue;
      r.times = (r.times ?? 1) - 1;
      hits.push(`${op} ${path}`);
      return r;
    }
    return undefined;
  };
  const gate = async (op: IoOp, path: string): Promise<IoRule | undefined> => {
    const r = match(op, path);
    await r?.before?.(path);
    if (r?.errno) throw Object.assign(new Error(`${r.errno}: ${op} '${path}'`), { code: r.errno });
    return r;
  };
  const io: DiskIo = {
    lstat: async (p) => (await gate("lstat", p), inner.lstat(p)),
    readDir: async (p) => (await gate("readDir", p), inner.readDir(p)),
    readFile: async (p) => (await gate("readFile", p), inner.readFile(p)),
    async writeFile(p, data, opts) {
      const r = await gate("writeFile", p);
      if (r?.torn) {
        const cut = p.lastIndexOf("/");
        await fsp.writeFile(`${p.slice(0, cut + 1)}.${p.slice(cut + 1)}.tarvo-roto.tmp`, data.subarray(0, data.length >> 1));
        throw new Error("the app died in the middle of the write");
      }
      return inner.writeFile(p, data, opts);
    },
    mkdir: async (p) => (await gate("mkdir", p), inner.mkdir(p)),
  };
  return { io, rules, hits };
}

/** Local storage whose saves fail as a full one does, from the n-th on, for a number of saves. */
export class QuotaStorage extends MemoryStorage {
  saves = 0;
  failFrom = Infinity;
  failFor = Infinity;
  override save = (key: string, value: string) => {
    const n = ++this.saves;
    if (n >= this.failFrom && n < this.failFrom + this.failFor) throw new DOMException("full", "QuotaExceededError");
    this.data.set(key, value);
  };
}
