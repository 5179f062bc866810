// @vitest-environment node
// Signing out with the app's real client against the local platform, over a secret store that
// may refuse to forget: the user is told when the store keeps the tokens (the next start would
// sign in with them), and this window is signed out in any case.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { startPlatform, type Platform } from "../../../platform/testing/instance.mjs";
import { createDatabaseClient } from "./client";
import { AUTH_STORAGE_KEY, forgetSignIn, secretStorage, type SecretDoor } from "./secretStorage";
import { createAccount, SIGN_OUT_NOT_FORGOTTEN } from "./session";

let p: Platform;

beforeAll(async () => {
  // The webview has its own; Node 20 has none.
  (globalThis as { WebSocket?: unknown }).WebSocket ??= WebSocket;
  p = await startPlatform({ accessTtlSeconds: 600 });
}, 120_000);
afterAll(() => p?.stop());

/** The desktop's secret store: kept across starts, and able to refuse removals. */
function keyring(): SecretDoor & { data: Map<string, string>; refuseRemovals: boolean } {
  const data = new Map<string, string>();
  const ring = {
    data,
    refuseRemovals: false,
    read: async (k: string) => data.get(k) ?? null,
    write: async (k: string, v: string) => void data.set(k, v),
    remove: async (k: string) => {
      if (ring.refuseRemovals) throw "the secret service did not remove the value";
      data.delete(k);
    },
  };
  return ring;
}

/** One start of the app: its storage over the keyring, its client and its account functions. */
async function start(ring: SecretDoor) {
  const storage = secretStorage(ring);
  const client = await createDatabaseClient({ url: p.url, key: p.anonKey, files: p.url }, storage);
  const told: string[] = [];
  const account = createAccount({
    client: async () => client,
    online: () => true,
    forgetSignIn: () => forgetSignIn(storage),
    hasStoredSignIn: async () => (await storage.getItem(AUTH_STORAGE_KEY)) !== null,
    signInLeft: () => storage.unremoved().length > 0,
    notify: (m) => told.push(m),
  });
  return { account, told, storage };
}

describe("signing out", { timeout: 60_000 }, () => {
  it.each([
    ["the keyring forgets the tokens: nothing to tell", false],
    ["the keyring keeps them: the user is told, this window is signed out all the same", true],
  ])("%s", async (_n, refuses) => {
    const user = await p.admin.seedUser({ name: "Ana" });
    const ring = keyring();
    const first = await start(ring);
    const signedIn = await first.account.signIn(user.email, user.password);
    expect(signedIn.ok).toBe(true);
    expect(ring.data.has(AUTH_STORAGE_KEY)).toBe(true);

    ring.refuseRemovals = refuses;
    await first.account.signOut();
    expect(first.told).toEqual(refuses ? [SIGN_OUT_NOT_FORGOTTEN] : []);
    expect(await first.storage.getItem(AUTH_STORAGE_KEY)).toBeNull();

    // What the next start finds is what the notice is about.
    expect(ring.data.has(AUTH_STORAGE_KEY)).toBe(refuses);
    // Signing out again once the keyring answers forgets them, with nothing to tell.
    ring.refuseRemovals = false;
    await first.account.signOut();
    expect(ring.data.has(AUTH_STORAGE_KEY)).toBe(false);
    expect(first.told).toEqual(refuses ? [SIGN_OUT_NOT_FORGOTTEN] : []);
  });
});
