// A note as a window holds it (one tab), and the small rules about it that the store,
// saving and the structure changes share.
import { stripNoteExtension } from "../shared/paths";
import type { LevelOverride } from "./layout";

export const UNTITLED = "Sin título";

export interface Tab {
  id: string;
  /** Null for a note that has no file yet. */
  path: string | null;
  title: string;
  /** The text as edited, with "\n" line breaks. */
  content: string;
  dirty: boolean;
  /** Fingerprint of what the file last held; "" when it could not be read at opening. */
  disk?: string;
  /** For a note without a file: where its file is to be made. */
  folder?: string;
  /** The last save failed and a retry is pending. */
  failed?: boolean;
  indentLevels: LevelOverride[];
  indentModelVersion?: 3 | 2;
}

/** Dirty, or without a file and not empty. */
export function holdsUnsavedText(t: Tab): boolean {
  return t.dirty || (t.path === null && t.content !== "");
}

export function displayTitle(t: Pick<Tab, "title">): string {
  return stripNoteExtension(t.title) || UNTITLED;
}
