// A NUL in a note's text would make its file something that is no longer text: the next read
// of the file refuses it, and with it every later save. Whatever brings one in (a paste, a
// drop, a file's name) gets U+FFFD, the replacement character, in its place.
import { EditorState, type ChangeSpec } from "@codemirror/state";

export const noNulCharacters = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged) return tr;
  const fixes: ChangeSpec[] = [];
  tr.changes.iterChanges((_fromA, _toA, fromB, _toB, inserted) => {
    let at = fromB;
    for (const line of inserted.iterLines()) {
      for (let i = line.indexOf("\0"); i >= 0; i = line.indexOf("\0", i + 1)) fixes.push({ from: at + i, to: at + i + 1, insert: "\uFFFD" });
      at += line.length + 1;
    }
  });
  return fixes.length === 0 ? tr : [tr, { changes: fixes, sequential: true }];
});
