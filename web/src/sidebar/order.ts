// The sidebar's own order of each folder's entries, the places a dragged entry can land
// and the guard that keeps the tree from listing a folder half-way through a rename or
// a move to the Trash. Orders live in local storage, one record per window.
import { folderOfWindow } from "../native";
import { parentFolder } from "../shared/paths";

export const ORDER_KEY = "tarvo_editor_barra_orden";
const BAND = 0.25;

export type OrderRecord = Record<string, string[]>;

export interface VisibleRow {
  path: string;
  parent: string;
  isDir: boolean;
  open: boolean;
  depth: number;
}

export type DropTarget =
  | { kind: "folder"; dir: string }
  | { kind: "line"; dir: string; depth: number; anchor: string; edge: "before" | "after" };

export interface OrderEntry {
  path: string;
  isDir: boolean;
  name?: string;
}

// ---- storage -------------------------------------------------------------------------

// Each key's record as last read or written, with the stored text it came from. Other windows
// write these keys too (a rename there maps every window's lists), so every read checks the
// stored text first and a window never writes back a copy older than what another one stored.
const cache = new Map<string, { raw: string | null; rec: OrderRecord }>();
const memoryOnly = new Set<string>();
let generation = 0;

export function orderKey(): string {
  const folder = folderOfWindow();
  return folder === null ? ORDER_KEY : `${ORDER_KEY}:${folder}`;
}

/** Lenient: lists only, each keeps strings whose parent is exactly its key, no repeats. */
export function parseOrder(raw: string | null): OrderRecord {
  const out: OrderRecord = {};
  if (raw === null) return out;
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    return out;
  }
  if (!v || typeof v !== "object" || Array.isArray(v)) return out;
  for (const [key, list] of Object.entries(v as Record<string, unknown>)) {
    if (!Array.isArray(list)) continue;
    const kept: string[] = [];
    for (const p of list) if (typeof p === "string" && parentFolder(p) === key && !kept.includes(p)) kept.push(p);
    out[key] = kept;
  }
  return out;
}

function readRecord(key: string): OrderRecord {
  const hit = cache.get(key);
  if (hit && memoryOnly.has(key)) return hit.rec;
  let raw: string | null;
  try {
    raw = window.localStorage.getItem(key);
  } catch {
    if (hit) return hit.rec;
    raw = null;
  }
  if (hit && hit.raw === raw) return hit.rec;
  const rec = parseOrder(raw);
  cache.set(key, { raw, rec });
  return rec;
}

function storeRecord(key: string, rec: OrderRecord): void {
  const raw = JSON.stringify(rec);
  cache.set(key, { raw, rec });
  if (memoryOnly.has(key)) return;
  try {
    window.localStorage.setItem(key, raw);
  } catch (e) {
    // A full storage: this key lives in memory for the rest of the page's life.
    memoryOnly.add(key);
    console.error("No pude guardar el orden de la barra:", e);
  }
}

/** Every order key: this window's, the cached ones and those in storage. */
function allKeys(): string[] {
  const keys = new Set<string>([orderKey(), ...cache.keys()]);
  try {
    for (let i = 0; i < window.localStorage.length; i++) {
      const k = window.localStorage.key(i);
      if (k !== null && (k === ORDER_KEY || k.startsWith(ORDER_KEY + ":"))) keys.add(k);
    }
  } catch {
    // Unreadable storage: the keys known in memory.
  }
  return [...keys];
}

export function storedOrder(folder: string): string[] | undefined {
  return readRecord(orderKey())[folder];
}

function inside(path: string, folder: string): boolean {
  return path.startsWith(folder.endsWith("/") ? folder : folder + "/");
}

function atOrInside(path: string, folder: string): boolean {
  return path === folder || inside(path, folder);
}

// ---- drop targets ----------------------------------------------------------------------

export function dropTarget(rows: readonly VisibleRow[], index: number, fraction: number, notesFolder: string): DropTarget {
  if (rows.length === 0) return { kind: "folder", dir: notesFolder };
  if (index < 0) return { kind: "line", dir: notesFolder, depth: 0, anchor: rows[0].path, edge: "before" };
  if (index >= rows.length) {
    return { kind: "line", dir: notesFolder, depth: 0, anchor: rows[rows.length - 1].path, edge: "after" };
  }
  const r = rows[index];
  const before: DropTarget = { kind: "line", dir: r.parent, depth: r.depth, anchor: r.path, edge: "before" };
  const after: DropTarget = { kind: "line", dir: r.parent, depth: r.depth, anchor: r.path, edge: "after" };
  if (r.isDir) {
    if (fraction < BAND) return before;
    if (fraction <= 1 - BAND) return { kind: "folder", dir: r.path };
    return r.open ? { kind: "line", dir: r.path, depth: r.depth + 1, anchor: r.path, edge: "after" } : after;
  }
  return fraction < 0.5 ? before : after;
}

export function dropAllowed(target: DropTarget, dragged: { path: string; isDir: boolean } | null | undefined): boolean {
  if (!dragged || !dragged.isDir) return true;
  return !atOrInside(target.dir, dragged.path);
}

export function sameDropTarget(a: DropTarget | null | undefined, b: DropTarget | null | undefined): boolean {
  if (!a || !b) return !a && !b;
  if (a.kind === "folder" || b.kind === "folder") return a.kind === b.kind && a.dir === b.dir;
  return a.dir === b.dir && a.depth === b.depth && a.anchor === b.anchor && a.edge === b.edge;
}

// ---- applying and changing orders -------------------------------------------------------

function applied<T extends OrderEntry>(list: readonly string[] | undefined, entries: readonly T[]): T[] {
  if (!list) return [...entries];
  const byPath = new Map(entries.map((e) => [e.path, e] as const));
  const out: T[] = [];
  for (const p of list) {
    const e = byPath.get(p);
    if (e && !out.includes(e)) out.push(e);
  }
  for (const e of entries) if (!out.includes(e)) out.push(e);
  return out;
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

export function orderedEntries<T extends OrderEntry>(folder: string, entries: readonly T[]): T[] {
  const key = orderKey();
  const rec = readRecord(key);
  const list = rec[folder];
  const out = applied(list, entries);
  if (list) {
    const paths = out.map((e) => e.path);
    if (!sameList(paths, list)) storeRecord(key, { ...rec, [folder]: paths });
  }
  return out;
}

export function reorderOnDrop(folder: string, entries: readonly OrderEntry[], dropped: readonly string[], target: DropTarget): void {
  if (target.kind !== "line" || target.dir !== folder) return;
  const key = orderKey();
  const rec = readRecord(key);
  const current = applied(rec[folder], entries).map((e) => e.path);
  const moving: string[] = [];
  for (const p of dropped) if (current.includes(p) && !moving.includes(p)) moving.push(p);
  if (moving.length === 0) return;
  const anchorEntry = current.find((p) => atOrInside(target.anchor, p));
  if (anchorEntry !== undefined && moving.includes(anchorEntry)) return;
  const rest = current.filter((p) => !moving.includes(p));
  let at: number;
  if (target.anchor === folder) at = 0;
  else if (anchorEntry === undefined) at = rest.length;
  else at = rest.indexOf(anchorEntry) + (target.edge === "after" ? 1 : 0);
  const next = [...rest.slice(0, at), ...moving, ...rest.slice(at)];
  if (sameList(next, current)) return;
  generation++;
  storeRecord(key, { ...rec, [folder]: next });
}

export function renameInOrders(from: string, to: string, isDirectory: boolean): void {
  if (from === to) return;
  generation++;
  const oldParent = parentFolder(from);
  const newParent = parentFolder(to);
  const mapped = (p: string) => (p === from ? to : isDirectory && inside(p, from) ? to + p.slice(from.length) : p);
  const stale = (p: string) => p === to || (isDirectory && inside(p, to));
  for (const key of allKeys()) {
    const rec = readRecord(key);
    if (Object.keys(rec).length === 0) continue;
    const next: OrderRecord = {};
    for (const [folder, list] of Object.entries(rec)) {
      if (isDirectory && stale(folder)) continue;
      let items = list.filter((p) => !stale(p));
      if (folder === oldParent && newParent !== oldParent) items = items.filter((p) => p !== from);
      const out: string[] = [];
      for (const p of items.map(mapped)) if (!out.includes(p)) out.push(p);
      next[isDirectory ? mapped(folder) : folder] = out;
    }
    if (newParent !== oldParent && next[newParent] && !next[newParent].includes(to)) next[newParent] = [...next[newParent], to];
    if (JSON.stringify(next) !== JSON.stringify(rec)) storeRecord(key, next);
  }
}

export function removeFromOrders(path: string, isDirectory: boolean): void {
  generation++;
  const gone = (p: string) => p === path || (isDirectory && inside(p, path));
  for (const key of allKeys()) {
    const rec = readRecord(key);
    let changed = false;
    const next: OrderRecord = {};
    for (const [folder, list] of Object.entries(rec)) {
      if (gone(folder)) {
        changed = true;
        continue;
      }
      const kept = list.filter((p) => !gone(p));
      if (kept.length !== list.length) changed = true;
      next[folder] = kept;
    }
    if (changed) storeRecord(key, next);
  }
}

// ---- structure changes -------------------------------------------------------------------

let open = 0;
let quiet: Promise<void> | null = null;
let resolveQuiet: (() => void) | null = null;

export function beginStructureChange(): () => void {
  generation++;
  if (open === 0) quiet = new Promise<void>((r) => (resolveQuiet = r));
  open++;
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    generation++;
    open--;
    if (open === 0) {
      resolveQuiet?.();
      resolveQuiet = null;
      quiet = null;
    }
  };
}

export async function waitForOrderQuiet(): Promise<number> {
  while (quiet) await quiet;
  return generation;
}

export function orderGeneration(): number {
  return generation;
}

/** Lists a folder only when no structure change or order write ran meanwhile. */
export async function quietListing<T>(list: () => Promise<T>): Promise<T> {
  for (;;) {
    const g = await waitForOrderQuiet();
    const out = await list();
    if (g === orderGeneration()) return out;
  }
}

/** Tests only: forget cached records and open changes. */
export function resetOrders(): void {
  cache.clear();
  memoryOnly.clear();
  open = 0;
  resolveQuiet?.();
  resolveQuiet = null;
  quiet = null;
}
