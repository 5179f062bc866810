// The framework's updater and process plugins (the main window only). `check` answers the
// update the endpoint offers, or null; the update installs itself with progress events and the
// app then restarts into the new copy.
import { invoke, listen } from "./bridge";

/** Progress of `downloadAndInstall`, as the framework's updater reports it. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface Update {
  version: string;
  currentVersion: string;
  date: string;
  body: string;
  /** Downloads and keeps the package once its signature holds; rejects with the cause. */
  download(onEvent?: (e: DownloadEvent) => void): Promise<void>;
  /** Installs the downloaded package (its signature checked again); rejects with the cause. */
  install(): Promise<void>;
  /** Downloads, checks the signature and installs; rejects with the cause. */
  downloadAndInstall(onEvent?: (e: DownloadEvent) => void): Promise<void>;
}

/** The native event that carries the progress of an installation to this window. */
export const UPDATER_EVENT = "marco:actualizador";

interface CheckAnswer {
  version: string;
  currentVersion: string;
  date: string;
  body: string;
}

/** A download command with the progress events of this window heard meanwhile. */
async function withProgress(cmd: string, version: string, onEvent?: (e: DownloadEvent) => void): Promise<void> {
  const stop = await listen<DownloadEvent>(UPDATER_EVENT, (e) => onEvent?.(e));
  try {
    await invoke<null>(cmd, { version });
  } finally {
    stop();
  }
}

export const updater = {
  /** The offered update, or null when the running version is current. Rejects on any failure. */
  async check(opts: { timeout: number }): Promise<Update | null> {
    const found = await invoke<CheckAnswer | null>("plugin:updater|check", { timeout: opts.timeout });
    if (!found || typeof found !== "object" || typeof found.version !== "string") return null;
    return {
      version: found.version,
      currentVersion: String(found.currentVersion ?? ""),
      date: String(found.date ?? ""),
      body: String(found.body ?? ""),
      download: (onEvent) => withProgress("plugin:updater|download", found.version, onEvent),
      async install() {
        await invoke<null>("plugin:updater|install", { version: found.version });
      },
      downloadAndInstall: (onEvent) => withProgress("plugin:updater|download_and_install", found.version, onEvent),
    };
  },
};

export const processPlugin = {
  /** Starts the installed program as the new copy, which ends this one. */
  relaunch: () => invoke<null>("plugin:process|restart"),
};
