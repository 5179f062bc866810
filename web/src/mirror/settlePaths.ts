// Every path on either side, folders before what they hold, is settled on its own: folders are
// made where missing, a file goes the way of the side that changed (the later time when both
// did), and a failure of one path is told of and leaves the others going.
import { tellApart } from "./bothSides";
import { download, refuseName } from "./cloudChanges";
import { leftForLater } from "./deferral";
import { isNameTooLongHere } from "./entries";
import { endsPass, failure, isPassStop, type FailureLike } from "./failures";
import { upload } from "./localChanges";
import * as T from "./notices";
import { remoteOnly, sameLocal, type PassContext } from "./passContext";
import { sortByDepthThenText, within, type MirrorPath, type QueueEntry } from "./state";

/** Step 8: every path, folders before what they hold. */
export async function settlePaths(pass: PassContext): Promise<void> {
  const all = new Set<MirrorPath>([...pass.local.keys(), ...pass.remoteMap.keys()]);
  for (const p of sortByDepthThenText(all)) {
    if (pass.provisional(p) || leftForLater(pass, p) || pass.tooLong.some((t) => within(p, t))) continue;
    const changes = pass.changesOf(p);
    try {
      await settlePath(pass, p, changes);
    } catch (err) {
      if (isPassStop(err) || endsPass(err)) throw err;
      pass.check();
      const cloud = pass.remoteMap.get(p);
      if (isNameTooLongHere(err) && cloud) {
        refuseName(pass, cloud);
        continue;
      }
      if ((err as FailureLike)?.code === "empty") for (const c of changes) pass.emptyIds.add(c.id);
      pass.notice(failure(err));
    }
  }
}

async function settlePath(pass: PassContext, p: MirrorPath, changes: QueueEntry[]): Promise<void> {
  const st = pass.st;
  const local = pass.local.get(p);
  const remote = pass.remoteMap.get(p);
  const rec = st.records[p];
  const ids = changes.map((c) => c.id);
  if (rec && remote && rec.remote.kind === "file" && remote.kind === "file" && rec.remote.version === remote.version && rec.remote.id !== remote.id) {
    rec.remote = remoteOnly(remote);
    pass.save();
  }
  if (local?.kind === "folder" || remote?.kind === "folder") {
    if (local && remote && local.kind !== remote.kind) {
      pass.notice(T.FOLDER_AND_FILE);
      return;
    }
    if (local && !remote) await pass.ensureRemoteFolder(p);
    if (remote && !local) await pass.step(pass.disk.ensureFolder(p));
    const r = pass.remoteMap.get(p);
    if (r?.kind === "folder") pass.record(p, local ?? { path: p, kind: "folder", mtime: r.mtime }, r);
    pass.ack(ids);
    return;
  }
  if (!local && !remote) {
    pass.ack(ids);
    return;
  }
  // A file written again over a suppressed path does not descend from the record: both
  // sides count as changed, so the later time wins and the other text is kept first.
  const current = changes.some((c) => c.replaceUnknown) ? undefined : st.records[p];
  const localChanged = local !== undefined && (!current || !sameLocal(local, current.local) || changes.length > 0);
  const remoteChanged =
    remote !== undefined && (!current || current.remote.version !== remote.version || current.remote.id !== remote.id);
  if (local && remote && !localChanged && !remoteChanged) return;
  if (local && remote && local.sha256 !== undefined && local.sha256 === remote.version) {
    pass.record(p, local, remote);
    pass.ack(ids);
    return;
  }
  if (local && remote && !current && !changes.some((c) => c.replaceUnknown)) {
    tellApart(pass, p, remote);
    return;
  }
  if (remote && (!local || (remoteChanged && (!localChanged || remote.mtime > local.mtime)))) {
    await download(pass, p, local, remote, localChanged && remoteChanged, changes);
    return;
  }
  if (local && (localChanged || !remote)) await upload(pass, p, local, remote, localChanged && remoteChanged, ids);
}
