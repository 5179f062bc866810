// The sidebar's view state: the listings it has loaded, the expanded folders, the
// selection, the rename field, the drop target and the context menu; plus loading the
// tree, the stored width and the reveal in the file manager.
import { createStore } from "zustand/vanilla";
import { notify } from "../events/editorEvents";
import { commands, failureText, folderOfWindow, isDesktop } from "../native";
import { listFolder, type FolderEntry } from "../notes/files";
import { notesStore, type Tab } from "../notes/store";
import { desktopWords } from "../shared/desktopWords";
import { baseName } from "../shared/paths";
import { readStored, writeStored } from "../shared/storage";
import { orderedEntries, quietListing, type DropTarget, type VisibleRow } from "./order";

export const EXPANDED_KEY = "tarvo_editor_barra_abiertas";
export const WIDTH_KEY = "tarvo_editor_barra_ancho";
export const DEFAULT_WIDTH = 248;
export const MIN_WIDTH = 170;
export const MAX_WIDTH = 480;
const EXPANDED_LIMIT = 500;

export interface RenameState {
  path: string;
  value: string;
  isNew: boolean;
  previous?: Tab | null;
}

export interface TreeMenuAt {
  x: number;
  y: number;
  entry: FolderEntry | null;
}

export interface TreeState {
  listings: Map<string, FolderEntry[]>;
  rootError: string | null;
  expanded: Set<string>;
  selected: string | null;
  rename: RenameState | null;
  dropTarget: DropTarget | null;
  menu: TreeMenuAt | null;
}

export const treeStore = createStore<TreeState>(() => ({
  listings: new Map(),
  rootError: null,
  expanded: new Set(),
  selected: null,
  rename: null,
  dropTarget: null,
  menu: null,
}));

export function readSidebarWidth(): number {
  const raw = readStored(WIDTH_KEY);
  if (raw === null || raw.trim() === "") return DEFAULT_WIDTH;
  const n = Number(raw);
  return Number.isFinite(n) && n >= MIN_WIDTH && n <= MAX_WIDTH ? n : DEFAULT_WIDTH;
}

export function storeSidebarWidth(width: number): void {
  writeStored(WIDTH_KEY, String(width));
}

export function clampWidth(w: number): number {
  return Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, w));
}

function expandedKey(): string {
  const folder = folderOfWindow();
  return folder === null ? EXPANDED_KEY : `${EXPANDED_KEY}:${folder}`;
}

export function readExpanded(): Set<string> {
  try {
    const v = JSON.parse(readStored(expandedKey()) ?? "[]") as unknown;
    return new Set(Array.isArray(v) ? v.filter((p): p is string => typeof p === "string") : []);
  } catch {
    return new Set();
  }
}

export function setExpanded(next: Set<string>): void {
  treeStore.setState({ expanded: next });
  writeStored(expandedKey(), JSON.stringify([...next].slice(0, EXPANDED_LIMIT)));
}

export function vault(): string | null {
  return notesStore.getState().vaultPath;
}

export function isInside(path: string, folder: string): boolean {
  return path !== folder && path.startsWith(folder.endsWith("/") ? folder : folder + "/");
}

function withListing(folder: string, entries: FolderEntry[] | null): void {
  treeStore.setState((s) => {
    const listings = new Map(s.listings);
    if (entries === null) listings.delete(folder);
    else listings.set(folder, entries);
    return { listings };
  });
}

export async function loadFolder(folder: string): Promise<void> {
  const root = vault();
  try {
    const listing = await quietListing(() => listFolder(folder));
    withListing(folder, orderedEntries(folder, listing));
    if (folder === root) treeStore.setState({ rootError: null });
  } catch (e) {
    console.error(e);
    withListing(folder, null);
    if (folder === root) treeStore.setState({ rootError: `No encuentro la carpeta «${baseName(folder)}». Puede que la hayan movido o borrado.` });
  }
}

export async function refreshTree(): Promise<void> {
  const root = vault();
  if (!root) return;
  await loadFolder(root);
  const stored = readExpanded();
  treeStore.setState({ expanded: stored });
  for (const p of stored) if (isInside(p, root)) await loadFolder(p);
}

export function toggleFolder(path: string): void {
  const s = treeStore.getState();
  const next = new Set(s.expanded);
  if (next.has(path)) {
    next.delete(path);
    setExpanded(next);
    return;
  }
  expandFolder(path);
}

export function expandFolder(path: string): void {
  if (path === vault()) return;
  const s = treeStore.getState();
  if (!s.expanded.has(path)) setExpanded(new Set([...s.expanded, path]));
  if (!treeStore.getState().listings.has(path)) void loadFolder(path);
}

/** Rows in display order: a depth-first walk over loaded listings, into expanded folders. */
export function visibleRows(s: Pick<TreeState, "listings" | "expanded">, root: string): (VisibleRow & { entry: FolderEntry })[] {
  const out: (VisibleRow & { entry: FolderEntry })[] = [];
  const walk = (folder: string, depth: number) => {
    for (const entry of s.listings.get(folder) ?? []) {
      const open = entry.isDir && s.expanded.has(entry.path);
      out.push({ path: entry.path, parent: folder, isDir: entry.isDir, open, depth, entry });
      if (open) walk(entry.path, depth + 1);
    }
  };
  walk(root, 0);
  return out;
}

export async function revealInFinder(entry: { path: string; isDir: boolean }): Promise<void> {
  if (!isDesktop()) return;
  try {
    await commands.revealInFinder(entry.path);
  } catch (e) {
    if (failureText(e) === "missing") {
      notify(
        entry.isDir
          ? "Esa carpeta ya no está en ese lugar. Si la moviste, buscala en su nueva ubicación."
          : "Ese archivo ya no está en esa carpeta. Si lo moviste, buscalo en su nueva ubicación.",
      );
    } else notify(desktopWords().revealFailed);
  }
}

export function resetTree(): void {
  treeStore.setState({ listings: new Map(), rootError: null, selected: null, rename: null, dropTarget: null, menu: null });
}
