// Moves, as the service has none: a file is copied to its new name and then deleted where it
// was, only while it is still the version listed (else the copy goes and the move waits); a
// folder is made anew and what it holds moved into it, listed again until nothing is left
// behind, and never while it holds entries the mirror leaves alone.
import type { MovedEntry, RemoteEntry } from "./entries";
import { isValidRelativePath } from "./filesAnswers";
import { contract, isTarvoFilesError, TarvoFilesError } from "./filesErrors";
import type { FilesGuard } from "./filesGuard";
import type { CloudListing } from "./filesListing";
import type { FilesTables } from "./filesTables";
import type { FilesTransfers } from "./filesTransfers";
import { depthOf, within } from "./state";

/** Times a folder is walked again while another device keeps adding to it. */
const FOLDER_MOVE_ATTEMPTS = 3;

export type MoveFunction = (entry: RemoteEntry, to: string, signal: AbortSignal) => Promise<MovedEntry>;

export function createFilesMove(guard: FilesGuard, tables: FilesTables, listing: CloudListing, transfers: FilesTransfers): MoveFunction {
  const { mkdir, upload, download, remove } = transfers;

  async function moveFile(entry: RemoteEntry, to: string, signal: AbortSignal): Promise<RemoteEntry> {
    const there = listing.get(to);
    let copy: RemoteEntry;
    if (there) {
      if (there.entry.kind !== "file" || there.entry.version !== entry.version) throw new TarvoFilesError("move");
      copy = there.entry;
    } else {
      copy = await upload(to, await download(entry, signal), 0, signal);
    }
    const rows = await tables.readRows("file", signal, entry.id);
    if (rows.length > 1) throw contract();
    if (rows.length === 1) {
      const now = tables.decodeRow("file", rows[0], entry.path);
      if (now.version !== entry.version || now.mtime !== entry.mtime) {
        await remove(copy, signal);
        throw new TarvoFilesError("move");
      }
      try {
        await remove(entry, signal);
      } catch (e) {
        // Changed on another device after the check: the source stays, the copy goes.
        if (!(isTarvoFilesError(e) && e.status === 409)) throw e;
        await remove(copy, signal);
        throw new TarvoFilesError("move");
      }
    }
    return copy;
  }

  async function moveFolder(entry: RemoteEntry, to: string, signal: AbortSignal): Promise<Map<string, RemoteEntry>> {
    const made = new Map<string, RemoteEntry>();
    for (let attempt = 1; ; attempt++) {
      const here = listing.get(entry.path);
      if (!here || here.entry.kind !== "folder" || here.entry.id !== entry.id) throw new TarvoFilesError("move");
      if (listing.holdsForeign(entry.path)) throw new TarvoFilesError("foreign");
      const inside = listing
        .entries()
        .filter((e) => within(e.path, entry.path))
        .sort((a, b) => depthOf(a.path) - depthOf(b.path) || a.path.localeCompare(b.path));
      for (const e of inside) {
        const dest = to + e.path.slice(entry.path.length);
        made.set(dest, e.kind === "folder" ? await mkdir(dest, signal) : await moveFile(e, dest, signal));
      }
      await listing.list(signal);
      if (listing.holdsForeign(entry.path)) throw new TarvoFilesError("foreign");
      const left = listing.entries().some((e) => e.kind === "file" && within(e.path, entry.path));
      if (!left) break;
      if (attempt >= FOLDER_MOVE_ATTEMPTS) throw new TarvoFilesError("move");
    }
    const source = listing.get(entry.path)?.entry ?? entry;
    await remove(source, signal);
    return made;
  }

  return async function move(entry: RemoteEntry, to: string, signal: AbortSignal): Promise<MovedEntry> {
    guard.check(signal);
    if (entry.kind === "folder" && within(to, entry.path)) throw contract();
    if (!isValidRelativePath(to)) throw contract();
    await listing.ensureListed(signal);
    const made = entry.kind === "folder" ? await moveFolder(entry, to, signal) : new Map([[to, await moveFile(entry, to, signal)]]);
    const at = listing.get(to)?.entry ?? made.get(to);
    if (!at) throw contract();
    return { ...at, relocated: [...made.values()] };
  };
}
