// The mirror's record of one account, institution and notes folder: which paths were
// the same on both sides when they last agreed, and the local changes still to carry
// to the cloud. Kept in local storage, one record per context; records of other
// contexts are never touched.

/** Relative to the notes folder, "/" between segments. */
export type MirrorPath = string;

export interface MirrorContext {
  accountId: string;
  institutionId: string;
  /** The notes folder as the notes store holds it. */
  root: string;
}

import type { LocalEntry, MirrorEntryKind, RemoteEntry } from "./entries";

export type { LocalEntry, RemoteEntry } from "./entries";
export type EntryKind = MirrorEntryKind;

export interface MirrorRecord {
  local: LocalEntry;
  remote: RemoteEntry;
}

export interface CarriedVersion {
  version: string;
  mtime: number;
}

export interface QueueEntry {
  id: number;
  type: "change" | "remove" | "move";
  path: MirrorPath;
  to?: MirrorPath;
  directory?: boolean;
  blocked?: boolean;
  unconfirmed?: true;
  replaceUnknown?: boolean;
  carried?: Record<string, CarriedVersion>;
}

export interface MirrorState {
  version: 1;
  serial: number;
  records: Record<MirrorPath, MirrorRecord>;
  queue: QueueEntry[];
  distinct: Record<MirrorPath, string>;
}

export const STATE_KEY_PREFIX = "tarvo-editor-mirror:v1:";

export function stateKey(ctx: MirrorContext): string {
  return STATE_KEY_PREFIX + JSON.stringify([ctx.accountId, ctx.institutionId, ctx.root]);
}

// ---- paths --------------------------------------------------------------------------

// eslint-disable-next-line no-control-regex
const FORBIDDEN = /[\\:\u0000-\u001f\u007f]/;

export function isMirrorPath(p: unknown): p is MirrorPath {
  if (typeof p !== "string" || p === "" || p.startsWith("/") || FORBIDDEN.test(p)) return false;
  return p.split("/").every((s) => s !== "" && s !== "." && s !== "..");
}

/** `a` equals `b` or lies below it. */
export function within(a: string, b: string): boolean {
  return a === b || a.startsWith(b + "/");
}

export function overlap(a: string, b: string): boolean {
  return within(a, b) || within(b, a);
}

export function parentOf(p: string): string {
  const i = p.lastIndexOf("/");
  return i < 0 ? "" : p.slice(0, i);
}

export function depthOf(p: string): number {
  if (p === "") return 0;
  let n = 1;
  for (let i = p.indexOf("/"); i !== -1; i = p.indexOf("/", i + 1)) n++;
  return n;
}

const TEXT_ORDER = new Intl.Collator();

/** Folders before what they hold: by depth, then by text. */
export function byDepthThenText(a: string, b: string): number {
  return depthOf(a) - depthOf(b) || TEXT_ORDER.compare(a, b);
}

/** The paths ordered by depth, then by text (each depth counted once). */
export function sortByDepthThenText(paths: Iterable<string>): string[] {
  const keyed = [...paths].map((p) => ({ p, d: depthOf(p) }));
  keyed.sort((a, b) => a.d - b.d || TEXT_ORDER.compare(a.p, b.p));
  return keyed.map((k) => k.p);
}

/** The mirror path of `absolute` below `folder`, or null when it is not below it. */
export function relativeToRoot(folder: string, absolute: string): MirrorPath | null {
  const base = folder.replace(/\\/g, "/").replace(/\/+$/, "");
  const path = absolute.replace(/\\/g, "/");
  if (!path.startsWith(base + "/")) return null;
  const rest = path.slice(base.length + 1);
  if (rest === "") return null;
  return rest.split("/").every((s) => s !== "" && s !== "." && s !== "..") ? rest : null;
}

// ---- reading and writing ------------------------------------------------------------

/**
 * An object keyed by names that come from the user or the cloud: without a prototype, so a
 * note or folder named "constructor", "toString" or "__proto__" is a key like any other.
 */
export function nameMap<V>(): Record<string, V> {
  return Object.create(null) as Record<string, V>;
}

export function emptyMirrorState(): MirrorState {
  return { version: 1, serial: 0, records: nameMap(), queue: [], distinct: nameMap() };
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const isKind = (v: unknown): v is EntryKind => v === "file" || v === "folder";

function refuse(message: "invalid metadata" | "invalid queue"): never {
  throw new Error(message);
}

function takeLocal(key: string, v: unknown): LocalEntry {
  if (!isObject(v) || v.path !== key || !isKind(v.kind) || typeof v.mtime !== "number" || !Number.isFinite(v.mtime)) {
    refuse("invalid metadata");
  }
  const e: LocalEntry = { path: key, kind: v.kind, mtime: v.mtime };
  if (v.size !== undefined) e.size = v.size as number;
  if (typeof v.sha256 === "string" && v.sha256 !== "") e.sha256 = v.sha256;
  return e;
}

function takeRemote(key: string, v: unknown): RemoteEntry {
  if (
    !isObject(v) ||
    v.path !== key ||
    !isKind(v.kind) ||
    typeof v.id !== "string" ||
    typeof v.version !== "string" ||
    typeof v.mtime !== "number" ||
    !Number.isFinite(v.mtime)
  ) {
    refuse("invalid metadata");
  }
  return { id: v.id, path: key, kind: v.kind, mtime: v.mtime, version: v.version };
}

function takeEntry(v: unknown): QueueEntry {
  if (!isObject(v) || !Number.isSafeInteger(v.id) || !isMirrorPath(v.path)) refuse("invalid queue");
  const type = v.type;
  if (type !== "change" && type !== "remove" && type !== "move") refuse("invalid queue");
  const path = v.path;
  const e: QueueEntry = { id: v.id as number, type, path, directory: v.directory === true, blocked: v.blocked === true };
  if (e.blocked && v.unconfirmed === true) e.unconfirmed = true;
  if (type === "move") {
    if (!isMirrorPath(v.to) || within(v.to, path)) refuse("invalid queue");
    e.to = v.to;
    if (v.carried !== undefined) {
      if (!isObject(v.carried)) refuse("invalid queue");
      const carried = nameMap<CarriedVersion>();
      for (const [suffix, c] of Object.entries(v.carried)) {
        if (suffix !== "" && !suffix.startsWith("/")) refuse("invalid queue");
        if (!isObject(c) || typeof c.version !== "string" || typeof c.mtime !== "number" || !Number.isFinite(c.mtime)) {
          refuse("invalid queue");
        }
        carried[suffix] = { version: c.version, mtime: c.mtime };
      }
      e.carried = carried;
    }
  } else {
    e.replaceUnknown = type === "change" && v.replaceUnknown === true;
  }
  return e;
}

/** The stored state of a context; nothing stored gives the empty state. */
export function parseMirrorState(text: string | null | undefined): MirrorState {
  if (text === null || text === undefined) return emptyMirrorState();
  let o: unknown;
  try {
    o = JSON.parse(text);
  } catch {
    refuse("invalid metadata");
  }
  if (!isObject(o) || o.version !== 1 || !Array.isArray(o.queue) || !isObject(o.records)) refuse("invalid metadata");
  const records = nameMap<MirrorRecord>();
  for (const [key, r] of Object.entries(o.records)) {
    if (!isMirrorPath(key) || !isObject(r)) refuse("invalid metadata");
    records[key] = { local: takeLocal(key, r.local), remote: takeRemote(key, r.remote) };
  }
  const queue = o.queue.map(takeEntry);
  const distinct = nameMap<string>();
  if (isObject(o.distinct)) {
    for (const [key, id] of Object.entries(o.distinct)) if (isMirrorPath(key) && typeof id === "string") distinct[key] = id;
  }
  const serial = queue.reduce((m, e) => Math.max(m, e.id), 0);
  return { version: 1, serial, records, queue, distinct };
}

/** The stored text: fields in the order of the record. */
export function serializeMirrorState(s: MirrorState): string {
  return JSON.stringify({ version: 1, serial: s.serial, records: s.records, queue: s.queue, distinct: s.distinct });
}
