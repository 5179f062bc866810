// The language reads, before an editor is made, as much of the note as a first screen can show.
// Left to itself it reads only the first few thousand characters then, and the rest once the page
// is idle: a screen of long lines would get its last lines' fold markers and colours some time
// after it shows.
import { ensureSyntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";

/**
 * The shortest row and the narrowest character any editor look draws, in CSS pixels (the smallest
 * font, 11 px, at 80% in a heading and the tightest line height, 1.3).
 */
const MIN_ROW = 11;
const MIN_CHAR = 2;

/** The state with its syntax tree read up to the end of what a screen from the top can show. */
export function readFirstScreen(state: EditorState, screen: { width: number; height: number }): EditorState {
  const rows = Math.ceil(screen.height / MIN_ROW);
  const doc = state.doc;
  // A line takes a row at least, and a row holds so many characters at most.
  const to = Math.min(doc.line(Math.min(doc.lines, rows)).to, rows * Math.ceil(screen.width / MIN_CHAR));
  if (syntaxTreeAvailable(state, to) || !ensureSyntaxTree(state, to, 100)) return state;
  // A transaction without changes hands the tree read so far to the new state.
  return state.update({}).state;
}
