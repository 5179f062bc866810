// A note as a window holds it (one tab), and the small rules about it that the store,
// saving and the structure changes share.
import type { Text } from "@codemirror/state";
import { lazyField } from "../shared/lazyField";
import { stripNoteExtension } from "../shared/paths";
import type { LevelOverride, LevelSource } from "./layout";

export type { LevelSource };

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

/** The editor's document behind a tab whose text is read only when asked for. */
const docs = new WeakMap<Tab, Text>();

/**
 * The tab with the editor's document as its text. The text (one string of the whole note) is
 * made the first time `content` is read, by a save, the stored record or a copy of the tab, not
 * on every keystroke; every reader still sees a plain string field in its usual place. `levels`
 * are the tab's levels, likewise read when first asked for.
 */
export function tabOfDoc(t: Tab, doc: Text, patch: Partial<Omit<Tab, "content" | "indentLevels">>, levels: LevelSource): Tab {
  const next = {} as Tab;
  // The old tab's fields are copied one by one: spreading it would make its own text (and write
  // out levels still to be read).
  for (const k of Object.keys(t) as (keyof Tab)[]) {
    if (k === "indentLevels") {
      lazyLevels(next, levels);
    } else if (k === "content") {
      lazyField(next, "content", () => doc.toString(), (tab) => docs.delete(tab));
    } else if (k in patch) {
      (next as unknown as Record<string, unknown>)[k] = patch[k as keyof typeof patch];
    } else {
      (next as unknown as Record<string, unknown>)[k] = t[k];
    }
  }
  for (const [k, v] of Object.entries(patch)) if (!(k in next)) (next as unknown as Record<string, unknown>)[k] = v;
  if (!("indentLevels" in next)) lazyLevels(next, levels);
  docs.set(next, doc);
  return next;
}

/** Where a tab's levels come from while they are still to be read. */
const sources = new WeakMap<Tab, LevelSource>();

/** A tab's levels as a source, without writing them out. */
export function levelSourceOf(t: Tab): LevelSource {
  return sources.get(t) ?? { list: t.indentLevels };
}

function lazyLevels(tab: Tab, source: LevelSource): void {
  sources.set(tab, source);
  lazyField(tab, "indentLevels", () => source.list as LevelOverride[], (t) => sources.delete(t));
}

/** The editor's document a tab's text comes from, if it is one of `tabOfDoc`'s. */
export function docOfTab(t: Tab): Text | undefined {
  return docs.get(t);
}

/** The tab's text is empty, read without making the text of a long note. */
export function isEmptyText(t: Tab): boolean {
  const d = docs.get(t);
  return d ? d.length === 0 : t.content === "";
}

/** Dirty, or without a file and not empty. */
export function holdsUnsavedText(t: Tab): boolean {
  return t.dirty || (t.path === null && !isEmptyText(t));
}

export function displayTitle(t: Pick<Tab, "title">): string {
  return stripNoteExtension(t.title) || UNTITLED;
}
