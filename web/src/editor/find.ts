// The editor side of the find bar: literal, case-insensitive matches in the note body,
// highlighted as marks that follow edits, with one current match selected and centred.
import { foldedRanges, unfoldEffect } from "@codemirror/language";
import { EditorSelection, StateEffect, StateField, type EditorState, type TransactionSpec } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import type { FindAction } from "../events/editorEvents";
import { taskItemAt } from "./items";
import { bodyEnd } from "./outline";
import { pillsOf } from "./structure";

export const setSearchMarks = StateEffect.define<{ matches: readonly { from: number; to: number }[]; current: number }>();
export const clearSearchMarks = StateEffect.define<null>();

const matchMark = Decoration.mark({ class: "cm-search-match" });
const currentMark = Decoration.mark({ class: "cm-search-match cm-search-match-current" });

/** The search highlights: marks mapped through edits, replaced by a search. */
export const searchHighlights = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, tr) {
    let next = marks.map(tr.changes);
    for (const e of tr.effects) {
      if (e.is(clearSearchMarks)) next = Decoration.none;
      else if (e.is(setSearchMarks)) {
        next = Decoration.set(
          e.value.matches.map((m, i) => (i === e.value.current ? currentMark : matchMark).range(m.from, m.to)),
          true,
        );
      }
    }
    return next;
  },
  provide: (f) => EditorView.decorations.from(f),
});

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** Hidden prefixes: pill markers and task prefixes, which a match may not overlap. */
function overlapsHidden(state: EditorState, from: number, to: number): boolean {
  const doc = state.doc;
  for (let n = doc.lineAt(from).number, end = doc.lineAt(to).number; n <= end; n++) {
    const line = doc.line(n);
    const task = taskItemAt(state, line);
    if (task && from < task.to && to > line.from) return true;
  }
  for (const p of pillsOf(state)) {
    if (p.markerFrom >= to) break;
    if (from < p.titleFrom && to > p.markerFrom) return true;
  }
  return false;
}

export function findMatches(state: EditorState, query: string): { from: number; to: number }[] {
  if (query === "") return [];
  const end = bodyEnd(state);
  const text = state.doc.sliceString(0, end);
  const re = new RegExp(escapeRegExp(query), "giu");
  const out: { from: number; to: number }[] = [];
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m[0].length === 0) {
      re.lastIndex++;
      continue;
    }
    const from = m.index;
    const to = from + m[0].length;
    if (!overlapsHidden(state, from, to)) out.push({ from, to });
  }
  return out;
}

/** The find function: the transaction to dispatch and the result for the find bar. */
export function find(state: EditorState, query: string, action: FindAction): { txSpec: TransactionSpec; result: { count: number; index: number } } {
  const matches = findMatches(state, query);
  if (matches.length === 0) return { txSpec: { effects: clearSearchMarks.of(null) }, result: { count: 0, index: -1 } };
  if (action === "all") {
    return {
      txSpec: { effects: [setSearchMarks.of({ matches, current: -1 }), EditorView.scrollIntoView(matches[0].from, { y: "center" })] },
      result: { count: matches.length, index: -1 },
    };
  }
  const start = state.selection.main.from;
  let index = matches.findIndex((m) => (action === "next" ? m.from > start : m.from >= start));
  if (index < 0) index = 0;
  const m = matches[index];
  const effects: StateEffect<unknown>[] = [setSearchMarks.of({ matches, current: index })];
  foldedRanges(state).between(m.from, m.to, (from, to) => {
    effects.push(unfoldEffect.of({ from, to }));
  });
  effects.push(EditorView.scrollIntoView(m.from, { y: "center" }));
  return {
    txSpec: { selection: EditorSelection.single(m.from, m.to), effects, userEvent: "select.search" },
    result: { count: matches.length, index },
  };
}

export const findState = searchHighlights;
