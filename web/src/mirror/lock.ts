// One engine per mirror state. Within one copy of the app the page asks the browser's lock
// manager for the state's key (released when its page goes, so a crashed window never keeps
// it); across running copies of the app the native side holds a file lock of that key in the
// app's data folder, which the system lets go of when the copy ends in any way. An engine
// holds both: first its copy's page lock, then the native one, asked again every few seconds
// while another copy holds it.
import { commands, isDesktop } from "../native";
import type { StateLock } from "./engine";

interface LockManagerLike {
  request(name: string, options: { signal?: AbortSignal }, callback: () => Promise<void>): Promise<unknown>;
}

export const LOCK_PREFIX = "tarvo-editor-mirror-lock:";
export const NATIVE_RETRY_MS = 3_000;

export function webStateLock(locks: LockManagerLike | undefined = lockManager()): StateLock | undefined {
  if (!locks) return undefined;
  return (key, signal) =>
    new Promise<() => void>((granted, refused) => {
      locks
        .request(LOCK_PREFIX + key, { signal }, () => new Promise<void>((released) => granted(() => released())))
        .catch(refused);
    });
}

/** The native side of the lock: take (true when held now, false when another copy holds it) and let go. */
export interface NativeLockPort {
  take(key: string): Promise<boolean>;
  release(key: string): Promise<unknown>;
}

export const nativeLockPort: NativeLockPort = {
  take: (key) => commands.mirrorLock(key),
  release: (key) => commands.mirrorUnlock(key),
};

/** The file lock across copies of the app; a failed try counts as not yet held and is tried again. */
export function nativeStateLock(port: NativeLockPort = nativeLockPort, retryMs = NATIVE_RETRY_MS): StateLock {
  return (key, signal) =>
    new Promise<() => void>((granted, refused) => {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const stop = () => {
        clearTimeout(timer);
        refused(signal.reason);
      };
      const attempt = async () => {
        if (signal.aborted) return;
        const held = await port.take(key).catch(() => false);
        if (signal.aborted) {
          if (held) void port.release(key).catch(() => {});
          return;
        }
        if (!held) {
          timer = setTimeout(() => void attempt(), retryMs);
          return;
        }
        signal.removeEventListener("abort", stop);
        let released = false;
        granted(() => {
          if (released) return;
          released = true;
          void port.release(key).catch(() => {});
        });
      };
      if (signal.aborted) return refused(signal.reason);
      signal.addEventListener("abort", stop, { once: true });
      void attempt();
    });
}

/** Both locks, taken in order and let go of in reverse; the second is asked for only once the first is held. */
export function bothLocks(first: StateLock, second: StateLock): StateLock {
  return async (key, signal) => {
    const releaseFirst = await first(key, signal);
    try {
      const releaseSecond = await second(key, signal);
      return () => {
        releaseSecond();
        releaseFirst();
      };
    } catch (e) {
      releaseFirst();
      throw e;
    }
  };
}

/** The app's lock: the page lock, and in the desktop app the native one after it. */
export function appStateLock(): StateLock | undefined {
  const web = webStateLock();
  if (!isDesktop()) return web;
  const native = nativeStateLock();
  return web ? bothLocks(web, native) : native;
}

function lockManager(): LockManagerLike | undefined {
  if (typeof navigator === "undefined") return undefined;
  return (navigator as Navigator & { locks?: LockManagerLike }).locks;
}
