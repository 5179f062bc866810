/**
 * Link rewriting of an open note, undo history included, so that undoing after a move walks back
 * through earlier versions whose links already point to the new places.
 *
 * - `editorHistorySlot`: the compartment that holds the editor's undo history. The editor must install
 *   its history as `editorHistorySlot.of(editorHistory())` so that it can be replaced here (and emptied
 *   to clear the history).
 * - `editorHistory()`: the editor's usual history.
 * - `rewriteEditorHistory(state, oldNotePath, newNotePath, moves?, slot?)` → a new state whose text,
 *   every undo step and every redo step have their links rewritten; the selection is mapped through the
 *   rewrite. `slot` names another compartment and usual history when the editor keeps its own.
 */

import { history, redo, redoDepth, undo, undoDepth, isolateHistory } from "@codemirror/commands";
import {
  Compartment,
  EditorState,
  StateEffect,
  Transaction,
  type Extension,
  type TransactionSpec,
} from "@codemirror/state";
import type { Move } from "./links";
import { rewriteLinks, type RewriteResult } from "./rewrite";

export const editorHistorySlot = new Compartment();

export function editorHistory(): Extension {
  return history();
}

export interface HistorySlot {
  compartment: Compartment;
  usual: () => Extension;
}

const defaultSlot: HistorySlot = { compartment: editorHistorySlot, usual: editorHistory };

/** A history that records every transaction as a step of its own and forgets none. */
function keepEveryStep(): Extension {
  return history({ minDepth: Number.MAX_SAFE_INTEGER, newGroupDelay: 0, joinToEvent: () => false });
}

function run(state: EditorState, command: typeof undo): { state: EditorState; tr: Transaction | null } {
  let tr: Transaction | null = null;
  command({ state, dispatch: (t) => (tr = t) });
  return { state: tr ? (tr as Transaction).state : state, tr };
}

const outsideHistory = (txSpec: TransactionSpec): TransactionSpec => ({
  ...txSpec,
  annotations: Transaction.addToHistory.of(false),
});

export function rewriteEditorHistory(
  state: EditorState,
  oldNotePath: string | null | undefined,
  newNotePath: string,
  moves?: readonly Move[],
  slot: HistorySlot = defaultSlot,
): EditorState {
  const withMoves = moves !== undefined && moves.length > 0;
  if (!oldNotePath || (oldNotePath === newNotePath && !withMoves)) return state;
  const rewrite = (text: string): RewriteResult => rewriteLinks(text, oldNotePath, newNotePath, moves);

  // Walk a copy back to the oldest version, then collect every step on the way forward again.
  const undoCount = undoDepth(state);
  let copy = state;
  for (let i = 0; i < undoCount; i++) copy = run(copy, undo).state;
  const oldest = copy;
  const steps: Transaction[] = [];
  for (let left = redoDepth(copy); left > 0; left--) {
    const next = run(copy, redo);
    if (!next.tr) break;
    steps.push(next.tr);
    copy = next.state;
  }

  // The oldest version, rewritten, with a fresh history that records each step as it comes.
  let previous = rewrite(oldest.doc.toString());
  let out = oldest.update(outsideHistory({ effects: slot.compartment.reconfigure([]) })).state;
  out = out.update(outsideHistory({ changes: previous.changes })).state;
  out = out.update(outsideHistory({ effects: slot.compartment.reconfigure(keepEveryStep()) })).state;

  for (const step of steps) {
    const before = step.startState.doc;
    const current = rewrite(step.newDoc.toString());
    const changes = previous.changes.invert(before).compose(step.changes).compose(current.changes);
    out = out.update({
      changes,
      selection: step.selection?.map(current.changes),
      effects: StateEffect.mapEffects(step.effects, current.changes),
      annotations: [isolateHistory.of("full"), Transaction.addToHistory.of(true)],
      filter: false,
    }).state;
    previous = current;
  }

  // Put the steps that were ahead of the given state back on the redo stack.
  for (let i = steps.length; i > undoCount; i--) out = run(out, undo).state;

  const now = rewrite(state.doc.toString());
  return out.update(
    outsideHistory({
      effects: slot.compartment.reconfigure(slot.usual()),
      selection: state.selection.map(now.changes),
    }),
  ).state;
}
