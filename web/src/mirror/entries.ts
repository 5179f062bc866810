// The records the cloud mirror's engine exchanges with its two adapters: what the disk
// adapter reports of the notes folder, what the files adapter reports of the cloud, and the
// remote interface the engine drives. Paths are mirror paths: relative to the notes folder,
// "/" between segments.

export type MirrorEntryKind = "file" | "folder";

/** One file or folder of the notes folder, as the disk adapter saw it. */
export interface LocalEntry {
  path: string;
  kind: MirrorEntryKind;
  /** Modification time, ms since the epoch (for a file the mirror downloaded: the cloud's time until it changes). */
  mtime: number;
  /** Bytes; absent for folders. */
  size?: number;
  /** Lowercase hex SHA-256; absent for folders and for files over the size limit. */
  sha256?: string;
}

/** One file or folder of the cloud, as the files adapter listed it. */
export interface RemoteEntry {
  id: string;
  path: string;
  kind: MirrorEntryKind;
  /** The service's update time in ms; 0 for folders. */
  mtime: number;
  /** Lowercase hex SHA-256 of a file; "" for folders. */
  version: string;
}

/** A replace's answer: whether the service found the seen version no longer current. */
export interface ReplacedEntry extends RemoteEntry {
  conflict?: boolean;
}

/** A move's answer: the entry at the destination and every entry the move made. */
export interface MovedEntry extends RemoteEntry {
  relocated?: RemoteEntry[];
}

/** What the engine needs of a cloud: every call takes the pass's abort signal last. */
export interface MirrorRemote {
  list(signal: AbortSignal): Promise<RemoteEntry[]>;
  mkdir(path: string, signal: AbortSignal): Promise<RemoteEntry>;
  upload(path: string, bytes: Uint8Array, localTime: number, signal: AbortSignal): Promise<RemoteEntry>;
  replace(entry: RemoteEntry, bytes: Uint8Array, localTime: number, signal: AbortSignal): Promise<ReplacedEntry>;
  download(entry: RemoteEntry, signal: AbortSignal): Promise<Uint8Array>;
  move(entry: RemoteEntry, to: string, signal: AbortSignal): Promise<MovedEntry>;
  remove(entry: RemoteEntry, signal: AbortSignal): Promise<void>;
  /** True when moves are carried out by copying and deleting. */
  readonly copiesMoves: boolean;
}

/**
 * A request that never reached the service (no answer came back), after the last one that
 * did also failed so: the address is wrong, or the service is down. A network failure, as the
 * request function's own TypeError is.
 */
export class ServiceUnreachable extends TypeError {
  readonly unreachable = true;
  constructor(cause: unknown) {
    super("service unreachable", { cause });
    this.name = "TypeError";
  }
}

export const isServiceUnreachable = (e: unknown): boolean =>
  e instanceof TypeError && (e as { unreachable?: unknown }).unreachable === true;

/** The notes folder changed under a snapshot (an entry went or changed while it was walked). */
export class FolderChangedDuringPass extends Error {
  readonly changedDuringPass = true;
  constructor() {
    super("changed during the pass");
    this.name = "FolderChangedDuringPass";
  }
}

export const isFolderChangedDuringPass = (e: unknown): boolean =>
  e instanceof Error && (e as { changedDuringPass?: unknown }).changedDuringPass === true;

/** This disk cannot hold a name of the path (a name or the whole path too long for it). */
export class NameTooLongHere extends Error {
  readonly nameTooLong = true;
  constructor() {
    super("El nombre es demasiado largo para esta computadora.");
    this.name = "NameTooLongHere";
  }
}

export const isNameTooLongHere = (e: unknown): boolean =>
  e instanceof Error && (e as { nameTooLong?: unknown }).nameTooLong === true;
