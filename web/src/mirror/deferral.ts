// What waits. A removal or move the cloud must not follow (the cloud changed since, or holds
// what the mirror never saw) is kept: it stays queued, blocked, and the cloud entry stays, until
// the user writes the path again or the cloud confirms the entry is the one recorded. Within a
// pass, what overlaps a kept or failed entry is left for a later pass.
import type { PassContext } from "./passContext";
import * as T from "./notices";
import { overlap, sortByDepthThenText, within, type MirrorPath, type MirrorState, type QueueEntry } from "./state";

/** Paths a remove or move of this pass could not carry out: what overlaps them waits too. */
export class DeferredPaths {
  private readonly paths: MirrorPath[] = [];

  add(q: QueueEntry): void {
    this.paths.push(q.path);
    if (q.to !== undefined) this.paths.push(q.to);
  }

  blocks(q: QueueEntry): boolean {
    return this.paths.some((d) => overlap(d, q.path) || (q.to !== undefined && overlap(d, q.to)));
  }
}

/** Keeps a removal or move back: the cloud entry stays until the user acts (or the cloud confirms it). */
export function keep(pass: PassContext, q: QueueEntry, deferred: DeferredPaths, unconfirmed: boolean): void {
  q.blocked = true;
  if (unconfirmed && !q.directory) q.unconfirmed = true;
  deferred.add(q);
  pass.save();
  pass.notice(T.SUPPRESSED);
}

/**
 * Replaces a kept removal of a folder by kept removals of the recorded entries within it that
 * `missing` names (the topmost of each missing branch), in its place in the queue.
 */
function splitKeptFolder(st: MirrorState, folder: QueueEntry, missing: (path: MirrorPath) => boolean): void {
  const kept: QueueEntry[] = [];
  for (const path of sortByDepthThenText(Object.keys(st.records))) {
    if (path === folder.path || !within(path, folder.path) || !missing(path)) continue;
    if (kept.some((k) => k.directory && within(path, k.path))) continue;
    kept.push({ id: ++st.serial, type: "remove", path, directory: st.records[path].local.kind === "folder", blocked: true });
  }
  const at = st.queue.indexOf(folder);
  st.queue.splice(at, 1, ...kept);
}

/** A path written again lifts what was kept of it; a kept move onto it becomes a kept removal of its source. */
export function clearSuppression(st: MirrorState, path: MirrorPath): void {
  // A folder written again keeps the removals kept of what it held: each recorded entry
  // within it stays kept until it is written again itself.
  const folder = st.queue.find((e) => e.blocked && e.type === "remove" && e.directory && e.path === path);
  if (folder) splitKeptFolder(st, folder, () => true);
  st.queue = st.queue
    .filter((e) => !(e.blocked && e.path === path))
    .map((e) =>
      e.blocked && e.type === "move" && e.to === path
        ? { id: e.id, type: "remove" as const, path: e.path, directory: e.directory === true, blocked: true }
        : e,
    );
}

/** The kept removal of the path itself, else of a folder it lies in. */
export function keptRemovalOver(st: MirrorState, p: MirrorPath): QueueEntry | undefined {
  const kept = st.queue.filter((q) => q.type === "remove" && q.blocked && within(p, q.path) && (q.directory || q.path === p));
  return kept.find((q) => q.path === p) ?? kept[0];
}

/** Whether a path waits for a later pass: a remove or move touches it, or its name is ambiguous. */
export function leftForLater(pass: PassContext, p: MirrorPath): boolean {
  if (pass.done.some((d) => within(p, d))) return true;
  if ([...pass.ambiguous].some((a) => within(p, a))) return true;
  for (const q of pass.st.queue) {
    if (q.type === "change") continue;
    const covers = (x: MirrorPath) => (q.directory ? within(p, x) : p === x);
    if (!q.blocked && covers(q.path)) return true;
    if (q.type === "move" && q.to !== undefined && covers(q.to)) return true;
    if (q.blocked && !pass.local.has(p) && covers(q.path)) return true;
  }
  return false;
}

/** Unblocks the kept entries the cloud now confirms are the ones recorded (or told apart). */
export function confirmKept(pass: PassContext): void {
  const st = pass.st;
  let changed = false;
  for (const q of st.queue) {
    if (!q.unconfirmed) continue;
    const rec = st.records[q.path];
    const r = pass.remoteMap.get(q.path);
    const ok = rec ? rec.remote.kind === "file" && r !== undefined && r.id === rec.remote.id : r !== undefined && st.distinct[q.path] === r.id;
    if (ok) {
      delete q.blocked;
      delete q.unconfirmed;
      changed = true;
    }
  }
  if (changed) {
    pass.save();
    pass.host.wantRerun();
  }
}
