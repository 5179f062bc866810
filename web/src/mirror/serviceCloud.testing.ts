// Tests only: an account of the local platform service signed in through the real database
// client, files adapters for it (each request's address noted), and the account's cloud as a
// TestCloud, where another device of the same account writes through an adapter of its own.
import { createClient } from "@supabase/supabase-js";
import { afterAll, afterEach, beforeAll } from "vitest";
import { startPlatform, type Platform, type SeededUser } from "../../../platform/testing/instance.mjs";
import type { SessionProfile } from "../account/profile";
import { createTarvoFilesRemote, DEFAULT_TARVO_FILES_CONFIG, type FilesDbClient, type TarvoFilesOptions, type TarvoFilesRemote } from "./cloudFiles";
import { removeTempRoots, type TestCloud } from "./coreRows.testing";
import { bytes, text } from "./testing";

export interface ServiceAccount {
  user: SeededUser;
  profile: SessionProfile;
  /** Every address this account's clients asked for. */
  urls: string[];
  /** The signed-in access token, which must never show up in what the mirror stores or says. */
  token: string;
  /** The signed-in database client, as the adapter is given it. */
  db: FilesDbClient;
  /** A files adapter of this account; `files` is the files service's address (the platform's by default). */
  make(opts?: TarvoFilesOptions, files?: string): TarvoFilesRemote;
}

/**
 * A platform of this test file's own for the mirror's tests (its access tokens live 10 minutes),
 * handed to `keep` once started; after each test the temporary folders go and the fault rules are cleared.
 */
export function platformForFile(keep: (p: Platform) => void): void {
  let platform: Platform | undefined;
  beforeAll(async () => {
    platform = await startPlatform({ accessTtlSeconds: 600 });
    keep(platform);
  }, 120_000);
  afterAll(() => platform?.stop());
  afterEach(async () => {
    removeTempRoots();
    await platform?.admin.clearFaults();
  });
}

export async function serviceAccount(p: Platform, name = "Ana"): Promise<ServiceAccount> {
  const user = await p.admin.seedUser({ name });
  const urls: string[] = [];
  const noted: typeof fetch = (input, init) => {
    urls.push(input instanceof Request ? input.url : String(input));
    return fetch(input, init);
  };
  const client = createClient(p.url, p.anonKey, {
    auth: { persistSession: false, autoRefreshToken: false },
    global: { fetch: noted },
    // Node 20 has no WebSocket of its own (the webview has one); the files never use it.
    realtime: { transport: class {} as never },
  });
  const { data, error } = await client.auth.signInWithPassword({ email: user.email, password: user.password });
  if (error) throw error;
  const profile: SessionProfile = {
    teacherId: user.userId!,
    institutionId: user.institutionId!,
    institutionName: "",
    name,
    email: user.email,
    role: "operational",
    photo: null,
    authId: user.authId,
  };
  const db = client as unknown as FilesDbClient;
  return {
    user,
    profile,
    urls,
    token: data.session?.access_token ?? "",
    db,
    make: (opts = {}, files = p.url) =>
      createTarvoFilesRemote(profile, { ...DEFAULT_TARVO_FILES_CONFIG, baseUrl: files }, {
        getTarvoSession: () => profile,
        getDatabaseClient: async () => db,
        fetch: noted,
        ...opts,
      }),
  };
}

/** The account's cloud: the engine's adapter, and a fresh adapter per step for the other device. */
export function serviceCloud(a: ServiceAccount, engineRemote: TarvoFilesRemote = a.make()): TestCloud {
  const signal = new AbortController().signal;
  const listed = async () => a.make().list(signal);
  const at = async (path: string) => (await listed()).find((e) => e.path === path);
  return {
    remote: engineRemote,
    async put(path, t) {
      // The mirror may make the notes root or the same note at that very moment: the other
      // device then looks again, as a person saving twice would.
      for (let attempt = 1; ; attempt++) {
        const other = a.make();
        try {
          const cur = (await other.list(signal)).find((e) => e.path === path);
          if (cur) await other.replace(cur, bytes(t), Date.now(), signal);
          else await other.upload(path, bytes(t), Date.now(), signal);
          return;
        } catch (e) {
          if (attempt >= 3 || (e as { status?: number }).status !== 409) throw e;
        }
      }
    },
    async get(path) {
      const e = await at(path);
      return e?.kind === "file" ? text(await a.make().download(e, signal)) : undefined;
    },
    paths: async () => (await listed()).map((e) => e.path).sort(),
    mtime: async (path) => (await at(path))?.mtime,
  };
}
