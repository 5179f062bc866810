// What the mirror engine needs of its surroundings: the notes folder, the cloud, a place to
// keep its record, where to keep a losing text, and a lock shared with the other windows.
import type { MirrorDisk } from "./disk";
import type { MirrorRemote } from "./entries";
import type { MirrorContext, MirrorPath } from "./state";

/** What the engine needs of the notes folder. */
export type MirrorDiskPort = MirrorDisk;

/** What the engine needs of the cloud; an adapter that knows of entries it leaves alone may say so. */
export interface MirrorRemotePort extends MirrorRemote {
  /** Whether a cloud folder holds entries the mirror leaves alone (not notes). */
  holdsForeign?(path: MirrorPath): boolean;
}

export interface MirrorPersistence {
  load(key: string): string | null;
  save(key: string, text: string): void;
}

/** Keeps the text that loses a conflict outside the notes folder; answers where. */
export type ConflictBackup = (ctx: MirrorContext, path: MirrorPath, bytes: Uint8Array, side: "local" | "cloud") => Promise<string>;

/** Holds the state of one key for this engine alone; the release is called once. */
export type StateLock = (key: string, signal: AbortSignal) => Promise<() => void>;

export interface MirrorEngineOptions {
  disk: MirrorDiskPort;
  remote: MirrorRemotePort;
  persistence: MirrorPersistence;
  onNotice(message: string): void;
  backup?: ConflictBackup;
  lock?: StateLock;
  /** The file change bus's provisional set; the page's own by default. */
  provisional?: { isProvisional(absolute: string): boolean; revision(): number };
}
