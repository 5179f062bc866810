// Where the hosted-database client keeps its sign-in (tokens included): in the app's
// secret store, shared by every window, never in local storage. A sign-in that an
// earlier version left in local storage is moved there once and removed.
import { isDesktop, secrets } from "../native";

export const AUTH_STORAGE_KEY = "qz_auth_session";
export const AUTH_KEYS = [AUTH_STORAGE_KEY, AUTH_STORAGE_KEY + "-code-verifier"] as const;

export interface SecretDoor {
  read(key: string): Promise<string | null>;
  write(key: string, value: string): Promise<unknown>;
  remove(key: string): Promise<unknown>;
}

/** The storage the client is given (the shape its `storage` option takes). */
export interface ClientStorage {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  removeItem(key: string): Promise<void>;
}

/** The client's storage, which also tells whether the store kept a sign-in it was asked to remove. */
export interface AppStorage extends ClientStorage {
  /** Keys of the sign-in whose last removal the secret store refused (it may still hold them). */
  unremoved(): string[];
}

const isSignInKey = (key: string): boolean => (AUTH_KEYS as readonly string[]).includes(key);

/**
 * A storage over the secret store. When the store cannot be reached (outside the
 * desktop app, or a failing call) the value lives in this window's memory only.
 */
export function secretStorage(door: SecretDoor | null): AppStorage {
  const memory = new Map<string, string>();
  // Keys whose last write the store refused: this window's copy is the only one.
  const unstored = new Set<string>();
  // Keys whose last removal the store refused: gone for this window, maybe not for the next start.
  const unremoved = new Set<string>();
  return {
    unremoved: () => [...unremoved],
    async getItem(key) {
      if (unremoved.has(key)) return memory.get(key) ?? null;
      if (door && !unstored.has(key)) {
        try {
          // The store is shared by every window: its answer holds, also "nothing"
          // after another window signed out.
          const v = await door.read(key);
          return typeof v === "string" ? v : null;
        } catch {
          // the window's own copy below
        }
      }
      return memory.get(key) ?? null;
    },
    async setItem(key, value) {
      memory.set(key, value);
      if (!door) return;
      try {
        await door.write(key, value);
        unstored.delete(key);
        unremoved.delete(key);
      } catch {
        unstored.add(key);
      }
    },
    async removeItem(key) {
      memory.delete(key);
      unstored.delete(key);
      if (!door) return;
      try {
        await door.remove(key);
        unremoved.delete(key);
      } catch {
        // Only the sign-in's own keys are ever stored; the client's other keys never reach the store.
        if (isSignInKey(key)) unremoved.add(key);
      }
    },
  };
}

function removeLocal(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // unreadable storage holds nothing to remove
  }
}

/** Moves the sign-in that an earlier version kept in local storage into `storage`. */
export async function moveLegacySignIn(storage: ClientStorage): Promise<void> {
  for (const key of AUTH_KEYS) {
    let value: string | null = null;
    try {
      value = window.localStorage.getItem(key);
    } catch {
      value = null;
    }
    if (value === null) continue;
    await storage.setItem(key, value);
    // Removed even when the secret store did not take it: a token stays out of the clear.
    removeLocal(key);
  }
}

/** Removes the client's sign-in from every place it may be. */
export async function forgetSignIn(storage: ClientStorage): Promise<void> {
  for (const key of AUTH_KEYS) {
    removeLocal(key);
    await storage.removeItem(key);
  }
}

let shared: AppStorage | null = null;

/** The window's storage for the client (one, so its memory copy is shared too). */
export function appSecretStorage(): AppStorage {
  return (shared ??= secretStorage(isDesktop() ? secrets : null));
}
