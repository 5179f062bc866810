// Local changes: what the notes folder reports as it happens is queued (removals and moves in
// the order they happened, changes path by path), a pass's snapshot queues whatever differs
// from the record all the same, and a change is carried up by an upload.
import { backupCloud, conflictNotice } from "./bothSides";
import { clearSuppression, keptRemovalOver } from "./deferral";
import type { ReplacedEntry } from "./entries";
import * as T from "./notices";
import { remoteOnly, sameLocal, type PassContext } from "./passContext";
import { isMirrorPath, parentOf, within, type LocalEntry, type MirrorPath, type MirrorState, type QueueEntry, type RemoteEntry } from "./state";

/** Queues a change of the path in place of any queued before (keeping whether it replaces an unknown cloud text). */
export function queueChange(st: MirrorState, path: MirrorPath, replaceUnknown = false): void {
  const keep = replaceUnknown || st.queue.some((e) => e.type === "change" && e.path === path && e.replaceUnknown);
  st.queue = st.queue.filter((e) => !(e.type === "change" && e.path === path));
  const e: QueueEntry = { id: ++st.serial, type: "change", path };
  if (keep) e.replaceUnknown = true;
  st.queue.push(e);
}

/** A file written: written over a kept removal, it does not descend from the record. */
export function queueWritten(st: MirrorState, path: MirrorPath): void {
  const covered = st.queue.some((e) => e.blocked && (e.path === path || (e.directory && within(path, e.path))));
  clearSuppression(st, path);
  queueChange(st, path, covered);
}

/** A file or folder removed: its queued changes go. */
export function queueRemoved(st: MirrorState, path: MirrorPath, isDirectory: boolean): void {
  clearSuppression(st, path);
  st.queue = st.queue.filter((e) => !(e.type === "change" && (isDirectory ? within(e.path, path) : e.path === path)));
  st.queue.push({ id: ++st.serial, type: "remove", path, directory: isDirectory });
}

export function queueMoved(st: MirrorState, path: MirrorPath, to: MirrorPath, isDirectory: boolean): void {
  clearSuppression(st, path);
  clearSuppression(st, to);
  st.queue.push({ id: ++st.serial, type: "move", path, to, directory: isDirectory });
}

/** Step 1: the local map, from the disk's snapshot. */
export async function readLocal(pass: PassContext): Promise<void> {
  const entries = await pass.step(pass.disk.snapshot());
  for (const en of entries) {
    if (typeof en?.path === "string" && !isMirrorPath(en.path)) {
      // A name the mirror cannot carry (one the disk lists all the same) stays here; the
      // other notes go on.
      pass.host.tellOnce(T.BAD_LOCAL_NAME, en.path);
      continue;
    }
    if (!isMirrorPath(en.path) || !Number.isFinite(en.mtime) || (en.kind !== "file" && en.kind !== "folder")) {
      throw new Error("invalid local snapshot");
    }
    if (pass.local.has(en.path)) throw new Error("invalid local snapshot");
    pass.local.set(en.path, en);
  }
  for (const p of [...pass.local.keys()]) if (pass.provisional(p)) pass.local.delete(p);
}

/** Step 2: what differs from the record is queued. */
export function queueLocalDifferences(pass: PassContext): void {
  const st = pass.st;
  let changed = false;
  const queued = new Set(st.queue.filter((q) => q.type === "change").map((q) => q.path));
  for (const [p, en] of pass.local) {
    const rec = st.records[p];
    const kept = en.kind === "file" ? keptRemovalOver(st, p) : undefined;
    if (kept && kept.path === p && rec && sameLocal(en, rec.local)) {
      // Back as it was: nothing was removed after all.
      st.queue = st.queue.filter((q) => q !== kept);
      changed = true;
      continue;
    }
    if (rec && sameLocal(en, rec.local)) continue;
    if (kept) {
      // A new file where a removal was kept (the default name of a new note, say): written
      // again as through the interface, so the kept cloud text is settled as a conflict.
      clearSuppression(st, p);
      queueChange(st, p, true);
      queued.add(p);
      changed = true;
    } else if (!queued.has(p)) {
      // No change of the path is queued, so there is none to merge with.
      st.queue.push({ id: ++st.serial, type: "change", path: p });
      queued.add(p);
      changed = true;
    }
  }
  if (changed || !pass.scope.durable) pass.save();
}

/** Carries a local change up; when both sides changed, the cloud's text is kept first. */
export async function upload(
  pass: PassContext,
  p: MirrorPath,
  local: LocalEntry,
  remote: RemoteEntry | undefined,
  both: boolean,
  ids: number[],
): Promise<void> {
  const bytes = await pass.readUnchanged(p, local);
  if (bytes === undefined) {
    pass.host.wantRerun();
    return;
  }
  await pass.ensureRemoteFolder(parentOf(p));
  let where: string | null = null;
  if (remote && both) where = await backupCloud(pass, p, remote);
  // The version seen is the listed one: when both sides changed, it is the text just kept
  // aside, so the service replaces exactly that text and nothing saved since.
  const answer: ReplacedEntry = remote
    ? await pass.step(pass.remote.replace(remote, bytes, local.mtime, pass.signal))
    : await pass.step(pass.remote.upload(p, bytes, local.mtime, pass.signal));
  const entry = remoteOnly({ ...answer, path: p });
  pass.remoteMap.set(p, entry);
  if (answer.conflict === true && answer.version !== local.sha256) {
    // Another device saved after the listing and the service kept its text: nothing was
    // replaced. The change stays queued and the next pass settles the two, keeping the loser.
    pass.host.wantRerun();
    return;
  }
  pass.record(p, local, entry);
  if (answer.conflict === true || (remote && both)) pass.notice(conflictNotice(where));
  pass.ack(ids);
}
