// Both sides: where the notes folder and the cloud each hold a path. Two notes of one name that
// the record does not know as one are told apart and left alone; a file changed on both sides
// goes to the later time, and the text that loses is kept first, outside the notes folder.
import * as T from "./notices";
import type { PassContext } from "./passContext";
import type { LocalEntry, MirrorPath, RemoteEntry } from "./state";

/** The notice of a settled conflict: where the losing text was kept, when it was. */
export const conflictNotice = (where: string | null): string => (where === null ? T.CONFLICT : T.conflictKeptAt(where));

/** A local note and a cloud note of the same name, never known as one: marked apart and told of. */
export function tellApart(pass: PassContext, p: MirrorPath, remote: RemoteEntry): void {
  if (pass.st.distinct[p] !== remote.id) {
    pass.st.distinct[p] = remote.id;
    pass.save();
  }
  pass.notice(T.otherNoteNamed(p));
}

/** Step 10: marks of names that no longer collide go. */
export function cleanDistinct(pass: PassContext): void {
  const st = pass.st;
  for (const [p, id] of Object.entries(st.distinct)) {
    if (st.records[p] || pass.remoteMap.get(p)?.id !== id) delete st.distinct[p];
  }
}

/** The local text about to be replaced by the cloud's, kept first; undefined when it changed since the snapshot. */
export async function backupLocal(pass: PassContext, p: MirrorPath, local: LocalEntry): Promise<string | null | undefined> {
  const backup = pass.host.backup;
  if (!backup) return null;
  // The write that follows refuses a file that changed since; the copy must be of what it replaces.
  const bytes = await pass.readUnchanged(p, local);
  if (bytes === undefined) return undefined;
  return pass.step(backup(pass.scope.context, p, bytes, "local"));
}

/** The cloud text about to be replaced by the local one, kept first. */
export async function backupCloud(pass: PassContext, p: MirrorPath, remote: RemoteEntry): Promise<string | null> {
  const backup = pass.host.backup;
  if (!backup || remote.kind !== "file") return null;
  const bytes = await pass.step(pass.remote.download(remote, pass.signal));
  return pass.step(backup(pass.scope.context, p, bytes, "cloud"));
}
