// One reconciling pass over one context, as the list of its steps. Every change of the record
// is saved at once, so a pass cut short anywhere resumes from the stored queue.
import { cleanDistinct } from "./bothSides";
import { listCloud } from "./cloudChanges";
import { confirmKept } from "./deferral";
import { queueLocalDifferences, readLocal } from "./localChanges";
import { carryRemovesAndMoves, findVanished } from "./moves";
import { PassContext, type PassHost } from "./passContext";
import { settlePaths } from "./settlePaths";
import type { Scope } from "./scope";

export async function runPass(host: PassHost, scope: Scope, controller: AbortController): Promise<void> {
  const pass = new PassContext(host, scope, controller);
  host.startRevision();
  await readLocal(pass);
  queueLocalDifferences(pass);
  await listCloud(pass);
  findVanished(pass);
  await carryRemovesAndMoves(pass);
  await settlePaths(pass);
  confirmKept(pass);
  cleanDistinct(pass);
  finish(pass);
}

/** Step 11: changes of paths on neither side go; the notice memory clears once only empty notes wait. */
function finish(pass: PassContext): void {
  const st = pass.st;
  st.queue = st.queue.filter((q) => !(q.type === "change" && !pass.local.has(q.path) && !pass.remoteMap.has(q.path)));
  const saved = pass.save();
  if (saved && st.queue.every((q) => q.type === "change" && pass.emptyIds.has(q.id))) pass.host.forgetLastNotice();
}
