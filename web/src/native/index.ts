export { failureText, isDesktop, listen, listenUntil, OUTSIDE_DESKTOP, type Unlisten } from "./bridge";
export * from "./commands";
export * from "./windowMode";
export { fs, NOT_UTF8, paths, dialog, opener, currentWindow, WINDOW_CLOSE_EVENT, WINDOW_FOCUS_EVENT } from "./plugins";
export type { DirEntry, FileInfo, DialogFilter, BaseDirectory } from "./plugins";
export { platformSettings, secrets } from "./account";
export type { PlatformSettings } from "./account";
export { updater, processPlugin, UPDATER_EVENT } from "./updater";
export type { Update, DownloadEvent } from "./updater";
