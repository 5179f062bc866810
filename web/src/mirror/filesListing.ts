// Listing the cloud: the folder tree below the notes root, walked from the table rows, with the
// entries the mirror leaves alone (names it cannot carry, files that are not notes) reported
// once and marking their folder as holding foreign entries. The last listing is kept: the other
// parts read it and keep it current as they change the cloud.
import { isCopyableSegment, isMirroredFile } from "./disk";
import type { RemoteEntry } from "./entries";
import { isValidHash, isValidName, isValidRelativePath, parseTime } from "./filesAnswers";
import type { TarvoFilesConfig } from "./filesConfig";
import { contract } from "./filesErrors";
import type { FilesGuard } from "./filesGuard";
import type { NotesRoot } from "./filesRoot";
import type { FilesTables } from "./filesTables";
import { within } from "./state";

/** A listed entry with the id of the folder that holds it. */
export interface ListedEntry {
  entry: RemoteEntry;
  parentId: string | null;
}

export interface CloudListing {
  /** Lists the cloud afresh (one listing at a time: callers meanwhile share it). */
  list(signal: AbortSignal): Promise<RemoteEntry[]>;
  /** Lists once, if nothing was listed yet. */
  ensureListed(signal: AbortSignal): Promise<void>;
  /** The notes root's id, made when the account has none yet. */
  rootId(signal: AbortSignal): Promise<string>;
  get(path: string): ListedEntry | undefined;
  set(path: string, listed: ListedEntry): void;
  /** Forgets a removed entry (a folder with all it held). */
  forget(entry: RemoteEntry): void;
  entries(): RemoteEntry[];
  /** Whether a listed folder (or one within it) holds entries the mirror leaves alone. */
  holdsForeign(path: string): boolean;
}

export function createCloudListing(
  config: TarvoFilesConfig,
  guard: FilesGuard,
  tables: FilesTables,
  notesRoot: NotesRoot,
  onIgnored: ((nameOrPath: string) => void) | undefined,
): CloudListing {
  let rootId: string | null = null;
  let foreign = new Set<string>();
  let listing = new Map<string, ListedEntry>();
  let listed = false;
  let pendingList: Promise<RemoteEntry[]> | null = null;
  let pendingRoot: Promise<string> | null = null;
  const reported = new Set<string>();

  const report = (nameOrPath: string) => {
    if (reported.has(nameOrPath)) return;
    reported.add(nameOrPath);
    onIgnored?.(nameOrPath);
  };

  async function buildListing(signal: AbortSignal): Promise<RemoteEntry[]> {
    const fc = config.columns.folder;
    const folders = await tables.readRows("folder", signal);
    const root = await notesRoot.pick(folders, signal);

    const nextForeign = new Set<string>();
    const next = new Map<string, ListedEntry>();
    const folderPaths = new Map<string, string>(); // walked folder id → path ("" for the root)
    if (root !== null) {
      folderPaths.set(root, "");
      const children = new Map<string, Record<string, unknown>[]>();
      for (const r of folders) {
        const parent = r[fc.parent];
        if (typeof parent === "string") children.set(parent, [...(children.get(parent) ?? []), r]);
      }
      const queue = [root];
      const seenIds = new Set<string>([root]);
      while (queue.length > 0) {
        const parentId = queue.shift()!;
        const parentPath = folderPaths.get(parentId)!;
        for (const row of children.get(parentId) ?? []) {
          const name = row[fc.name];
          if (!isValidName(name)) {
            report(String(name));
            nextForeign.add(parentId);
            continue;
          }
          const path = parentPath === "" ? name : parentPath + "/" + name;
          if (!isCopyableSegment(name)) {
            report(path);
            nextForeign.add(parentId);
            continue;
          }
          const entry = tables.decodeRow("folder", row, path);
          if (seenIds.has(entry.id)) throw contract();
          seenIds.add(entry.id);
          folderPaths.set(entry.id, path);
          if (!isValidRelativePath(path) || next.has(path)) throw contract();
          next.set(path, { entry: { id: entry.id, path, kind: "folder", mtime: 0, version: "" }, parentId });
          queue.push(entry.id);
        }
      }

      const filc = config.columns.file;
      for (const row of await tables.readRows("file", signal)) {
        const folderId = row[filc.parent];
        if (typeof folderId !== "string" || !folderPaths.has(folderId)) continue;
        const name = row[filc.name];
        if (!isValidName(name)) {
          report(String(name));
          nextForeign.add(folderId);
          continue;
        }
        const folderPath = folderPaths.get(folderId)!;
        const path = folderPath === "" ? name : folderPath + "/" + name;
        const mirrored = isMirroredFile(path) && path.split("/").every(isCopyableSegment);
        if (!mirrored && !(isValidHash(row[filc.sha256!]) && Number.isFinite(parseTime(row[filc.updatedAt!])))) {
          report(path);
          nextForeign.add(folderId);
          continue;
        }
        const entry = tables.decodeRow("file", row, path);
        if (!isValidRelativePath(path) || next.has(path)) throw contract();
        next.set(path, { entry: { id: entry.id, path, kind: "file", mtime: entry.mtime, version: entry.version }, parentId: folderId });
      }
    }

    guard.check(signal);
    rootId = root;
    foreign = nextForeign;
    listing = next;
    listed = true;
    const entries = [...next.values()].map((v) => v.entry);
    return [...entries.filter((e) => e.kind === "folder"), ...entries.filter((e) => e.kind === "file")];
  }


  function list(signal: AbortSignal): Promise<RemoteEntry[]> {
    pendingList ??= buildListing(signal).finally(() => {
      pendingList = null;
    });
    return pendingList;
  }

  async function ensureListed(signal: AbortSignal): Promise<void> {
    if (!listed) await list(signal);
    guard.check(signal);
  }

  async function makeRoot(signal: AbortSignal): Promise<string> {
    const id = await notesRoot.create(signal, async (s) => {
      await list(s);
      return rootId;
    });
    rootId = id;
    return id;
  }

  async function theRootId(signal: AbortSignal): Promise<string> {
    await ensureListed(signal);
    if (rootId !== null) return rootId;
    pendingRoot ??= makeRoot(signal).finally(() => {
      pendingRoot = null;
    });
    return pendingRoot;
  }

  function forget(entry: RemoteEntry): void {
    for (const key of [...listing.keys()]) {
      if (entry.kind === "folder" ? within(key, entry.path) : key === entry.path) listing.delete(key);
    }
  }

  const holdsForeign = (path: string) =>
    [...listing.values()].some((v) => v.entry.kind === "folder" && within(v.entry.path, path) && foreign.has(v.entry.id)) ||
    (listing.get(path) !== undefined && foreign.has(listing.get(path)!.entry.id));

  return {
    list,
    ensureListed,
    rootId: theRootId,
    get: (path) => listing.get(path),
    set: (path, entry) => void listing.set(path, entry),
    forget,
    entries: () => [...listing.values()].map((v) => v.entry),
    holdsForeign,
  };
}
