// One engine per mirror state: the page asks the browser's lock manager for the state's
// key, and holds it until its engine lets go or the page goes (the manager releases a
// lock whose page is gone, so a crashed window never keeps it).
import type { StateLock } from "./engine";

interface LockManagerLike {
  request(name: string, options: { signal?: AbortSignal }, callback: () => Promise<void>): Promise<unknown>;
}

export const LOCK_PREFIX = "tarvo-editor-mirror-lock:";

export function webStateLock(locks: LockManagerLike | undefined = lockManager()): StateLock | undefined {
  if (!locks) return undefined;
  return (key, signal) =>
    new Promise<() => void>((granted, refused) => {
      locks
        .request(LOCK_PREFIX + key, { signal }, () => new Promise<void>((released) => granted(() => released())))
        .catch(refused);
    });
}

function lockManager(): LockManagerLike | undefined {
  if (typeof navigator === "undefined") return undefined;
  return (navigator as Navigator & { locks?: LockManagerLike }).locks;
}
