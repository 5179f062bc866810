// What the editor does for the toolbar, menu and dictation inserts: pure functions of
// the state that give the transaction.
import { isolateHistory } from "@codemirror/commands";
import type { EditorState, TransactionSpec } from "@codemirror/state";
import { NEW_PILL_HEADER } from "../format";
import { leadingWhitespace, listItemAt, taskItemAt } from "./items";
import { pillAtLine, structureOf } from "./structure";

/** "editor-insert": dictated text at the selection, inside a pill every new line in its body. */
export function insertText(state: EditorState, raw: string): TransactionSpec {
  let text = raw.replace(/\r\n?/g, "\n");
  const sel = state.selection.main;
  const before = sel.from > 0 ? state.sliceDoc(sel.from - 1, sel.from) : "";
  if (before !== "" && !/\s/.test(before)) text = " " + text;
  const line = state.doc.lineAt(sel.from);
  const pill = pillAtLine(state, line.number);
  if (pill && (line.number !== pill.headerLine || sel.from >= pill.titleFrom)) text = text.split("\n").join("\n" + pill.bodyPrefix);
  return { changes: { from: sel.from, to: sel.to, insert: text }, selection: { anchor: sel.from + text.length }, userEvent: "input", scrollIntoView: true };
}

/** "editor-insert-checkbox": a task marker on the cursor's line. */
export function insertCheckbox(state: EditorState): TransactionSpec {
  const line = state.doc.lineAt(state.selection.main.head);
  const task = taskItemAt(state, line);
  if (task) return { selection: { anchor: task.to }, scrollIntoView: true };
  if (structureOf(state.doc).heading[line.number]) {
    const insert = "\n- [ ] ";
    return { changes: { from: line.to, insert }, selection: { anchor: line.to + insert.length }, userEvent: "input", scrollIntoView: true };
  }
  const item = listItemAt(state, line);
  if (item) {
    const insert = item.indent + "- [ ] ";
    return { changes: { from: line.from, to: item.to, insert }, selection: { anchor: line.from + insert.length }, userEvent: "input", scrollIntoView: true };
  }
  const at = line.from + leadingWhitespace(line.text).length;
  return { changes: { from: at, insert: "- [ ] " }, selection: { anchor: at + 6 }, userEvent: "input", scrollIntoView: true };
}

/** "editor-insert-pill": a new pill, or the cursor into an empty one. */
export function insertPill(state: EditorState): TransactionSpec {
  const doc = state.doc;
  const line = doc.lineAt(state.selection.main.head);
  const pill = pillAtLine(state, line.number);
  const done = (from: number, insert: string, to = from): TransactionSpec => ({
    changes: { from, to, insert },
    selection: { anchor: from + insert.length },
    userEvent: "input",
    scrollIntoView: true,
    annotations: isolateHistory.of("full"),
  });
  if (pill) {
    if (pill.title.trim() === "" && pill.lastLine === pill.headerLine) return { selection: { anchor: pill.titleFrom }, scrollIntoView: true };
    return done(doc.line(pill.lastLine).to, "\n" + NEW_PILL_HEADER);
  }
  if (line.text.trim() === "") return done(line.from, NEW_PILL_HEADER, line.to);
  return done(line.to, "\n" + NEW_PILL_HEADER);
}
