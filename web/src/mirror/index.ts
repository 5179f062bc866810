// The cloud mirror as the app starts it: the main window's controller, with the files
// adapter of the signed-in profile at the platform's own address.
import { getDatabaseClient, type SessionProfile } from "../account";
import { notify } from "../events/editorEvents";
import { isDesktop, platformSettings } from "../native";
import { notesStore } from "../notes/store";
import { createTarvoFilesRemote, DEFAULT_TARVO_FILES_CONFIG, type FilesDbClient } from "./cloudFiles";
import { startMirror, type MirrorProfile } from "./controller";
import type { MirrorRemotePort } from "./engine";
import { CLOUD_FOREIGN_KEPT } from "./notices";

export { startMirror, signedOutRemote } from "./controller";
export { MirrorEngine } from "./engine";

/** A remote made on its first call (the platform's address is read once, asynchronously). */
export function lazyRemote(make: () => Promise<MirrorRemotePort>): MirrorRemotePort {
  let made: Promise<MirrorRemotePort> | null = null;
  let ready: MirrorRemotePort | null = null;
  const get = () =>
    (made ??= make().then(
      (r) => (ready = r),
      (e: unknown) => {
        made = null;
        throw e;
      },
    ));
  return {
    copiesMoves: true,
    // Unknown until the adapter exists: a folder then counts as holding foreign entries.
    holdsForeign: (p) => (ready ? (ready.holdsForeign?.(p) ?? false) : true),
    list: async (s) => (await get()).list(s),
    mkdir: async (p, s) => (await get()).mkdir(p, s),
    upload: async (p, b, t, s) => (await get()).upload(p, b, t, s),
    replace: async (e, b, t, s) => (await get()).replace(e, b, t, s),
    download: async (e, s) => (await get()).download(e, s),
    move: async (e, to, s) => (await get()).move(e, to, s),
    remove: async (e, s) => (await get()).remove(e, s),
  };
}

export function startAppMirror(): () => void {
  return startMirror({
    remoteForSession: (profile: MirrorProfile) =>
      lazyRemote(async () => {
        const baseUrl = isDesktop() ? (await platformSettings()).files : DEFAULT_TARVO_FILES_CONFIG.baseUrl;
        return createTarvoFilesRemote(
          profile as SessionProfile,
          { ...DEFAULT_TARVO_FILES_CONFIG, baseUrl },
          {
            getTarvoSession: () => notesStore.getState().session as SessionProfile | null,
            getDatabaseClient: getDatabaseClient as unknown as () => Promise<FilesDbClient>,
            onIgnored: () => notify(CLOUD_FOREIGN_KEPT),
          },
        );
      }),
  });
}
