// The outline indent model: every line has a level 0..5, drawn as left indentation.
// A heading's level comes from its "#" run; every other line's level lives outside the
// note text, as a sorted list of per-line overrides that follows edits and undo.
import { invertedEffects } from "@codemirror/commands";
import {
  EditorSelection,
  EditorState,
  StateEffect,
  StateField,
  type ChangeSpec,
  Transaction,
  type StateCommand,
  type Text,
} from "@codemirror/state";
import { EditorView, ViewPlugin } from "@codemirror/view";
import { isolateHistory } from "@codemirror/commands";
import { parseAttachmentsSection } from "../format";
import { columnWidth, leadingWhitespace, listItemAt, outdentWidth } from "./items";
import { LevelList, type LevelOverride } from "./levelList";
import { headingLevelOf, inParsedCode, isCodeLine, lineStartOf, lineStartingAt, noteOrigin, pillAtLine, sameLineChanges, structureOf, touchedSince, LINE_PLAIN } from "./structure";

export type { LevelOverride };

export const MAX_LEVEL = 5;
export const INDENT_MIME = "application/x-tarvo-editor-indent";

export const clampLevel = (n: number): number => Math.max(0, Math.min(MAX_LEVEL, n));

// ---- effects -----------------------------------------------------------------------

export const setLineLevel = StateEffect.define<{ from: number; level: number | null }>({
  map: (v, m) => ({ from: m.mapPos(v.from, -1), level: v.level }),
});

/** Replaces the whole list; mapped by the history, each entry moves past text inserted at it. */
export const replaceLevels = StateEffect.define<readonly LevelOverride[]>({
  map: (list, m) => {
    const out: LevelOverride[] = [];
    const seen = new Set<number>();
    for (const o of list) {
      const from = m.mapPos(o.from, 1);
      if (seen.has(from)) continue;
      seen.add(from);
      out.push({ from, level: o.level });
    }
    return out;
  },
});

export const keepSelectionOnUndo = StateEffect.define<null>();

export const selectionToRestore = StateEffect.define<{ anchor: number; head: number }>({
  map: (v, m) => {
    const lowFirst = v.anchor <= v.head;
    const low = Math.min(v.anchor, v.head);
    const high = Math.max(v.anchor, v.head);
    const a = m.mapPos(low, -1);
    const b = m.mapPos(high, 1);
    return lowFirst ? { anchor: a, head: b } : { anchor: b, head: a };
  },
});

// ---- levels of a state -------------------------------------------------------------

/** Shared between states (an edit that changes no level keeps the arrays): never written. */
export interface Levels {
  /** Per line number (index 0 unused). */
  levels: Uint8Array;
  /** Per line number: heading level or 0. */
  headings: Uint8Array;
}

const effectiveCache = new WeakMap<Text, { list: LevelList; value: Levels }>();

/** `baseLevels`: each line's heading level, 0 for other lines. */
export function baseLevels(state: EditorState): Levels {
  const { heading } = structureOf(state.doc);
  return { levels: heading, headings: heading };
}

/**
 * Documents made by an edit that kept every line in place: the list the edit left, and the
 * document and list before it. Keyed by the new document, so a list carried unchanged through
 * several edits is never read against a document two edits back.
 */
const shiftedFrom = new WeakMap<Text, { list: LevelList; doc: Text; prev: LevelList }>();

function effectiveFor(doc: Text, list: LevelList): Levels {
  const hit = effectiveCache.get(doc);
  if (hit && hit.list === list) return hit.value;
  const s = structureOf(doc);
  const { heading } = s;
  // One edit inside lines: the levels of the document before, with the edited lines read again.
  const origin = shiftedFrom.get(doc);
  const touched = touchedSince(doc);
  const before = origin && origin.list === list ? effectiveCache.get(origin.doc) : undefined;
  if (origin && touched && before && before.list === origin.prev) {
    // Most keys leave the edited lines' levels as they were: the array is then shared (a copy of
    // a long note's levels costs more than the rest of the key's outline work).
    let levels = before.value.levels;
    for (const n of touched) {
      const level = heading[n] || clampLevel(list.at(doc.line(n).from) ?? 0);
      if (level === levels[n]) continue;
      if (levels === before.value.levels) levels = levels.slice();
      levels[n] = level;
    }
    const value = { levels, headings: heading };
    effectiveCache.set(doc, { list, value });
    return value;
  }
  const levels = heading.slice();
  for (let i = 0; i < list.length; i++) {
    const n = lineStartingAt(doc, s, list.from(i));
    if (n && !heading[n]) levels[n] = clampLevel(list.level(i));
  }
  const value = { levels, headings: heading };
  effectiveCache.set(doc, { list, value });
  return value;
}

/** `effectiveLevels`: overrides applied over the base levels. */
export function effectiveLevels(state: EditorState): Levels {
  return effectiveFor(state.doc, state.field(indentLevelsField, false) ?? LevelList.empty);
}

/**
 * Reads lines' levels (fastest in rising line order): from the levels of the whole note when they
 * are worked out already, else from each line's own override (the lines on screen, or the line a
 * key is on, need no pass over the whole note).
 */
export function levelReader(state: EditorState): (lineNumber: number) => number {
  const list = state.field(indentLevelsField, false) ?? LevelList.empty;
  const hit = effectiveCache.get(state.doc);
  if (hit && hit.list === list) return (n) => hit.value.levels[n];
  const doc = state.doc;
  const s = structureOf(doc);
  let i = 0;
  return (n) => {
    if (s.heading[n]) return s.heading[n];
    const from = lineStartOf(doc, s, n);
    // The next line on is found by stepping, any other by a search.
    if ((i < list.length && list.from(i) < from) || (i > 0 && list.from(i - 1) >= from)) i = list.indexFrom(from);
    // The last entry at the line's start wins, as in the whole reading.
    let level = 0;
    for (let j = i; j < list.length && list.from(j) === from; j++) level = clampLevel(list.level(j));
    return level;
  };
}

/** The state's override list, sorted by line start. */
export function overridesOf(state: EditorState): readonly LevelOverride[] {
  return (state.field(indentLevelsField, false) ?? LevelList.empty).list;
}

/**
 * Whether an update changed the levels beyond the lines its edits touched: false when the list
 * only moved along with text typed inside lines (every line keeps its level; an edited line may
 * have turned into a heading or out of one, and whoever draws it reads it again anyway).
 */
export function levelsChangedBeyondEdits(u: { startState: EditorState; state: EditorState; transactions: readonly Transaction[] }): boolean {
  if (u.startState.field(indentLevelsField, false) === u.state.field(indentLevelsField, false)) return false;
  return u.transactions.some((tr) => {
    const before = tr.startState.field(indentLevelsField, false);
    const after = tr.state.field(indentLevelsField, false);
    if (before === after) return false;
    const shifted = shiftedFrom.get(tr.newDoc);
    return !(before && after && shifted && shifted.list === after && shifted.prev === before && shifted.doc === tr.startState.doc && before.length === after.length);
  });
}

/** `legacyLevels`: the level of the nearest heading at or above each line. */
export function legacyLevels(state: EditorState): Uint8Array {
  const { heading } = structureOf(state.doc);
  const out = new Uint8Array(heading.length);
  let running = 0;
  for (let n = 1; n < heading.length; n++) {
    if (heading[n]) running = heading[n];
    out[n] = running;
  }
  return out;
}

// ---- the field ---------------------------------------------------------------------

function sameList(a: readonly LevelOverride[], b: readonly LevelOverride[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i].from !== b[i].from || a[i].level !== b[i].level) return false;
  return true;
}

/** Entries outside the text, off line starts or on headings go; later entries win; sorted. */
export function normaliseLevels(doc: Text, list: readonly LevelOverride[]): LevelOverride[] {
  const { heading } = structureOf(doc);
  const byFrom = new Map<number, number>();
  for (const o of list) {
    if (!Number.isInteger(o.from) || o.from < 0 || o.from > doc.length || !Number.isFinite(o.level)) continue;
    const line = doc.lineAt(o.from);
    if (line.from !== o.from || heading[line.number]) continue;
    byFrom.set(o.from, clampLevel(Math.trunc(o.level)));
  }
  let sorted = true;
  let prev = -1;
  for (const from of byFrom.keys()) {
    if (from < prev) sorted = false;
    prev = from;
  }
  const out = [...byFrom].map(([from, level]) => ({ from, level }));
  if (!sorted) out.sort((a, b) => a.from - b.from);
  return out;
}

function mapList(list: readonly LevelOverride[], tr: Transaction): LevelOverride[] {
  const oldDoc = tr.startState.doc;
  const deletions: [number, number][] = [];
  tr.changes.iterChanges((fromA, toA, _fb, _tb, inserted) => {
    if (inserted.length === 0 && toA > fromA) deletions.push([fromA, toA]);
  });
  const out: LevelOverride[] = [];
  let last = -1;
  for (const o of list) {
    if (deletions.length && o.from <= oldDoc.length) {
      const line = oldDoc.lineAt(o.from);
      const dropped = deletions.some(
        ([a, b]) =>
          a <= line.from &&
          b >= line.to &&
          ((a < line.from && line.number > 1) || (b > line.to && line.number < oldDoc.lines)),
      );
      if (dropped) continue;
    }
    const from = tr.changes.mapPos(o.from, -1);
    if (from === last) continue;
    last = from;
    out.push({ from, level: o.level });
  }
  return out;
}

function inherit(list: LevelOverride[], tr: Transaction): LevelOverride[] {
  const oldDoc = tr.startState.doc;
  const doc = tr.newDoc;
  const levelBefore = levelReader(tr.startState);
  const { heading } = structureOf(doc);
  let byFrom: Map<number, number> | null = null;
  tr.changes.iterChanges((fromA, _toA, fromB, toB, inserted) => {
    if (inserted.lines < 2) return;
    if (!byFrom) byFrom = new Map(list.map((o) => [o.from, o.level]));
    let level = levelBefore(oldDoc.lineAt(fromA).number);
    const first = doc.lineAt(fromB);
    if (heading[first.number]) level = heading[first.number];
    const lastLine = doc.lineAt(toB).number;
    for (let n = first.number + 1; n <= lastLine; n++) {
      const line = doc.line(n);
      if (heading[n]) {
        level = heading[n];
        byFrom.delete(line.from);
      } else if (byFrom.has(line.from)) {
        level = byFrom.get(line.from) as number;
      } else if (level !== 0) {
        byFrom.set(line.from, level);
      }
    }
  });
  if (!byFrom) return list;
  return [...(byFrom as Map<number, number>)].map(([from, level]) => ({ from, level })).sort((a, b) => a.from - b.from);
}

/**
 * `indentLevelsField`: the override list. Start it with `outlineState(list)`; read it whole with
 * `overridesOf`.
 */
export const indentLevelsField = StateField.define<LevelList>({
  create: () => LevelList.empty,
  update(list, tr) {
    const effects = tr.effects.filter((e) => e.is(setLineLevel) || e.is(replaceLevels));
    if (!tr.docChanged && effects.length === 0) return list;
    if (tr.docChanged) noteOrigin(tr.newDoc, tr.startState.doc, tr.changes);
    if (tr.docChanged && effects.length === 0) {
      // Typing inside lines: every override stays at its line start; only edited lines can turn into headings.
      // (Only when the structure was carried over too: then no line but the edited ones changed kind.)
      const touched = sameLineChanges(tr.startState.doc, tr.changes);
      const heading = touched ? structureOf(tr.newDoc).heading : null;
      if (touched && heading && touchedSince(tr.newDoc)) {
        let out = list;
        if (list.length) {
          const onHeading = new Set(touched.filter((n) => heading[n]).map((n) => tr.newDoc.line(n).from));
          const delta = tr.newDoc.length - tr.startState.doc.length;
          const firstLine = tr.startState.doc.line(touched[0]).from;
          if (touched.length === 1 && !(onHeading.has(firstLine) && list.at(firstLine) !== undefined)) {
            // One line typed in: its own start stays, every entry after it moves by the edit's length.
            out = list.shifted(list.indexFrom(firstLine + 1), delta);
          } else {
            // Entries before the first edited line stay; those after the last edit move by its length.
            let lastEdit = 0;
            tr.changes.iterChangedRanges((_fa, toA) => void (lastEdit = toA));
            const kept = list.indexFrom(firstLine);
            const whole = list.list;
            const mapped: LevelOverride[] = whole.slice(0, kept);
            let moved = false;
            for (let i = kept; i < whole.length; i++) {
              const o = whole[i];
              const from = o.from > lastEdit ? o.from + delta : tr.changes.mapPos(o.from, -1);
              if (onHeading.has(from)) continue;
              if (from !== o.from) moved = true;
              mapped.push(from === o.from ? o : { from, level: o.level });
            }
            if (moved || mapped.length !== list.length) out = LevelList.of(mapped);
          }
        }
        shiftedFrom.set(tr.newDoc, { list: out, doc: tr.startState.doc, prev: list });
        return out;
      }
    }
    let next = list.list as LevelOverride[];
    if (tr.docChanged) {
      if (list.length) next = mapList(next, tr);
      next = inherit(next, tr);
    }
    for (const e of effects) {
      if (e.is(setLineLevel)) {
        next = next.filter((o) => o.from !== e.value.from);
        if (e.value.level !== null) next.push({ from: e.value.from, level: clampLevel(e.value.level) });
      } else if (e.is(replaceLevels)) {
        next = e.value.map((o) => ({ ...o }));
      }
    }
    const normal = next === list.list && !tr.docChanged ? next : normaliseLevels(tr.newDoc, next);
    return sameList(normal, list.list) ? list : LevelList.of(normal);
  },
});

/** What undo must put back: the list before a level change, and the selection when asked. */
const levelHistory = invertedEffects.of((tr) => {
  const out: StateEffect<unknown>[] = [];
  const before = tr.startState.field(indentLevelsField);
  let store = tr.effects.some((e) => e.is(setLineLevel) || e.is(replaceLevels));
  if (!store && tr.docChanged && before.length) {
    const doc = tr.startState.doc;
    tr.changes.iterChanges((fromA, toA, _fb, _tb, inserted) => {
      if (store) return;
      if (inserted.lines > 1 || (toA > fromA && doc.sliceString(fromA, toA).includes("\n"))) store = true;
      else if (fromA - doc.lineAt(fromA).from <= 8) store = true;
    });
  }
  // The entries are never changed in place: the list is shared, not copied.
  if (store) out.push(replaceLevels.of(before.list));
  if (tr.effects.some((e) => e.is(keepSelectionOnUndo) || e.is(selectionToRestore))) {
    const { anchor, head } = tr.startState.selection.main;
    out.push(selectionToRestore.of({ anchor, head }));
  }
  return out;
});

/** After an undo or redo that carries a selection to restore, set it once the update is done. */
const selectionRestore = ViewPlugin.define((view) => {
  let alive = true;
  return {
    update(u) {
      for (const tr of u.transactions) {
        if (!tr.isUserEvent("undo") && !tr.isUserEvent("redo")) continue;
        for (const e of tr.effects) {
          if (!e.is(selectionToRestore)) continue;
          const { anchor, head } = e.value;
          queueMicrotask(() => {
            if (!alive) return;
            const len = view.state.doc.length;
            const sel = EditorSelection.single(Math.min(anchor, len), Math.min(head, len));
            if (view.state.selection.eq(EditorSelection.create([sel.main]))) return;
            view.dispatch({ selection: sel, scrollIntoView: true, annotations: Transaction.addToHistory.of(false) });
          });
        }
      }
    },
    destroy() {
      alive = false;
    },
  };
});

// ---- migration ---------------------------------------------------------------------

/**
 * `migrateIndentLevels`: a current-model override list for a text from a stored list and version.
 * Given the document itself (not its string), the text is not split into lines again.
 */
export function migrateIndentLevels(text: string | Text, stored: readonly unknown[] | null | undefined, version: unknown): LevelOverride[] {
  const entries = Array.isArray(stored) ? stored : [];
  if (version === 3 && entries.length === 0) return [];
  const state = EditorState.create({ doc: text });
  const doc = state.doc;
  const structure = structureOf(doc);
  const { heading } = structure;
  const valid = new Map<number, number>(); // line number → level, later wins
  const order: number[] = [];
  for (const e of entries) {
    if (!e || typeof e !== "object") continue;
    const { from, level } = e as { from?: unknown; level?: unknown };
    if (typeof from !== "number" || !Number.isInteger(from)) continue;
    if (typeof level !== "number" || !Number.isFinite(level)) continue;
    const n = lineStartingAt(doc, structure, from);
    if (!n || heading[n]) continue;
    if (!valid.has(n)) order.push(n);
    valid.set(n, clampLevel(Math.trunc(level)));
  }
  if (version === 3) {
    // The editor's list is kept by line start (a stored list normally is already).
    if (order.some((n, i) => i > 0 && n < order[i - 1])) order.sort((a, b) => a - b);
    return order.map((n) => ({ from: lineStartOf(doc, structure, n), level: valid.get(n) as number }));
  }
  const result: LevelOverride[] = [];
  if (version === 2) {
    const legacy = legacyLevels(state);
    for (let n = 1; n <= doc.lines; n++) {
      if (heading[n]) continue;
      const level = valid.has(n) ? (valid.get(n) as number) : legacy[n];
      if (level !== 0) result.push({ from: doc.line(n).from, level });
    }
    return result;
  }
  let running = 0;
  for (let n = 1; n <= doc.lines; n++) {
    if (heading[n]) {
      running = heading[n];
      continue;
    }
    if (valid.has(n)) running = valid.get(n) as number;
    if (running !== 0) result.push({ from: doc.line(n).from, level: running });
  }
  return result;
}

// ---- commands ----------------------------------------------------------------------

/** The lines from the selection start's line to its end's; a range ending at a line start leaves that line out. */
function selectedLines(state: EditorState): [number, number] {
  const r = state.selection.main;
  const first = state.doc.lineAt(r.from).number;
  let last = state.doc.lineAt(r.to).number;
  if (!r.empty && last > first && state.doc.line(last).from === r.to) last--;
  return [first, last];
}

/** A level change written as an override, or null where it equals the line's base level. */
function levelEffect(state: EditorState, from: number, level: number): StateEffect<unknown> {
  const line = state.doc.lineAt(from);
  const base = structureOf(state.doc).heading[line.number];
  return setLineLevel.of({ from, level: level === base ? null : level });
}

const BLOCKQUOTE = /^( {0,3})>[ \t]?/;

/** `changeLevel`: Tab (+1) and Shift-Tab (−1). */
export function changeLevel(delta: 1 | -1): StateCommand {
  return ({ state, dispatch }) => {
    if (state.selection.ranges.length > 1) return false;
    const doc = state.doc;
    const eff = effectiveLevels(state).levels;
    const { heading } = structureOf(doc);
    const sel = state.selection.main;
    const changes: ChangeSpec[] = [];
    const levelChanges: { from: number; level: number }[] = [];

    const pill = sel.empty ? pillAtLine(state, doc.lineAt(sel.head).number) : null;
    if (pill && pill.headerLine === doc.lineAt(sel.head).number) {
      const level = clampLevel(eff[pill.headerLine] + delta);
      const effects: StateEffect<unknown>[] = [];
      for (let n = pill.headerLine; n <= pill.lastLine; n++) {
        if (eff[n] !== level) effects.push(levelEffect(state, doc.line(n).from, level));
      }
      if (effects.length) dispatch(state.update({ effects, userEvent: "input.indent", scrollIntoView: true, annotations: isolateHistory.of("full") }));
      return true;
    }

    const [first, last] = selectedLines(state);
    let rangeHasHeading = false;
    for (let n = first; n <= last; n++) if (heading[n]) rangeHasHeading = true;
    const single = first === last;

    const indentText = (line: { from: number; text: string }, code: boolean) => {
      if (delta > 0) changes.push({ from: line.from, insert: "  " });
      else {
        const w = outdentWidth(leadingWhitespace(line.text));
        if (w > 0) changes.push({ from: line.from + leadingWhitespace(line.text).length - w, to: line.from + leadingWhitespace(line.text).length });
      }
      void code;
    };

    for (let n = first; n <= last; n++) {
      const line = doc.line(n);
      const changeOwnLevel = () => {
        const level = clampLevel(eff[n] + delta);
        if (level !== eff[n]) levelChanges.push({ from: line.from, level });
      };
      if (rangeHasHeading && !heading[n]) {
        changeOwnLevel();
        continue;
      }
      const item = heading[n] ? null : listItemAt(state, line);
      if (item) {
        if (delta > 0) changes.push({ from: line.from, insert: "  " });
        else if (item.indent === "") {
          if (eff[n] > 0) levelChanges.push({ from: line.from, level: eff[n] - 1 });
        } else {
          const w = outdentWidth(item.indent);
          changes.push({ from: line.from + item.indent.length - w, to: line.from + item.indent.length });
        }
        continue;
      }
      if (!heading[n] && isCodeLine(state, n)) {
        if (single) return false;
        indentText(line, true);
        continue;
      }
      const quote = heading[n] ? null : BLOCKQUOTE.exec(line.text);
      if (quote) {
        if (delta > 0) changes.push({ from: line.from + quote[1].length, insert: "> " });
        else changes.push({ from: line.from + quote[1].length, to: line.from + quote[0].length });
        continue;
      }
      // Leading blanks come before the heading rule: "  # H" is indented, not deepened.
      if (/^[ \t]/.test(line.text)) {
        if (single) return false;
        indentText(line, false);
        continue;
      }
      if (heading[n]) {
        const runEnd = line.from + line.text.indexOf("#") + heading[n];
        if (delta > 0 && heading[n] < MAX_LEVEL) changes.push({ from: runEnd, insert: "#" });
        else if (delta < 0 && heading[n] > 1) changes.push({ from: runEnd - 1, to: runEnd });
        continue;
      }
      changeOwnLevel();
    }

    if (changes.length === 0 && levelChanges.length === 0) return true;
    const changeSet = state.changes(changes);
    const newDoc = changeSet.apply(doc);
    const newHeading = structureOf(newDoc).heading;
    const effects = levelChanges.map(({ from, level }) => {
      const mapped = changeSet.mapPos(from, 1);
      const line = newDoc.lineAt(mapped);
      return setLineLevel.of({ from: line.from, level: level === newHeading[line.number] ? null : level });
    });
    dispatch(
      state.update({
        changes: changeSet,
        effects,
        userEvent: "input.indent",
        scrollIntoView: true,
        annotations: isolateHistory.of("full"),
      }),
    );
    return true;
  };
}

/** Typing "#": raises a heading, or turns a line into one, at the next level. Null: type normally. */
export function hashInput(state: EditorState, from: number, to: number, text: string): import("@codemirror/state").TransactionSpec | null {
  if (text !== "#" || from !== to || state.selection.ranges.length > 1) return null;
  const line = state.doc.lineAt(from);
  if (pillAtLine(state, line.number) || isCodeLine(state, line.number) || inParsedCode(state, from)) return null;
  const { heading } = structureOf(state.doc);
  const h = heading[line.number];
  const col = from - line.from;
  let replaceTo: number;
  let current: number;
  if (h) {
    const runStart = line.text.indexOf("#");
    if (col !== runStart && col !== runStart + h) return null;
    current = h;
    replaceTo = line.from + runStart + h;
  } else {
    if (!/^[ \t]*$/.test(line.text.slice(0, col))) return null;
    current = effectiveLevels(state).levels[line.number];
    replaceTo = from;
  }
  if (h === MAX_LEVEL) return { userEvent: "input.type" };
  const level = Math.max(1, Math.min(MAX_LEVEL, current + 1));
  const insert = "#".repeat(level);
  return {
    changes: { from: line.from, to: replaceTo, insert },
    selection: { anchor: line.from + insert.length },
    userEvent: "input.type",
    scrollIntoView: true,
    annotations: isolateHistory.of("full"),
  };
}

const hashHandler = EditorView.inputHandler.of((view, from, to, text) => {
  if (view.composing) return false;
  const txSpec = hashInput(view.state, from, to, text);
  if (!txSpec) return false;
  if (txSpec.changes) view.dispatch(txSpec);
  return true;
});

export type MoveMode = "moveUp" | "moveDown" | "copyUp" | "copyDown";

/** End of the note body: the attachments section's start, else the document end. */
export function bodyEnd(state: EditorState): number {
  const doc = state.doc;
  // The section marker only ever stands near the end; look at the tail before parsing.
  if (doc.length > 0 && !doc.sliceString(Math.max(0, doc.length - 200_000)).includes("<!-- tarvo-kelmot:adjuntos -->")) {
    return doc.length;
  }
  const section = parseAttachmentsSection(doc.toString());
  return section ? section.from : doc.length;
}

/** `moveLines`: Alt-Arrow moves the lines with their levels; Shift-Alt-Arrow copies them. */
export function moveLines(mode: MoveMode): StateCommand {
  return ({ state, dispatch }) => {
    if (state.selection.ranges.length > 1) return true;
    const doc = state.doc;
    const sel = state.selection.main;
    const [first, lastSelected] = selectedLines(state);
    let last = lastSelected;
    if (sel.empty) {
      const pill = pillAtLine(state, first);
      if (pill && pill.headerLine === first) last = pill.lastLine;
    }
    const blockFrom = doc.line(first).from;
    const blockTo = doc.line(last).to;
    if (mode === "moveUp" && first === 1) return true;
    if (mode === "moveDown" && (last >= doc.lines || blockTo >= bodyEnd(state))) return true;
    const eff = effectiveLevels(state).levels;
    const order: number[] = [];
    for (let n = 1; n <= doc.lines; n++) order.push(n);
    const block = order.slice(first - 1, last);
    let changes: ChangeSpec;
    let shift = 0;
    let newOrder: number[];
    const blockText = doc.sliceString(blockFrom, blockTo);
    if (mode === "moveUp") {
      const above = doc.line(first - 1);
      changes = { from: above.from, to: blockTo, insert: blockText + "\n" + above.text };
      shift = -(above.length + 1);
      newOrder = [...order.slice(0, first - 2), ...block, first - 1, ...order.slice(last)];
    } else if (mode === "moveDown") {
      const below = doc.line(last + 1);
      changes = { from: blockFrom, to: below.to, insert: below.text + "\n" + blockText };
      shift = below.length + 1;
      newOrder = [...order.slice(0, first - 1), last + 1, ...block, ...order.slice(last + 1)];
    } else if (mode === "copyUp") {
      changes = { from: blockFrom, insert: blockText + "\n" };
      newOrder = [...order.slice(0, first - 1), ...block, ...block, ...order.slice(last)];
    } else {
      changes = { from: blockTo, insert: "\n" + blockText };
      shift = blockTo - blockFrom + 1;
      newOrder = [...order.slice(0, last), ...block, ...order.slice(last)];
    }
    const changeSet = state.changes(changes);
    const newDoc = changeSet.apply(doc);
    const newHeading = structureOf(newDoc).heading;
    const list: LevelOverride[] = [];
    for (let i = 0; i < newOrder.length; i++) {
      const n = i + 1;
      if (newHeading[n]) continue;
      const carried = eff[newOrder[i]];
      if (carried !== 0) list.push({ from: newDoc.line(n).from, level: carried });
    }
    const len = newDoc.length;
    const clamp = (p: number) => Math.max(0, Math.min(len, p));
    dispatch(
      state.update({
        changes: changeSet,
        selection: EditorSelection.single(clamp(sel.anchor + shift), clamp(sel.head + shift)),
        effects: [replaceLevels.of(list), keepSelectionOnUndo.of(null)],
        userEvent: mode.startsWith("move") ? "move.line" : "input.copyline",
        scrollIntoView: true,
        annotations: isolateHistory.of("full"),
      }),
    );
    return true;
  };
}

// ---- clipboard ---------------------------------------------------------------------

/** The indent payload of a copy: only for whole lines, else null (a plain copy). */
export function copyPayload(state: EditorState): { text: string; levels: number[] } | null {
  if (state.selection.ranges.length !== 1) return null;
  const r = state.selection.main;
  if (r.empty) return null;
  const doc = state.doc;
  const first = doc.lineAt(r.from);
  if (first.from !== r.from) return null;
  let last = doc.lineAt(r.to);
  if (last.from === r.to && last.number > first.number) last = doc.line(last.number - 1);
  else if (r.to !== last.to) return null;
  const eff = effectiveLevels(state).levels;
  const levels: number[] = [];
  for (let n = first.number; n <= last.number; n++) levels.push(eff[n]);
  return { text: doc.sliceString(r.from, r.to), levels };
}

/** A paste that carries levels, or null when the payload does not apply. */
export function pasteWithLevels(state: EditorState, plain: string, payload: string | null | undefined): import("@codemirror/state").TransactionSpec | null {
  if (!payload || state.selection.ranges.length !== 1) return null;
  let data: unknown;
  try {
    data = JSON.parse(payload);
  } catch {
    return null;
  }
  if (!data || typeof data !== "object") return null;
  const { text, levels } = data as { text?: unknown; levels?: unknown };
  if (typeof text !== "string" || text !== plain) return null;
  if (!Array.isArray(levels) || !levels.every((l) => Number.isInteger(l) && l >= 0 && l <= MAX_LEVEL)) return null;
  const r = state.selection.main;
  if (state.doc.lineAt(r.from).from !== r.from) return null;
  const changeSet = state.changes({ from: r.from, to: r.to, insert: text });
  const newDoc = changeSet.apply(state.doc);
  const heading = structureOf(newDoc).heading;
  const firstLine = newDoc.lineAt(r.from).number;
  const lineCount = text.split("\n").length;
  const effects: StateEffect<unknown>[] = [];
  for (let i = 0; i < (levels as number[]).length && i < lineCount && firstLine + i <= newDoc.lines; i++) {
    const n = firstLine + i;
    if (heading[n]) continue;
    const level = (levels as number[])[i];
    effects.push(setLineLevel.of({ from: newDoc.line(n).from, level: level === 0 ? null : level }));
  }
  return {
    changes: changeSet,
    effects,
    selection: { anchor: r.from + text.length },
    userEvent: "input.paste",
    scrollIntoView: true,
    annotations: isolateHistory.of("full"),
  };
}

/** Paste handlers that run before the indent payload (images, pills); true when one took it. */
export type PasteHook = (event: ClipboardEvent, view: EditorView) => boolean;

export function clipboardHandlers(before: readonly PasteHook[] = []) {
  return EditorView.domEventHandlers({
    copy(event, view) {
      const p = copyPayload(view.state);
      if (!p || !event.clipboardData) return false;
      event.clipboardData.setData("text/plain", p.text);
      event.clipboardData.setData(INDENT_MIME, JSON.stringify(p));
      event.preventDefault();
      return true;
    },
    cut(event, view) {
      const p = copyPayload(view.state);
      if (!p || !event.clipboardData) return false;
      event.clipboardData.setData("text/plain", p.text);
      event.clipboardData.setData(INDENT_MIME, JSON.stringify(p));
      event.preventDefault();
      const r = view.state.selection.main;
      view.dispatch({ changes: { from: r.from, to: r.to }, selection: { anchor: r.from }, userEvent: "delete.cut", scrollIntoView: true });
      return true;
    },
    paste(event, view) {
      for (const hook of before) if (hook(event, view)) return true;
      const data = event.clipboardData;
      if (!data) return false;
      const plain = data.getData("text/plain").replace(/\r\n?/g, "\n");
      const payload = data.getData(INDENT_MIME) || data.getData("web " + INDENT_MIME);
      const txSpec = pasteWithLevels(view.state, plain, payload);
      if (!txSpec) return false;
      event.preventDefault();
      view.dispatch(txSpec);
      return true;
    },
  });
}

// ---- folding -----------------------------------------------------------------------

/** Lines below a heading read one by one before the fold reads the whole note's levels. */
const LONG_SECTION = 256;

/** `headingFoldRange`: a heading folds the lines below it down to the next at a lower level. */
export function headingFoldRange(state: EditorState, lineStart: number): { from: number; to: number } | null {
  const doc = state.doc;
  const line = doc.lineAt(lineStart);
  const { heading } = structureOf(doc);
  const h = heading[line.number];
  // A heading line that the parser reads as code (after an unclosed fence in a pill body, say) folds nothing.
  if (!h || inParsedCode(state, line.from, false)) return null;
  let levelOf = levelReader(state);
  let last = line.number;
  for (let n = line.number + 1; n <= doc.lines; n++) {
    if (heading[n] && heading[n] <= h) break;
    // A long section reads the levels of the whole note (worked out once per document, and
    // carried over from one keystroke to the next).
    if (n === line.number + LONG_SECTION) {
      const { levels } = effectiveLevels(state);
      levelOf = (k) => levels[k];
    }
    if (levelOf(n) < h) break;
    last = n;
  }
  if (last === line.number) return null;
  return { from: line.to, to: doc.line(last).to };
}

// ---- text start --------------------------------------------------------------------

/** Where a line's visible text starts: after pill and list markers, after leading blanks; code at the start. */
export function textStart(state: EditorState, lineNumber: number): number {
  const line = state.doc.line(lineNumber);
  const s = structureOf(state.doc);
  const pill = pillAtLine(state, lineNumber);
  if (pill) {
    if (pill.headerLine === lineNumber) return pill.titleFrom;
    const item = listItemAt(state, line);
    return item ? item.to : line.from + pill.bodyPrefix.length;
  }
  if (s.kind[lineNumber] !== LINE_PLAIN) return line.from;
  const item = listItemAt(state, line);
  if (item) return item.to;
  const lead = leadingWhitespace(line.text);
  if (lead && isCodeLine(state, lineNumber)) return line.from;
  return line.from + lead.length;
}

export { columnWidth, headingLevelOf };

/** The model's state pieces: the field (started with `initial`), the undo hook and the selection restore. */
export function outlineState(initial: readonly LevelOverride[]) {
  return [indentLevelsField.init(() => LevelList.of(initial)), levelHistory, selectionRestore];
}

export const outlineInput = hashHandler;
