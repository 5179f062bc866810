// The cloud mirror's disk adapter: the engine's only way to the notes folder. It lists what
// the mirror copies (notes, and everything inside attachment folders), hashes files and
// remembers the hashes, reads files for upload, writes downloaded files and makes folders.
// It never follows a link or crosses a file on a path, never writes over a file that changed
// since the engine looked at it or that a tab holds unsaved, notices a file changing while it
// is read, and never deletes or renames anything.
import { mirrorFs } from "../native";
import { FolderChangedDuringPass, NameTooLongHere, type LocalEntry, type MirrorEntryKind } from "./entries";

/** A link status (the last segment's link itself, never what it points to). */
export interface DiskStatus {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  /** ms since the epoch; 0 when none. */
  mtime: number;
  dev: number;
  ino: number;
  /** ms since the epoch; 0 (or absent) where the file system keeps none. */
  birthtime?: number | null;
  ctime?: number | null;
}

export interface DiskDirEntry {
  /** null when the name is not valid UTF-8 (such an entry is never copied). */
  name: string | null;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

/** The five file operations the adapter works through (the native side's by default). */
export interface DiskIo {
  lstat(path: string): Promise<DiskStatus>;
  readDir(path: string): Promise<DiskDirEntry[]>;
  readFile(path: string): Promise<Uint8Array>;
  /** Replaces the file at once; with `createNew` it fails when anything is there. */
  writeFile(path: string, bytes: Uint8Array, opts: { createNew: boolean }): Promise<void>;
  /** One folder; fails when its parent is missing or the name is taken. */
  mkdir(path: string): Promise<void>;
  /**
   * Optional: the folder's entries each with its link status (null when it went since the
   * listing), taken in one call; a walk then needs no status call per entry.
   */
  readDirStatus?(path: string): Promise<(DiskDirEntry & { status: DiskStatus | null })[]>;
}

export interface MirrorDiskOptions {
  io?: DiskIo;
  /** Default 50 MiB. */
  maxFileBytes?: number;
  /** Runs a task so that it does not overlap other file work (the notes store's file queue). */
  exclusive?: <T>(task: () => Promise<T>) => Promise<T>;
  /** Absolute path → whether the mirror may write there now (asked again right before the write). */
  canWrite?: (absolutePath: string) => boolean;
  /** Mirror path of an entry whose name the mirror cannot carry. */
  onIgnored?: (path: string) => void;
  /** A file just written; awaited before `write` answers. */
  onWrite?: (absolutePath: string, bytes: Uint8Array) => void | Promise<void>;
  /** The wall clock in ms since the epoch (tests move it). */
  now?: () => number;
}

export interface MirrorDisk {
  /** Whether a cloud entry of that path and kind may be copied here. */
  accepts(path: string, kind: MirrorEntryKind): boolean;
  /** Whether every name of the path is short enough for a disk to hold (false: never try to). */
  fits?(path: string): boolean;
  /** Forgets what the caches hold of the path and of everything within it. */
  invalidate(path: string): void;
  /** Every copied folder and mirrored file, ordered by path. */
  snapshot(): Promise<LocalEntry[]>;
  entry(path: string): Promise<LocalEntry | null>;
  read(path: string): Promise<Uint8Array>;
  /** True when written, false when refused (changed since `expected`, or not writable now). */
  write(path: string, bytes: Uint8Array, cloudTime: number, expected: LocalEntry | null): Promise<boolean>;
  /** Makes every missing folder of the path ("" is the notes folder itself). */
  ensureFolder(path: string): Promise<void>;
}

export const MAX_MIRROR_FILE_BYTES = 52_428_800;

/** A file over the size limit: never read, hashed or sent. */
export class MirrorFileTooLarge extends Error {
  readonly status = 413;
  constructor() {
    super("El archivo es demasiado grande para Tarvo. Sigue en esta computadora.");
    this.name = "MirrorFileTooLarge";
  }
}

const NOT_ABSOLUTE = "La carpeta de notas debe tener una ruta absoluta.";
const BAD_FOLDER = "La carpeta de notas no es válida.";
const BAD_LIMIT = "El límite de la copia no es válido.";
const FOLDER_GONE = "La carpeta de notas ya no está disponible.";
const CROSSES = "La copia no puede atravesar un enlace o un archivo.";
const CHANGED_DURING_READ = "El archivo cambió mientras se leía. Se volverá a intentar.";
const NOT_FOUND = "No encuentro el archivo de la copia.";
const TOO_DEEP = "La carpeta de notas tiene demasiados niveles.";
const NOT_MIRRORED = "Ese archivo no pertenece a las notas ni sus adjuntos.";
const BAD_TIME = "La fecha de la copia no es válida.";
const UNVERIFIED = "No pude comprobar la copia guardada.";
const FILE_IN_THE_WAY = "Ya hay un archivo donde iría la carpeta de la copia.";
const FOLDER_CHANGED = "La carpeta de notas cambió. Se volverá a intentar.";
const BAD_PATH = "La ruta de la copia no es válida.";

/** Deepest folder level a snapshot reads (the notes folder is level 0). */
export const MAX_MIRROR_DEPTH = 64;

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f]/;
const NOTE_NAME = /\.(md|markdown|txt)$/i;
const ATTACHMENT_FOLDER = /_files$/i;

/** A name the mirror can carry: not empty, not hidden, no backslash, ":" or control character. */
export const isCopyableSegment = (name: string): boolean =>
  name !== "" && !name.startsWith(".") && !name.includes("\\") && !name.includes(":") && !CONTROL.test(name);

/** A note, or anything inside an attachment folder ("…_files"). */
export function isMirroredFile(path: string): boolean {
  const segments = path.split("/");
  if (NOTE_NAME.test(segments[segments.length - 1])) return true;
  return segments.slice(0, -1).some((s) => ATTACHMENT_FOLDER.test(s));
}

/** The failure text of a status that could not be taken because nothing is there. */
export function isMissingError(e: unknown): boolean {
  const text = e instanceof Error ? e.message : typeof e === "string" ? e : "";
  return /enoent|os error [23]\b|no such file|not found|does not exist/i.test(text);
}

/** The longest name of one file or folder that the disks of this system hold, in UTF-8 bytes. */
export const MAX_NAME_BYTES = 255;

const NAME_TOO_LONG = /enametoolong|os error 36\b|name too long/i;

/** Runs a disk step; a name this disk cannot hold fails as `NameTooLongHere`. */
async function sayingNameTooLong<T>(task: () => Promise<T>): Promise<T> {
  try {
    return await task();
  } catch (e) {
    const text = e instanceof Error ? e.message : typeof e === "string" ? e : "";
    if (NAME_TOO_LONG.test(text)) throw new NameTooLongHere();
    throw e;
  }
}

/** A folder that became a file, or a link, since it was listed (ENOTDIR, ELOOP). */
const NOT_WHAT_IT_WAS = /enotdir|eloop|os error (20|40)\b/i;

/** A failure of the walk that only says an entry went or changed since the walk saw it. */
function changedUnderWalk(e: unknown): boolean {
  if (isMissingError(e)) return true;
  const text = e instanceof Error ? e.message : typeof e === "string" ? e : "";
  return NOT_WHAT_IT_WAS.test(text) || text === CHANGED_DURING_READ || text === NOT_FOUND || text === CROSSES;
}

/** The notes folder with "/" separators and no trailing slash; throws the folder's sentence. */
export function normalizeNotesFolder(folder: string): string {
  let f = folder.replace(/\\/g, "/");
  if (!f.startsWith("/") && !/^[A-Za-z]:\//.test(f)) throw new Error(NOT_ABSOLUTE);
  while (f.length > 1 && f.endsWith("/")) f = f.slice(0, -1);
  for (const s of f.split("/")) {
    if (s === "." || s === ".." || CONTROL.test(s)) throw new Error(BAD_FOLDER);
  }
  return f;
}

interface Facts {
  kind: "file" | "folder" | "link" | "other";
  size: number;
  mtime: number;
  dev: number;
  ino: number;
  birth: number;
  ctime: number;
}

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

function factsOf(s: DiskStatus): Facts {
  return {
    kind: s.isSymlink ? "link" : s.isDirectory ? "folder" : s.isFile ? "file" : "other",
    size: num(s.size),
    mtime: num(s.mtime),
    dev: num(s.dev),
    ino: num(s.ino),
    birth: num(s.birthtime),
    ctime: num(s.ctime),
  };
}

const sameFacts = (a: Facts, b: Facts): boolean =>
  a.kind === b.kind &&
  a.size === b.size &&
  a.mtime === b.mtime &&
  a.dev === b.dev &&
  a.ino === b.ino &&
  a.birth === b.birth &&
  a.ctime === b.ctime;

const UTF8 = new TextEncoder();
const utf8Length = (s: string): number => UTF8.encode(s).length;

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes as Uint8Array<ArrayBuffer>));
  let hex = "";
  for (const b of digest) hex += b.toString(16).padStart(2, "0");
  return hex;
}

/**
 * File times are coarse (a clock tick, two seconds on FAT): a file rewritten with the same size
 * within the tick in which it was hashed keeps every fact the cache compares. A remembered hash
 * is trusted only when the file's last change lies this far before the moment it was read.
 */
const RACY_WINDOW_MS = 2000;

const within = (key: string, path: string): boolean => key === path || key.startsWith(path + "/");

type Missing = "none" | "last" | "any";

// The locale order of paths (as localeCompare gives it), without building a collator per comparison.
const LOCALE_ORDER = new Intl.Collator();

export function createMirrorDisk(folder: string, options: MirrorDiskOptions = {}): MirrorDisk {
  const root = normalizeNotesFolder(folder);
  const max = options.maxFileBytes ?? MAX_MIRROR_FILE_BYTES;
  if (typeof max !== "number" || !Number.isSafeInteger(max) || max < 0) throw new Error(BAD_LIMIT);
  const io: DiskIo = options.io ?? mirrorFs(root);
  const exclusive = options.exclusive ?? (<T>(task: () => Promise<T>) => task());
  const canWrite = options.canWrite ?? (() => true);

  const now = options.now ?? Date.now;
  const hashCache = new Map<string, { facts: Facts; sha256: string; readAt: number }>();
  const trusted = (entry: { facts: Facts; readAt: number }): boolean =>
    Math.max(entry.facts.mtime, entry.facts.ctime) + RACY_WINDOW_MS <= entry.readAt;
  const written = new Map<string, { facts: Facts; sha256: string; cloudTime: number }>();
  let generation = 0;

  const absolute = (path: string): string => (path === "" ? root : root === "/" ? "/" + path : root + "/" + path);

  function segmentsOf(path: string): string[] {
    const segments = path.split("/");
    if (!segments.every(isCopyableSegment)) throw new Error(BAD_PATH);
    return segments;
  }

  function mirroredSegments(path: string): string[] {
    if (typeof path !== "string" || !isMirroredFile(path)) throw new Error(NOT_MIRRORED);
    return segmentsOf(path);
  }

  async function checkRoot(): Promise<void> {
    let s: DiskStatus;
    try {
      s = await io.lstat(root);
    } catch {
      throw new Error(FOLDER_GONE);
    }
    if (!s.isDirectory || s.isSymlink) throw new Error(FOLDER_GONE);
  }

  /** The last segment's facts; null when nothing is there and `missing` allows it. */
  async function look(segments: string[], missing: Missing): Promise<Facts | null> {
    await checkRoot();
    let facts: Facts | null = null;
    for (let i = 0; i < segments.length; i++) {
      const last = i === segments.length - 1;
      try {
        facts = factsOf(await io.lstat(absolute(segments.slice(0, i + 1).join("/"))));
      } catch (e) {
        if (isMissingError(e) && (missing === "any" || (missing === "last" && last))) return null;
        throw e;
      }
      if (facts.kind === "link" || (!last && facts.kind !== "folder")) throw new Error(CROSSES);
    }
    return facts;
  }

  async function readChecked(path: string, segments: string[], before: Facts): Promise<Uint8Array> {
    const bytes = await io.readFile(absolute(path));
    const after = await look(segments, "last");
    if (!after || !sameFacts(before, after) || bytes.length !== after.size) throw new Error(CHANGED_DURING_READ);
    return bytes;
  }

  /**
   * A file's entry. `seen`: facts just taken by the caller's own look (so none is taken again);
   * `expected`: facts the file must still have.
   */
  async function fileFacts(
    path: string,
    segments: string[],
    opts: { expected?: Facts; useCache: boolean; seen?: Facts },
  ): Promise<LocalEntry> {
    const startGeneration = generation;
    const facts = opts.seen ?? (await look(segments, "last"));
    if (opts.expected && (!facts || !sameFacts(opts.expected, facts))) throw new Error(CHANGED_DURING_READ);
    if (!facts || facts.kind !== "file") throw new Error(NOT_FOUND);
    if (facts.size > max) return { path, kind: "file", mtime: facts.mtime, size: facts.size };
    let sha256: string;
    let current = facts;
    const cached = opts.useCache ? hashCache.get(path) : undefined;
    if (cached && sameFacts(cached.facts, facts) && trusted(cached)) {
      sha256 = cached.sha256;
    } else {
      const readAt = now();
      const bytes = await io.readFile(absolute(path));
      sha256 = await sha256Hex(bytes);
      const again = await look(segments, "last");
      if (!again || !sameFacts(facts, again) || bytes.length !== again.size) throw new Error(CHANGED_DURING_READ);
      current = again;
      if (generation === startGeneration) hashCache.set(path, { facts: again, sha256, readAt });
    }
    const memo = written.get(path);
    const mtime = memo && sameFacts(memo.facts, current) && memo.sha256 === sha256 ? memo.cloudTime : current.mtime;
    return { path, kind: "file", mtime, size: current.size, sha256 };
  }

  const SNAPSHOT_BATCH = 64;

  async function snapshot(): Promise<LocalEntry[]> {
    await checkRoot();
    const listed: LocalEntry[] = [];
    const walk = async (prefix: string, depth: number, inAttachments: boolean): Promise<void> => {
      if (depth > MAX_MIRROR_DEPTH) throw new Error(TOO_DEEP);
      const dir = absolute(prefix);
      const items: (DiskDirEntry & { status?: DiskStatus | null })[] = io.readDirStatus
        ? await io.readDirStatus(dir)
        : await io.readDir(dir);
      const kept: (DiskDirEntry & { name: string; status?: DiskStatus | null })[] = [];
      for (const item of items) {
        const name = item.name;
        if (name === null || name.startsWith(".")) continue;
        const path = prefix === "" ? name : prefix + "/" + name;
        if (!isCopyableSegment(name)) {
          if (item.isDirectory || NOTE_NAME.test(name) || inAttachments) options.onIgnored?.(path);
          continue;
        }
        kept.push({ ...item, name });
      }
      // Operations without a listing with status: a folder's entries are looked at together,
      // a bounded batch at a time, rather than one after the other.
      const unknown = kept.filter((item) => item.status === undefined);
      for (let i = 0; i < unknown.length; i += SNAPSHOT_BATCH) {
        const batch = unknown.slice(i, i + SNAPSHOT_BATCH);
        const looked = await Promise.all(
          batch.map((item) =>
            io.lstat(absolute(prefix === "" ? item.name : prefix + "/" + item.name)).catch((e: unknown) => {
              if (isMissingError(e)) return null;
              throw e;
            }),
          ),
        );
        batch.forEach((item, k) => (item.status = looked[k]));
      }
      for (const item of kept) {
        const name = item.name;
        const path = prefix === "" ? name : prefix + "/" + name;
        const status = item.status;
        if (!status) continue; // gone since the folder was read
        const facts = factsOf(status);
        if (facts.kind === "folder") {
          listed.push({ path, kind: "folder", mtime: facts.mtime });
          await walk(path, depth + 1, inAttachments || ATTACHMENT_FOLDER.test(name));
        } else if (facts.kind === "file" && (inAttachments || NOTE_NAME.test(name))) {
          // The folders above were walked (never through a link) and the native side opens
          // every segment without following links, so the walk's own status is the look.
          listed.push(await fileFacts(path, path.split("/"), { useCache: true, seen: facts }));
        }
      }
    };
    try {
      await walk("", 0, false);
    } catch (e) {
      if (changedUnderWalk(e)) throw new FolderChangedDuringPass();
      throw e;
    }
    const seen = new Set(listed.map((e) => e.path));
    for (const key of [...hashCache.keys()]) if (!seen.has(key)) hashCache.delete(key);
    return listed.sort((a, b) => LOCALE_ORDER.compare(a.path, b.path));
  }

  async function entry(path: string): Promise<LocalEntry | null> {
    const segments = segmentsOf(path);
    const facts = await look(segments, "any");
    if (!facts) return null;
    if (facts.kind === "folder") return { path, kind: "folder", mtime: facts.mtime };
    if (facts.kind !== "file" || !isMirroredFile(path)) return null;
    return fileFacts(path, segments, { expected: facts, useCache: false });
  }

  async function read(path: string): Promise<Uint8Array> {
    const segments = mirroredSegments(path);
    const facts = await look(segments, "last");
    if (!facts || facts.kind !== "file") throw new Error(NOT_FOUND);
    if (facts.size > max) throw new MirrorFileTooLarge();
    return readChecked(path, segments, facts);
  }

  function invalidate(path: string): void {
    generation++;
    for (const cache of [hashCache, written]) {
      for (const key of [...cache.keys()]) if (within(key, path)) cache.delete(key);
    }
  }

  async function write(
    path: string,
    bytes: Uint8Array,
    cloudTime: number,
    expected: LocalEntry | null,
  ): Promise<boolean> {
    const segments = mirroredSegments(path);
    if (typeof cloudTime !== "number" || !Number.isFinite(cloudTime)) throw new Error(BAD_TIME);
    if (bytes.length > max) throw new MirrorFileTooLarge();
    const target = absolute(path);
    if (!canWrite(target)) return false;

    const before = await look(segments, "last");
    if (before && before.kind !== "file") return false;
    if (expected === null && before) return false;
    let expectedHash: string | undefined;
    if (expected) {
      if (!before || expected.kind !== "file" || expected.path !== path) return false;
      const now = await fileFacts(path, segments, { expected: before, useCache: false, seen: before });
      if (now.mtime !== expected.mtime) return false;
      if (expected.size !== undefined && now.size !== expected.size) return false;
      if (expected.sha256 !== undefined && now.sha256 !== expected.sha256) return false;
      expectedHash = expected.sha256;
    }
    if (!canWrite(target)) return false;

    const again = await look(segments, "last");
    if (!before !== !again) return false;
    if (before && again && !sameFacts(before, again)) return false;
    if (expectedHash !== undefined && again) {
      const cached = hashCache.get(path);
      if (cached && sameFacts(cached.facts, again) && cached.sha256 !== expectedHash) return false;
    }
    if (!canWrite(target)) return false;

    invalidate(path);
    try {
      await io.writeFile(target, bytes, { createNew: before === null });
    } finally {
      invalidate(path);
    }

    const after = await look(segments, "last");
    if (!after || after.kind !== "file") throw new Error(UNVERIFIED);
    written.set(path, { facts: after, sha256: await sha256Hex(bytes), cloudTime });
    await options.onWrite?.(target, bytes);
    return true;
  }

  async function ensureFolder(path: string): Promise<void> {
    const segments = path === "" ? [] : segmentsOf(path);
    await checkRoot();
    for (let i = 0; i < segments.length; i++) {
      const prefix = segments.slice(0, i + 1);
      const at = absolute(prefix.join("/"));
      const facts = await look(prefix, "last");
      if (facts) {
        if (facts.kind !== "folder") throw new Error(FILE_IN_THE_WAY);
        continue;
      }
      if (!canWrite(at)) throw new Error(FOLDER_CHANGED);
      const again = await look(prefix, "last");
      if (!canWrite(at)) throw new Error(FOLDER_CHANGED);
      if (again) {
        if (again.kind !== "folder") throw new Error(FILE_IN_THE_WAY);
        continue;
      }
      await io.mkdir(at);
      const made = await look(prefix, "none");
      if (!made || made.kind !== "folder") throw new Error(FILE_IN_THE_WAY);
    }
  }

  return {
    accepts(path, kind) {
      if (typeof path !== "string" || path === "") return false;
      if (!path.split("/").every(isCopyableSegment)) return false;
      return kind === "folder" || (kind === "file" && isMirroredFile(path));
    },
    fits: (path) => typeof path === "string" && path.split("/").every((s) => utf8Length(s) <= MAX_NAME_BYTES),
    invalidate,
    snapshot,
    entry: (path) => exclusive(() => sayingNameTooLong(() => entry(path))),
    read: (path) => exclusive(() => read(path)),
    write: (path, bytes, cloudTime, expected) => exclusive(() => sayingNameTooLong(() => write(path, bytes, cloudTime, expected))),
    ensureFolder: (path) => exclusive(() => sayingNameTooLong(() => ensureFolder(path))),
  };
}
