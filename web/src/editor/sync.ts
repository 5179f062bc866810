// Keeping editor states and the notes store in step. The store's text is the truth:
// an editor state never pushes text over store text it has not seen.
import { isolateHistory } from "@codemirror/commands";
import { Transaction, type EditorState } from "@codemirror/state";
import { editorHistory, editorHistorySlot, rewriteEditorHistory, rewriteLinks, type Move } from "../format";
import { migrateIndentLevels, replaceLevels, type LevelOverride } from "./outline";
import { storeSync } from "./extensions";

/** The tab as the editor reads it from the store. */
export interface TabView {
  id: string;
  path: string | null;
  content: string;
  dirty: boolean;
  indentLevels: readonly LevelOverride[];
  indentModelVersion?: 2 | 3;
}

/** One change covering what lies between the common prefix and suffix of two texts. */
export function diffChange(a: string, b: string): { from: number; to: number; insert: string } {
  let start = 0;
  const max = Math.min(a.length, b.length);
  while (start < max && a.charCodeAt(start) === b.charCodeAt(start)) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a.charCodeAt(endA - 1) === b.charCodeAt(endB - 1)) {
    endA--;
    endB--;
  }
  return { from: start, to: endA, insert: b.slice(start, endB) };
}

const syncAnnotations = [storeSync.of(true), Transaction.addToHistory.of(false), isolateHistory.of("full")];

function clearHistory(state: EditorState): EditorState {
  const emptied = state.update({ effects: editorHistorySlot.reconfigure([]), annotations: syncAnnotations }).state;
  return emptied.update({ effects: editorHistorySlot.reconfigure(editorHistory()), annotations: syncAnnotations }).state;
}

export type SyncResult =
  | { kind: "none" }
  | { kind: "state"; state: EditorState; mapPos?: (pos: number) => number; reason: "reload" | "rewrite" | "resync" | "path" };

/** What a store change means for a tab's editor state. */
export function syncFromStore(state: EditorState, prev: TabView, next: TabView, moves: readonly Move[] | undefined): SyncResult {
  const pending = moves !== undefined && moves.length > 0;
  if (prev.content === next.content && prev.path === next.path && !pending) return { kind: "none" };
  const text = state.doc.toString();
  if (text !== prev.content) {
    // Out of step: the store's text wins over the editor's.
    return text === next.content ? { kind: "none" } : resync(state, next, "resync");
  }
  if (prev.path === next.path && !pending) {
    if (next.content === prev.content) return { kind: "none" };
    if (!prev.dirty && !next.dirty) {
      const change = diffChange(text, next.content);
      const levels = migrateIndentLevels(next.content, next.indentLevels, next.indentModelVersion);
      const tr = state.update({ changes: change, effects: replaceLevels.of(levels), annotations: syncAnnotations });
      return { kind: "state", state: clearHistory(tr.state), mapPos: (p) => tr.changes.mapPos(p), reason: "reload" };
    }
    // A dirty tab whose text changed in the store: take the store's text, keep the history.
    return resync(state, next, "resync", false);
  }
  if (prev.path === null || next.path === null) {
    if (next.content === text) return { kind: "state", state, reason: "path" };
    // A first save whose links were rewritten for the folder the note landed in: the text and
    // levels follow outside the history, which maps its steps through and stays usable.
    return resync(state, next, "path", false, [...next.indentLevels]);
  }
  const rw = rewriteLinks(text, prev.path, next.path, moves);
  if (rw.content !== next.content) {
    if (next.content === text) return { kind: "state", state, reason: "path" };
    return resync(state, next, "resync");
  }
  const rewritten = rewriteEditorHistory(state, prev.path, next.path, moves);
  const withLevels = rewritten.update({ effects: replaceLevels.of([...next.indentLevels]), annotations: syncAnnotations }).state;
  return { kind: "state", state: withLevels, mapPos: (p) => rw.mapPosition(p), reason: "rewrite" };
}

function resync(state: EditorState, next: TabView, reason: "resync" | "path", clear = true, levels?: LevelOverride[]): SyncResult {
  const change = diffChange(state.doc.toString(), next.content);
  const tr = state.update({
    changes: change,
    effects: replaceLevels.of(levels ?? migrateIndentLevels(next.content, next.indentLevels, next.indentModelVersion)),
    annotations: syncAnnotations,
  });
  return { kind: "state", state: clear ? clearHistory(tr.state) : tr.state, mapPos: (p) => tr.changes.mapPos(p), reason };
}

/** States of tabs that left the store go, oldest first, while more than `limit` are kept. */
export function trimCache<T>(cache: Map<string, T>, liveIds: ReadonlySet<string>, limit = 30): void {
  for (const id of [...cache.keys()]) {
    if (cache.size <= limit) break;
    if (!liveIds.has(id)) cache.delete(id);
  }
}
