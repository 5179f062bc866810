// Removes and moves. Records gone from the notes folder are moves when their content turned up
// under one new name, else removals kept back; then the queue's removes and moves are carried
// to the cloud in the order they happened, each only when the cloud still holds what the
// record says (else it is kept, and what overlaps it waits).
import { backupCloud, conflictNotice } from "./bothSides";
import { DeferredPaths, keep } from "./deferral";
import type { MovedEntry } from "./entries";
import { failure, isPassStop, type FailureLike } from "./failures";
import * as T from "./notices";
import { remoteOnly, repath, sameLocal, type PassContext } from "./passContext";
import { overlap, parentOf, within, type MirrorPath, type MirrorRecord, type QueueEntry, type RemoteEntry } from "./state";

/** Whether a queued remove or move touches the path. */
function touched(pass: PassContext, p: MirrorPath): boolean {
  return pass.st.queue.some(
    (q) => (q.type === "remove" || q.type === "move") && (overlap(q.path, p) || (q.to !== undefined && overlap(q.to, p))),
  );
}

/** Steps 4–6: records gone from the folder: moves found by content, else kept removals. */
export function findVanished(pass: PassContext): void {
  const st = pass.st;
  const vanished = (): MirrorRecord[] =>
    Object.values(st.records).filter(
      (r) => !pass.local.has(r.local.path) && pass.remoteMap.get(r.local.path)?.id === r.remote.id && !touched(pass, r.local.path),
    );
  const start = vanished();
  if (start.length === 0) return;
  const unrecorded = [...pass.local.values()].filter((l) => l.kind === "file" && l.sha256 && !st.records[l.path]);
  let changed = false;
  for (const rec of start) {
    const p = rec.local.path;
    const hash = rec.local.sha256;
    if (rec.local.kind !== "file" || !hash || pass.provisional(p) || touched(pass, p)) continue;
    const candidates = unrecorded.filter((l) => l.sha256 === hash && !touched(pass, l.path));
    const twins = start.filter((r) => r.local.kind === "file" && r.local.sha256 === hash);
    if (candidates.length === 1 && twins.length === 1) {
      st.queue.push({ id: ++st.serial, type: "move", path: p, to: candidates[0].path, directory: false });
      changed = true;
    }
  }
  for (const rec of start) {
    const p = rec.local.path;
    if (pass.provisional(p) || touched(pass, p)) continue;
    st.queue.push({ id: ++st.serial, type: "remove", path: p, directory: rec.local.kind === "folder", blocked: true });
    pass.notice(T.REMOVAL_KEPT);
    changed = true;
  }
  if (changed) pass.save();
}

function remoteById(pass: PassContext, id: string): RemoteEntry | undefined {
  for (const r of pass.remoteMap.values()) if (r.id === id) return r;
  return undefined;
}

function remoteWithin(pass: PassContext, p: MirrorPath): RemoteEntry[] {
  return [...pass.remoteMap.values()].filter((r) => within(r.path, p));
}

function recordsWithin(pass: PassContext, p: MirrorPath, directory: boolean | undefined): MirrorRecord[] {
  return Object.values(pass.st.records).filter((r) => (directory ? within(r.local.path, p) : r.local.path === p));
}

/** Queued changes follow what moved. */
function repointChanges(pass: PassContext, from: MirrorPath, to: MirrorPath, directory: boolean | undefined): void {
  for (const q of pass.st.queue) {
    if (q.type !== "change") continue;
    if (directory ? within(q.path, from) : q.path === from) q.path = to + q.path.slice(from.length);
  }
}

/** Step 7: removes and moves, in queue order. */
export async function carryRemovesAndMoves(pass: PassContext): Promise<void> {
  const deferred = new DeferredPaths();
  for (const q of [...pass.st.queue]) {
    if (q.type === "change" || !pass.st.queue.includes(q)) continue;
    if (pass.provisional(q.path) || (q.to !== undefined && pass.provisional(q.to))) continue;
    if (deferred.blocks(q)) {
      deferred.add(q);
      continue;
    }
    try {
      await carryOut(pass, q, deferred);
    } catch (err) {
      if (isPassStop(err)) throw err;
      // A failure is also an awaited step: an engine let go meanwhile goes no further.
      pass.check();
      deferred.add(q);
      pass.notice(failure(err));
    }
  }
}

async function carryOut(pass: PassContext, q: QueueEntry, deferred: DeferredPaths): Promise<void> {
  const st = pass.st;
  if (q.blocked) {
    deferred.add(q);
    pass.notice(T.SUPPRESSED);
    return;
  }
  const rec = st.records[q.path];
  let cloud = rec ? remoteById(pass, rec.remote.id) : undefined;
  if (!rec && q.directory) {
    const f = pass.remoteMap.get(q.path);
    const seen = recordsWithin(pass, q.path, true).some((r) => pass.remoteMap.get(r.local.path)?.id === r.remote.id);
    if (f?.kind === "folder" && seen) cloud = f;
  }
  if (!rec && !q.directory) {
    const at = pass.remoteMap.get(q.path);
    if (at?.kind === "file" && st.distinct[q.path] === at.id) {
      delete st.distinct[q.path];
      if (q.type === "move" && q.to !== undefined) repointChanges(pass, q.path, q.to, false);
      pass.ack([q.id]);
      return;
    }
  }
  const somethingAt = q.directory ? remoteWithin(pass, q.path).length > 0 : pass.remoteMap.has(q.path);
  if (!cloud && (!rec || somethingAt)) {
    if (q.type === "move" && q.to !== undefined) repointChanges(pass, q.path, q.to, q.directory);
    keep(pass, q, deferred, true);
    return;
  }
  if (q.type === "remove") {
    if (cloud) {
      // A cloud entry that changed since the record, or a folder holding what the
      // mirror never saw, stays: the removal is kept instead.
      if (!safeToRemove(pass, q, cloud)) {
        keep(pass, q, deferred, false);
        return;
      }
      try {
        await pass.step(pass.remote.remove(cloud, pass.signal));
      } catch (err) {
        // The service found it changed since the listing (another device's save or new file).
        if ((err as FailureLike)?.status !== 409) throw err;
        pass.check();
        keep(pass, q, deferred, false);
        return;
      }
      for (const r of remoteWithin(pass, cloud.path)) pass.remoteMap.delete(r.path);
    }
    for (const r of recordsWithin(pass, q.path, q.directory)) delete st.records[r.local.path];
    pass.ack([q.id]);
  } else {
    await carryMove(pass, q, cloud);
  }
  pass.done.push(q.path);
  if (q.to !== undefined) pass.done.push(q.to);
  pass.host.wantRerun();
}

function safeToRemove(pass: PassContext, q: QueueEntry, cloud: RemoteEntry): boolean {
  if (cloud.kind === "file") {
    const rec = pass.st.records[q.path];
    return rec !== undefined && rec.remote.version === cloud.version;
  }
  if (pass.remote.holdsForeign?.(cloud.path)) return false;
  if ([...pass.ambiguous, ...pass.unaccepted].some((p) => within(p, cloud.path))) return false;
  return remoteWithin(pass, cloud.path).every((r) => {
    const rec = pass.st.records[q.path + r.path.slice(cloud.path.length)];
    return rec !== undefined && rec.remote.id === r.id && rec.remote.version === r.version;
  });
}

async function carryMove(pass: PassContext, q: QueueEntry, cloud: RemoteEntry | undefined): Promise<void> {
  const st = pass.st;
  const to = q.to as MirrorPath;
  let relocated = false;
  if (cloud && cloud.path !== to) {
    refuseTakenDestination(pass, q, cloud);
    await pass.ensureRemoteFolder(parentOf(to));
    if (pass.remote.copiesMoves) {
      const carried = { ...(q.carried ?? {}) };
      for (const r of remoteWithin(pass, cloud.path)) {
        if (r.kind !== "file") continue;
        const suffix = r.path.slice(cloud.path.length);
        const old = st.records[q.path + suffix];
        if (old && old.remote.version !== r.version) carried[suffix] = { version: r.version, mtime: r.mtime };
      }
      if (Object.keys(carried).length > 0) {
        q.carried = carried;
        pass.save();
      }
    }
    const answer: MovedEntry = await pass.step(pass.remote.move(cloud, to, pass.signal));
    const taken = remoteWithin(pass, cloud.path);
    for (const r of taken) pass.remoteMap.delete(r.path);
    if (answer.relocated) {
      relocated = true;
      for (const r of answer.relocated) if (within(r.path, to)) pass.remoteMap.set(r.path, remoteOnly(r));
    } else {
      for (const r of taken) {
        const np = to + r.path.slice(cloud.path.length);
        pass.remoteMap.set(np, repath(r, np));
      }
      pass.remoteMap.set(to, remoteOnly({ ...answer, path: to }));
    }
  }
  const useMap = pass.remote.copiesMoves || relocated;
  for (const r of recordsWithin(pass, q.path, q.directory)) {
    const suffix = r.local.path.slice(q.path.length);
    const np = to + suffix;
    delete st.records[r.local.path];
    let remote: RemoteEntry = repath(r.remote, np);
    const m = useMap ? pass.remoteMap.get(np) : undefined;
    if (m && m.kind === r.remote.kind) {
      if (m.kind === "folder" || m.version === r.remote.version) remote = m;
      else {
        const localAt = pass.local.get(np);
        const localChanged =
          (localAt !== undefined && !sameLocal(localAt, r.local)) ||
          st.queue.some((c) => c.type === "change" && (c.path === r.local.path || c.path === np));
        const carried = q.carried?.[suffix];
        const isCarried = carried !== undefined && carried.version === m.version;
        if (localChanged && !isCarried) {
          st.distinct[np] = m.id;
          continue;
        }
        if (localChanged && isCarried && localAt !== undefined && localAt.mtime >= (carried as { mtime: number }).mtime) {
          // The local text wins at the next upload: keep the cloud's text first.
          const where = await backupCloud(pass, np, m);
          remote = m;
          pass.notice(conflictNotice(where));
        } else {
          remote = { ...m, version: r.remote.version };
        }
      }
    }
    st.records[np] = { local: repath(r.local, np), remote };
  }
  repointChanges(pass, q.path, to, q.directory);
  pass.ack([q.id]);
}

/** A move onto a name the cloud already holds goes no further, unless a copying move left it there. */
function refuseTakenDestination(pass: PassContext, q: QueueEntry, cloud: RemoteEntry): void {
  const to = q.to as MirrorPath;
  if ([...pass.ambiguous].some((p) => within(p, to))) throw new Error("destination exists");
  for (const d of remoteWithin(pass, to)) {
    const suffix = d.path.slice(to.length);
    const src = pass.remoteMap.get(cloud.path + suffix);
    let leftByCopy = false;
    if (pass.remote.copiesMoves) {
      if (d.kind === "folder") leftByCopy = !src || src.kind === "folder";
      else if (src) leftByCopy = src.kind === "file" && src.version === d.version;
      else {
        const old = pass.st.records[q.path + suffix];
        leftByCopy = old !== undefined && old.remote.kind === "file" && old.remote.version === d.version;
      }
    }
    if (!leftByCopy) throw new Error("destination exists");
  }
}
