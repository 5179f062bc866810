// The window's one hosted-database client. Its module is a separate asset, loaded on
// the first call; every later call (also one made while the first is under way) gets
// the same client, and a failed creation is not tried again while the page lives.
import type { SupabaseClient } from "@supabase/supabase-js";
import { isDesktop, platformSettings, type PlatformSettings } from "../native";
import { AUTH_STORAGE_KEY, appSecretStorage, moveLegacySignIn, type ClientStorage } from "./secretStorage";

export type DatabaseClient = SupabaseClient;

// The build's settings, used outside the desktop app (the desktop app hands over the
// user's configuration, with these same values as its defaults).
export const BUILD_SETTINGS: PlatformSettings = {
  url: "https://plataforma.tarvo.vantrelle.com",
  key: "sb_publishable_TarvoKelmotEditorClientePublico",
  files: "https://plataforma.tarvo.vantrelle.com",
};

/** One shared creation: concurrent and later calls get the same promise, failed or not. */
export function sharedCreation<T>(create: () => Promise<T>): () => Promise<T> {
  let creation: Promise<T> | null = null;
  return () => (creation ??= create());
}

/** The client with the account's settings over the given storage. */
export async function createDatabaseClient(settings: PlatformSettings, storage: ClientStorage): Promise<DatabaseClient> {
  const { createClient } = await import("@supabase/supabase-js");
  return createClient(settings.url, settings.key, {
    auth: {
      storageKey: AUTH_STORAGE_KEY,
      storage,
      persistSession: true,
      autoRefreshToken: true,
      detectSessionInUrl: false,
      // No lock option: the client then runs the guarded work at once, without a
      // cross-window lock.
    },
  });
}

export const getDatabaseClient = sharedCreation(async () => {
  const settings = isDesktop() ? await platformSettings() : BUILD_SETTINGS;
  const storage = appSecretStorage();
  await moveLegacySignIn(storage);
  return createDatabaseClient(settings, storage);
});
