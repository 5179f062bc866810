// Wrappers of the framework's plugin commands ("plugin:<name>|<action>"). Arguments
// and answers are plain JSON; bytes travel as base64 text. The same contract is
// served by the test fake (web/test/fake-native) and described in web/test/README.md.
import { invoke, isDesktop, listen, type Unlisten } from "./bridge";

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  /** Last modification, ms since the epoch. */
  mtime: number;
}

/** The file-system plugin's whole failure text for a text read of bytes that are not UTF-8. */
export const NOT_UTF8 = "stream did not contain valid UTF-8";

export const fs = {
  exists: (path: string) => invoke<boolean>("plugin:fs|exists", { path }),
  lstat: (path: string) => invoke<FileInfo>("plugin:fs|lstat", { path }),
  mkdir: (path: string, recursive = false) => invoke<null>("plugin:fs|mkdir", { path, recursive }),
  readDir: (path: string) => invoke<DirEntry[]>("plugin:fs|read_dir", { path }),
  /** Strict UTF-8: a file that is not valid UTF-8 fails. */
  readTextFile: (path: string) => invoke<string>("plugin:fs|read_text_file", { path }),
  readFile: async (path: string) => base64ToBytes(await invoke<string>("plugin:fs|read_file", { path })),
  /** Atomic replace; with `createNew` it fails with "(os error 17)" when the file exists. */
  writeTextFile: (path: string, data: string, opts: { createNew?: boolean } = {}) =>
    invoke<null>("plugin:fs|write_text_file", { path, data, createNew: opts.createNew === true }),
  writeFile: (path: string, data: Uint8Array, opts: { createNew?: boolean } = {}) =>
    invoke<null>("plugin:fs|write_file", { path, data: bytesToBase64(data), createNew: opts.createNew === true }),
  /** Never replaces an existing entry. */
  rename: (oldPath: string, newPath: string) => invoke<null>("plugin:fs|rename", { oldPath, newPath }),
  /** A file or an empty folder; never recursive. */
  remove: (path: string) => invoke<null>("plugin:fs|remove", { path }),
  /**
   * Copies a file into a new one natively: its bytes never come through the page and no read
   * limit applies. Fails with "(os error 17)" when `toPath` exists.
   */
  copyFile: (fromPath: string, toPath: string) => invoke<null>("plugin:fs|copy_file", { fromPath, toPath }),
};

/** A link status with the facts that tell one file from its replacement. */
export interface LinkStatus extends FileInfo {
  dev: number;
  ino: number;
  /** ms since the epoch; null where the file system keeps no birth time. */
  birthtime: number | null;
  ctime: number | null;
}

/**
 * The file operations of the cloud mirror, confined to the notes folder `within`: the native
 * side opens every segment below it without following a link (a link or a file on the way is
 * "(os error 40)" / "(os error 20)"), and a write never goes through a link in the last place.
 */
export function mirrorFs(within: string) {
  return {
    lstat: (path: string) => invoke<LinkStatus>("plugin:fs|lstat", { path, within }),
    readDir: (path: string) => invoke<DirEntry[]>("plugin:fs|read_dir", { path, within }),
    /** The folder's entries, each with its link status (null when it went meanwhile), in one command. */
    readDirStatus: (path: string) =>
      invoke<(DirEntry & { status: LinkStatus | null })[]>("plugin:fs|read_dir", { path, within, status: true }),
    readFile: async (path: string) => base64ToBytes(await invoke<string>("plugin:fs|read_file", { path, within })),
    writeFile: async (path: string, data: Uint8Array, opts: { createNew: boolean }) => {
      await invoke<null>("plugin:fs|write_file", { path, within, data: bytesToBase64(data), createNew: opts.createNew });
    },
    mkdir: async (path: string) => {
      await invoke<null>("plugin:fs|mkdir", { path, within, recursive: false });
    },
  };
}

export type BaseDirectory = "home" | "desktop" | "appData";

export const paths = {
  /** The absolute path of a per-user folder; fails when it cannot be resolved. */
  directory: (directory: BaseDirectory) => invoke<string>("plugin:path|resolve_directory", { directory }),
};

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export const dialog = {
  /** One folder or file; the pick is granted to this window. Null when cancelled. */
  open: (opts: {
    directory?: boolean;
    title?: string;
    defaultPath?: string;
    filters?: DialogFilter[];
    canCreateDirectories?: boolean;
  }) => invoke<string | null>("plugin:dialog|open", { ...opts, multiple: false }),
  save: (opts: { title?: string; defaultPath?: string; filters?: DialogFilter[] }) =>
    invoke<string | null>("plugin:dialog|save", opts),
};

/** The native side's refusal of a clipboard image too large to paste; shown as it comes. */
export const CLIPBOARD_IMAGE_TOO_LARGE = "La imagen del portapapeles es demasiado grande para pegarla.";

export const clipboard = {
  /** The desktop clipboard's image as PNG bytes; null when it holds none. */
  readImage: async (): Promise<Uint8Array | null> => {
    const png = await invoke<string | null>("plugin:clipboard|read_image");
    return typeof png === "string" ? base64ToBytes(png) : null;
  },
};

export const opener = {
  openUrl: (url: string) => invoke<null>("plugin:opener|open_url", { url }),
  openPath: (path: string) => invoke<null>("plugin:opener|open_path", { path }),
};

/** Framework events of the current window. */
export const WINDOW_FOCUS_EVENT = "marco:foco";
export const WINDOW_CLOSE_EVENT = "marco:cerrar-pedido";

export const currentWindow = {
  isFocused: () => invoke<boolean>("plugin:window|is_focused"),
  destroy: () => invoke<null>("plugin:window|destroy"),
  startDragging: () => invoke<null>("plugin:window|start_dragging"),
  toggleMaximize: () => invoke<null>("plugin:window|internal_toggle_maximize"),
  minimize: () => invoke<null>("plugin:window|minimize"),
  /** As the desktop's close: the page's close request still runs. */
  close: () => invoke<null>("plugin:window|close"),
  /** Opens the application menu under the given rectangle of the page, right-aligned with it. */
  popupAppMenu: (r: { x: number; y: number; width: number; height: number }) =>
    invoke<null>("plugin:menu|popup", r),
  /** Payload: true when the window gained the focus. */
  onFocusChanged: (h: (focused: boolean) => void): Promise<Unlisten> =>
    listen<unknown>(WINDOW_FOCUS_EVENT, (p) => h(p === true)),
  /**
   * While a listener is registered the window does not close by itself: the page
   * finishes its work and calls `destroy`.
   */
  onCloseRequested: (h: () => void): Promise<Unlisten> => listen(WINDOW_CLOSE_EVENT, () => h()),
};

export { isDesktop };

export function bytesToBase64(bytes: Uint8Array): string {
  let s = "";
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) {
    s += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  }
  return btoa(s);
}

export function base64ToBytes(text: string): Uint8Array {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}
