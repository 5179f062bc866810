export { failureText, isDesktop, listen, listenUntil, OUTSIDE_DESKTOP, type Unlisten } from "./bridge";
export * from "./commands";
export * from "./windowMode";
export { fs, mirrorFs, NOT_UTF8, paths, dialog, opener, currentWindow, WINDOW_CLOSE_EVENT, WINDOW_FOCUS_EVENT } from "./plugins";
export type { DirEntry, FileInfo, LinkStatus, DialogFilter, BaseDirectory } from "./plugins";
export { platformSettings, secrets } from "./account";
export { startFileDrops, FILES_DROPPED_EVENT } from "./fileDrops";
export type { PlatformSettings } from "./account";
