// Cloud changes: the cloud's listing becomes the pass's map of it (names it cannot carry,
// doubled names and names this disk cannot hold are told of and left in the cloud), and a
// change is brought down by a download.
import { backupLocal, conflictNotice } from "./bothSides";
import { queueChange } from "./localChanges";
import * as T from "./notices";
import { remoteOnly, type PassContext } from "./passContext";
import { isMirrorPath, parentOf, within, type LocalEntry, type MirrorPath, type QueueEntry, type RemoteEntry } from "./state";

/** What a cloud entry is now: a change of either brings a refused name back for another try. */
const versionKey = (r: RemoteEntry): string => r.id + "\0" + r.version;

/** Step 3: the remote map and the ambiguous set. */
export async function listCloud(pass: PassContext): Promise<void> {
  const list = await pass.step(pass.remote.list(pass.signal));
  for (const r of list) {
    if (
      !isMirrorPath(r.path) ||
      !Number.isFinite(r.mtime) ||
      typeof r.id !== "string" ||
      typeof r.version !== "string" ||
      (r.kind !== "file" && r.kind !== "folder")
    ) {
      pass.notice(T.BAD_CLOUD_NAME);
      continue;
    }
    if (!pass.disk.accepts(r.path, r.kind)) {
      pass.unaccepted.push(r.path);
      pass.notice(T.CLOUD_NOT_NOTES);
      continue;
    }
    if (pass.ambiguous.has(r.path)) continue;
    if (pass.remoteMap.has(r.path)) {
      pass.remoteMap.delete(r.path);
      pass.ambiguous.add(r.path);
      pass.notice(T.CLOUD_SAME_NAME);
      continue;
    }
    pass.remoteMap.set(r.path, remoteOnly(r));
  }
  leaveNamesTooLong(pass);
}

/**
 * Cloud entries whose names this disk cannot hold (too long for it, or refused by it before in
 * the same version) stay in the cloud, told of once, and are never fetched; like entries the
 * mirror does not carry, they keep their folder from being removed in the cloud.
 */
function leaveNamesTooLong(pass: PassContext): void {
  const memo = pass.scope.tooLong;
  for (const r of pass.remoteMap.values()) {
    if (pass.local.has(r.path)) continue;
    if (pass.disk.fits?.(r.path) === false || memo.get(r.path) === versionKey(r)) refuseName(pass, r);
  }
  if (pass.tooLong.length === 0) return;
  for (const path of [...pass.remoteMap.keys()]) {
    if (pass.local.has(path) || !pass.tooLong.some((t) => within(path, t))) continue;
    pass.remoteMap.delete(path);
    pass.unaccepted.push(path);
  }
}

/** A cloud name this disk refused: left in the cloud until the entry changes, told of once. */
export function refuseName(pass: PassContext, r: RemoteEntry): void {
  pass.scope.tooLong.set(r.path, versionKey(r));
  pass.tooLong.push(r.path);
  pass.host.tellOnce(T.NAME_TOO_LONG, r.path + "\0" + versionKey(r));
}

/** Brings a cloud change down; when both sides changed, the local text is kept first. */
export async function download(
  pass: PassContext,
  p: MirrorPath,
  local: LocalEntry | undefined,
  remote: RemoteEntry,
  both: boolean,
  changes: QueueEntry[],
): Promise<void> {
  const st = pass.st;
  const bytes = await pass.step(pass.remote.download(remote, pass.signal));
  const seen = new Set(changes.map((c) => c.id));
  const meanwhile =
    pass.changesOf(p).some((c) => !seen.has(c.id)) ||
    st.queue.some(
      (q) =>
        !q.blocked &&
        q.type !== "change" &&
        ((q.directory ? within(p, q.path) : p === q.path) ||
          (q.type === "move" && q.to !== undefined && (q.directory ? within(p, q.to) : p === q.to))),
    );
  if (meanwhile) {
    pass.host.wantRerun();
    return;
  }
  await pass.step(pass.disk.ensureFolder(parentOf(p)));
  let where: string | null = null;
  if (local && both) {
    const kept = await backupLocal(pass, p, local);
    // Saved again since the snapshot: as a refused write, decided again at the next pass.
    if (kept === undefined) {
      queueChange(st, p);
      pass.save();
      pass.host.wantRerun();
      return;
    }
    where = kept;
  }
  const written = await pass.step(pass.disk.write(p, bytes, remote.mtime, local ?? null));
  if (!written) {
    queueChange(st, p);
    pass.save();
    return;
  }
  const fresh = await pass.freshEntry(p);
  let localSide: LocalEntry;
  if (!fresh || fresh.sha256 !== remote.version) {
    localSide = { path: p, kind: "file", mtime: remote.mtime, size: bytes.length, sha256: remote.version };
    queueChange(st, p);
    pass.host.wantRerun();
  } else localSide = fresh;
  pass.record(p, localSide, remote);
  if (local && both) pass.notice(conflictNotice(where));
  pass.ack(changes.map((c) => c.id));
}
