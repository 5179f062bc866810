// Enter, Backspace, Delete (and Ctrl-d) and a few typed characters that follow the
// note's structure: pills, tasks, lists, headings and outline levels.
import { insertBracket } from "@codemirror/autocomplete";
import { isolateHistory } from "@codemirror/commands";
import { foldedRanges, unfoldEffect } from "@codemirror/language";
import {
  Annotation,
  StateField,
  type ChangeSpec,
  type EditorState,
  type StateCommand,
  type StateEffect,
  type TransactionSpec,
} from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import type { PillBlock } from "../format";
import { leadingWhitespace, listItemAt, listItemText, outdentWidth, renumberChanges, taskItemAt, type TaskItem } from "./items";
import { keepSelectionOnUndo, levelReader, overridesOf, replaceLevels, setLineLevel, type LevelOverride } from "./outline";
import { isCodeLine, isFenceLine, pillAtLine, structureOf } from "./structure";

/** Transactions made only for layout (measuring); the join record survives them. */
export const layoutOnly = Annotation.define<boolean>();

export interface JoinRecord {
  from: number;
  to: number;
  removed: string;
  joinedLength: number;
  originalIndent: readonly LevelOverride[];
}

const setJoin = (() => {
  // An annotation, not an effect: the record needs no mapping and must not reach the history.
  return Annotation.define<JoinRecord>();
})();

export const joinRecord = StateField.define<JoinRecord | null>({
  create: () => null,
  update(value, tr) {
    const set = tr.annotation(setJoin);
    if (set) return set;
    // Any other transaction ends it, the empty one sent when the tab is left included.
    return tr.annotation(layoutOnly) ? value : null;
  },
});

const setCleared = Annotation.define<number>();

/** `clearedItemLine`: the pill body line whose list marker the last Enter removed. */
export const clearedItemLine = StateField.define<number | null>({
  create: () => null,
  update(value, tr) {
    const set = tr.annotation(setCleared);
    if (set !== undefined) return set;
    return tr.docChanged || tr.selection ? null : value;
  },
});

const full = isolateHistory.of("full");

function single(state: EditorState): boolean {
  return state.selection.ranges.length === 1;
}

/** A pill is collapsed when a fold covers its header's end to its last line's end. */
export function isPillCollapsed(state: EditorState, pill: PillBlock): boolean {
  const from = state.doc.line(pill.headerLine).to;
  const to = state.doc.line(pill.lastLine).to;
  let hit = false;
  foldedRanges(state).between(from, from, (f, t) => {
    if (f === from && t === to) hit = true;
  });
  return hit;
}

// ---- shared pieces -----------------------------------------------------------------

/** `unwrapPill`: the pill becomes a task (its title) and ordinary lines at its indentation. */
export function unwrapPill(state: EditorState, pill: PillBlock, cursor?: number): TransactionSpec {
  const doc = state.doc;
  const header = doc.line(pill.headerLine);
  const lines: string[] = [];
  const titled = pill.title.trim() !== "";
  let firstPrefix = pill.indent.length;
  if (titled) {
    const marker = `${pill.indent}- [${pill.checked ? "x" : " "}] `;
    lines.push(marker + pill.title);
    firstPrefix = marker.length;
  }
  for (let n = pill.headerLine + 1; n <= pill.lastLine; n++) {
    lines.push(pill.indent + doc.line(n).text.slice(pill.bodyPrefix.length));
  }
  if (lines.length === 0) lines.push(pill.indent);
  const to = doc.line(pill.lastLine).to;
  const insert = lines.join("\n");
  return {
    changes: { from: header.from, to, insert },
    selection: { anchor: cursor ?? header.from + firstPrefix },
    userEvent: "delete.backward",
    scrollIntoView: true,
    annotations: full,
  };
}

/** `joinTaskLine`: a task line (not the first) joins the line above. */
export function joinTaskLine(state: EditorState, lineNumber: number, task: TaskItem, userEvent: string): TransactionSpec {
  const doc = state.doc;
  const line = doc.line(lineNumber);
  const above = doc.line(lineNumber - 1);
  const rest = doc.sliceString(task.to, line.to);
  const space = above.text !== "" && rest !== "" && !/[ \t]$/.test(above.text) ? " " : "";
  const removed = doc.sliceString(above.to, task.to);
  const record: JoinRecord = {
    from: above.to,
    to: above.to + space.length,
    removed,
    joinedLength: doc.length - removed.length + space.length,
    originalIndent: overridesOf(state),
  };
  return {
    changes: { from: above.to, to: task.to, insert: space },
    selection: { anchor: above.to + space.length },
    effects: keepSelectionOnUndo.of(null),
    annotations: [setJoin.of(record), full],
    userEvent,
    scrollIntoView: true,
  };
}

function run(dispatch: (tr: ReturnType<EditorState["update"]>) => void, state: EditorState, txSpec: TransactionSpec): true {
  dispatch(state.update(txSpec));
  return true;
}

// ---- Enter -------------------------------------------------------------------------

/** `structuralEnter` without the completion and slash steps, which need the view. */
export const structuralEnterCommand: StateCommand = ({ state, dispatch }) => {
  if (!single(state)) return false;
  const doc = state.doc;
  const sel = state.selection.main;

  const join = state.field(joinRecord, false);
  if (join && sel.empty && sel.head === join.to && doc.length === join.joinedLength) {
    return run(dispatch, state, {
      changes: { from: join.from, to: join.to, insert: join.removed },
      selection: { anchor: join.from + join.removed.length },
      effects: [replaceLevels.of(join.originalIndent.map((o) => ({ ...o }))), keepSelectionOnUndo.of(null)],
      userEvent: "input",
      scrollIntoView: true,
      annotations: full,
    });
  }

  const line = doc.lineAt(sel.from);
  const sameLine = doc.lineAt(sel.to).number === line.number;
  const pill = sameLine ? pillAtLine(state, line.number) : null;
  if (pill) {
    const r = pillEnter(state, pill, dispatch);
    if (r !== null) return r;
  }
  if (!sameLine) return false;

  const { heading } = structureOf(doc);
  const h = heading[line.number];
  if (h && !pill && !isCodeLine(state, line.number)) {
    let level = h;
    if (line.number > 1 && heading[line.number - 1]) level = Math.min(5, Math.max(h, heading[line.number - 1] + 1));
    const runEnd = line.from + line.text.indexOf("#") + h;
    const changes: ChangeSpec[] = [];
    if (level > h && sel.from >= runEnd) changes.push({ from: runEnd, insert: "#".repeat(level - h) });
    changes.push({ from: sel.from, to: sel.to, insert: "\n" });
    const cs = state.changes(changes);
    return run(dispatch, state, { changes: cs, selection: { anchor: cs.mapPos(sel.to, 1) }, userEvent: "input", scrollIntoView: true, annotations: full });
  }

  const item = pill ? null : listItemAt(state, line);
  if (item && sel.from >= item.to) {
    if (sel.empty && line.text.slice(item.to - line.from).trim() === "") {
      const changes: ChangeSpec[] = [{ from: item.from, to: line.to }];
      if (item.kind === "ordered") changes.push(...renumberChanges(state, line.number, item.indent, item.delimiter!, item.number!));
      return run(dispatch, state, { changes, selection: { anchor: item.from }, userEvent: "input", scrollIntoView: true, annotations: full });
    }
    const changes: ChangeSpec[] = [{ from: sel.from, to: sel.to, insert: "\n" + item.next }];
    if (item.kind === "ordered") changes.push(...renumberChanges(state, line.number, item.indent, item.delimiter!, item.number! + 2));
    const cs = state.changes(changes);
    return run(dispatch, state, { changes: cs, selection: { anchor: cs.mapPos(sel.to, 1) }, userEvent: "input", scrollIntoView: true, annotations: full });
  }

  const lead = leadingWhitespace(line.text);
  if (!item && !pill && lead && !isFenceLine(state, line.number) && sel.from >= line.from + lead.length) {
    const cs = state.changes({ from: sel.from, to: sel.to, insert: "\n" + lead });
    return run(dispatch, state, { changes: cs, selection: { anchor: cs.mapPos(sel.to, 1) }, userEvent: "input", scrollIntoView: true, annotations: full });
  }
  return false;
};

/** Enter inside a pill; null when the pill rules do not apply (the next step goes on). */
function pillEnter(state: EditorState, pill: PillBlock, dispatch: (tr: ReturnType<EditorState["update"]>) => void): boolean | null {
  const doc = state.doc;
  const sel = state.selection.main;
  const line = doc.lineAt(sel.from);
  const unfold: StateEffect<unknown>[] = [];
  if (isPillCollapsed(state, pill)) {
    unfold.push(unfoldEffect.of({ from: doc.line(pill.headerLine).to, to: doc.line(pill.lastLine).to }));
  }
  const go = (txSpec: TransactionSpec, cleared?: number) =>
    run(dispatch, state, {
      ...txSpec,
      effects: unfold,
      userEvent: "input",
      scrollIntoView: true,
      annotations: cleared === undefined ? full : [full, setCleared.of(cleared)],
    });
  if (line.number === pill.headerLine) {
    if (sel.from < pill.titleFrom) return false;
    const cs = state.changes({ from: sel.from, to: sel.to, insert: "\n" + pill.bodyPrefix });
    return go({ changes: cs, selection: { anchor: cs.mapPos(sel.to, 1) } });
  }
  const prefixEnd = line.from + pill.bodyPrefix.length;
  if (sel.from < prefixEnd || sel.to > line.to) return false;
  const rest = line.text.slice(pill.bodyPrefix.length);
  const item = listItemText(rest, prefixEnd);
  if (sel.empty && sel.head === line.to) {
    if (item && line.text.slice(item.to - line.from).trim() === "") {
      const changes: ChangeSpec[] = [{ from: prefixEnd, to: line.to }];
      if (item.kind === "ordered") changes.push(...renumberChanges(state, line.number, line.text.slice(0, item.from - line.from), item.delimiter!, item.number!, pill.lastLine));
      return go({ changes, selection: { anchor: prefixEnd } }, line.from);
    }
    if (line.number === pill.lastLine && line.text === pill.bodyPrefix && state.field(clearedItemLine, false) === line.from) {
      return go({ changes: { from: line.from, to: line.to, insert: pill.indent }, selection: { anchor: line.from + pill.indent.length } });
    }
  }
  const after = item && sel.from >= item.to;
  const marker = item && after ? line.text.slice(0, item.from - line.from) + item.next.slice(item.indent.length) : pill.bodyPrefix;
  const changes: ChangeSpec[] = [{ from: sel.from, to: sel.to, insert: "\n" + marker }];
  if (item && after && item.kind === "ordered") {
    changes.push(...renumberChanges(state, line.number, line.text.slice(0, item.from - line.from), item.delimiter!, item.number! + 2, pill.lastLine));
  }
  const cs = state.changes(changes);
  return go({ changes: cs, selection: { anchor: cs.mapPos(sel.to, 1) } });
}


// ---- Backspace ---------------------------------------------------------------------

export const structuralBackspace: StateCommand = ({ state, dispatch }) => {
  if (!single(state) || !state.selection.main.empty) return false;
  const doc = state.doc;
  const pos = state.selection.main.head;
  const line = doc.lineAt(pos);
  const pill = pillAtLine(state, line.number);
  if (pill) {
    if (line.number === pill.headerLine) {
      if (pos === line.from || pos === pill.markerFrom || pos === pill.titleFrom) return run(dispatch, state, unwrapPill(state, pill));
    } else {
      const prefixEnd = line.from + pill.bodyPrefix.length;
      if (pos === line.from || pos === prefixEnd) {
        if (line.text.slice(pill.bodyPrefix.length).trim() === "" && line.number > 1) {
          const above = doc.line(line.number - 1);
          return run(dispatch, state, { changes: { from: above.to, to: line.to }, selection: { anchor: above.to }, userEvent: "delete.backward", scrollIntoView: true, annotations: full });
        }
        const at = line.from + pill.indent.length;
        const cursor = pos === line.from ? line.from : at;
        return run(dispatch, state, { changes: { from: at, to: at + 2 }, selection: { anchor: cursor }, userEvent: "delete.backward", scrollIntoView: true, annotations: full });
      }
    }
  }

  const item = listItemAt(state, line);
  if (item && (pos === item.from || pos === item.to)) {
    if (pill && item.indent === pill.bodyPrefix) {
      return run(dispatch, state, { changes: { from: item.from, to: item.to }, selection: { anchor: item.from }, userEvent: "delete.backward", scrollIntoView: true, annotations: full });
    }
    const w = outdentWidth(item.indent);
    if (w > 0) {
      return run(dispatch, state, { changes: { from: item.from - w, to: item.from }, selection: { anchor: pos - w }, userEvent: "delete.backward", scrollIntoView: true });
    }
    if (pos === item.to && item.to !== item.from) {
      return run(dispatch, state, { changes: { from: item.from, to: item.to }, selection: { anchor: item.from }, userEvent: "delete.backward", scrollIntoView: true });
    }
    const level = levelReader(state)(line.number);
    if (level > 0) {
      return run(dispatch, state, { effects: setLineLevel.of({ from: line.from, level: level - 1 }), userEvent: "delete.backward", scrollIntoView: true, annotations: full });
    }
    if (item.kind === "task" && line.number > 1) {
      const task = taskItemAt(state, line);
      if (task) return run(dispatch, state, joinTaskLine(state, line.number, task, "delete.backward"));
    }
    return false;
  }

  const lead = leadingWhitespace(line.text);
  const code = isCodeLine(state, line.number);
  if (lead && pos === line.from + lead.length && !code) {
    const w = lead.endsWith("\t") ? 1 : Math.min(2, lead.length);
    return run(dispatch, state, { changes: { from: pos - w, to: pos }, selection: { anchor: pos - w }, userEvent: "delete.backward", scrollIntoView: true });
  }
  if (code) return false;

  const { heading } = structureOf(doc);
  const h = heading[line.number];
  if (h && !pill) {
    const m = /^( {0,3})(#+)( ?)/.exec(line.text)!;
    const afterRun = line.from + m[0].length;
    if (pos === line.from || pos === afterRun) {
      const runFrom = line.from + m[1].length;
      let txSpec: TransactionSpec;
      if (h === 1) {
        const removed = 1 + m[3].length;
        txSpec = {
          changes: { from: runFrom, to: runFrom + removed },
          selection: { anchor: pos === line.from ? line.from : pos - removed },
          effects: setLineLevel.of({ from: line.from, level: 0 }),
        };
      } else {
        const last = runFrom + h - 1;
        txSpec = { changes: { from: last, to: last + 1 }, selection: { anchor: pos === line.from ? line.from : pos - 1 } };
      }
      return run(dispatch, state, { ...txSpec, userEvent: "delete.backward", scrollIntoView: true });
    }
  }
  if (pos !== line.from) return false;
  const level = levelReader(state)(line.number);
  if (!h && level > 0) {
    return run(dispatch, state, { effects: setLineLevel.of({ from: line.from, level: level - 1 }), userEvent: "delete.backward", scrollIntoView: true, annotations: full });
  }
  return false;
};

// ---- Delete ------------------------------------------------------------------------

export const structuralDelete: StateCommand = ({ state, dispatch }) => {
  if (!single(state) || !state.selection.main.empty) return false;
  const doc = state.doc;
  const pos = state.selection.main.head;
  const line = doc.lineAt(pos);
  const pill = pillAtLine(state, line.number);
  if (pill && line.number === pill.headerLine && (pos === line.from || pos === pill.markerFrom)) {
    return run(dispatch, state, unwrapPill(state, pill));
  }
  if (pill && line.number !== pill.headerLine && pos === line.from) {
    const at = line.from + pill.indent.length;
    return run(dispatch, state, { changes: { from: at, to: at + 2 }, selection: { anchor: pos }, userEvent: "delete.forward", scrollIntoView: true, annotations: full });
  }
  if (pos !== line.to || line.number === doc.lines) return false;
  if (pill && line.number === pill.headerLine && isPillCollapsed(state, pill)) return true;
  const next = doc.line(line.number + 1);
  const nextPill = pillAtLine(state, next.number);
  if (nextPill && nextPill.headerLine === next.number) {
    if (pill) return true;
    if (line.text.trim() !== "") return run(dispatch, state, unwrapPill(state, nextPill, pos));
    return run(dispatch, state, { changes: { from: line.from, to: next.from }, selection: { anchor: line.from }, userEvent: "delete.forward", scrollIntoView: true, annotations: full });
  }
  const nextTask = taskItemAt(state, next);
  if (!nextTask && pill && nextPill === pill) {
    return run(dispatch, state, { changes: { from: line.to, to: next.from + pill.bodyPrefix.length }, selection: { anchor: pos }, userEvent: "delete.forward", scrollIntoView: true, annotations: full });
  }
  if (nextTask) return run(dispatch, state, joinTaskLine(state, next.number, nextTask, "delete.forward"));
  return false;
};

// ---- typed text --------------------------------------------------------------------

/** `prefixRedirect`: text typed before a hidden prefix lands where it can be seen. */
export function prefixRedirect(state: EditorState, from: number, to: number, text: string): TransactionSpec | null {
  if (from !== to || text.includes("\n") || !single(state) || !state.selection.main.empty) return null;
  const line = state.doc.lineAt(from);
  const pill = pillAtLine(state, line.number);
  let limit = -1;
  let target = -1;
  if (pill && pill.headerLine === line.number) {
    limit = pill.markerFrom;
    target = pill.titleFrom;
  } else {
    const task = taskItemAt(state, line);
    if (task) {
      limit = task.from;
      target = task.to;
    } else if (pill) {
      limit = line.from + pill.bodyPrefix.length - 1;
      target = line.from + pill.bodyPrefix.length;
    }
  }
  if (target < 0 || from > limit) return null;
  return { changes: { from: target, insert: text }, selection: { anchor: target + text.length }, userEvent: "input.type", scrollIntoView: true };
}

/** Whether the "]" at `pos` is one the automatic bracket closing put there (and still tracks). */
function closedByBrackets(state: EditorState, pos: number): boolean {
  if (state.sliceDoc(pos, pos + 1) !== "]" || state.selection.main.from !== pos) return false;
  try {
    // The closing would step over its own bracket: that is the one it inserted.
    return insertBracket(state, "]") !== null;
  } catch {
    return false; // no bracket closing in this state
  }
}

/** `taskShortcut`: "[" then "]" at the start of a line makes a task marker. */
export function taskShortcut(state: EditorState, from: number, to: number, text: string): TransactionSpec | null {
  if (text !== "]" || !single(state)) return null;
  const line = state.doc.lineAt(from);
  const before = line.text.slice(0, from - line.from);
  if (!/^[ \t]*\[$/.test(before) || isFenceLine(state, line.number)) return null;
  const lead = before.slice(0, -1);
  const end = closedByBrackets(state, to) ? to + 1 : to;
  const insert = lead + "- [ ] ";
  return { changes: { from: line.from, to: end, insert }, selection: { anchor: line.from + insert.length }, userEvent: "input" };
}

/** `pillPaste`: pasted lines inside a pill stay in its body; null when it does not apply. */
export function pillPaste(state: EditorState, plain: string): TransactionSpec | null {
  if (!single(state)) return null;
  const doc = state.doc;
  let { from, to } = state.selection.main;
  const a = doc.lineAt(from);
  let b = doc.lineAt(to);
  if (to === b.from && b.number > a.number) b = doc.line(b.number - 1);
  const pill = pillAtLine(state, a.number);
  if (!pill || pillAtLine(state, b.number) !== pill) return null;
  if (a.number === pill.headerLine && from < pill.titleFrom) {
    if (from !== to) return null;
    from = to = pill.titleFrom;
  } else if (a.number !== pill.headerLine && from < a.from + pill.bodyPrefix.length) return null;
  const text = plain.replace(/\r\n?/g, "\n").split("\n").join("\n" + pill.bodyPrefix);
  return { changes: { from, to, insert: text }, selection: { anchor: from + text.length }, userEvent: "input.paste", scrollIntoView: true, annotations: full };
}

export const structuralInput = [
  EditorView.inputHandler.of((view, from, to, text) => {
    if (view.composing) return false;
    const txSpec = prefixRedirect(view.state, from, to, text);
    if (!txSpec) return false;
    view.dispatch(txSpec);
    return true;
  }),
];

export const taskShortcutInput = EditorView.inputHandler.of((view, from, to, text) => {
  if (view.composing) return false;
  const txSpec = taskShortcut(view.state, from, to, text);
  if (!txSpec) return false;
  view.dispatch(txSpec);
  return true;
});

export const pillPasteHook = (event: ClipboardEvent, view: EditorView): boolean => {
  const plain = event.clipboardData?.getData("text/plain");
  if (!plain) return false;
  const txSpec = pillPaste(view.state, plain);
  if (!txSpec) return false;
  event.preventDefault();
  view.dispatch(txSpec);
  return true;
};

export const structuralState = [joinRecord, clearedItemLine];
