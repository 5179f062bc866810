// The language reads, before an editor is made, as much of the note as a first screen can show.
// Left to itself it reads only the first few thousand characters then, and the rest once the page
// is idle: a screen of long lines would get its last lines' fold markers and colours some time
// after it shows.
import { ensureSyntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";

/** The narrowest character any font draws, in CSS pixels. */
const MIN_CHAR = 2;

/**
 * The shortest row the editor draws with the look on show, in CSS pixels: its font size and line
 * height, in the smallest heading scale when that is below 1 (read from the variables the look
 * puts on the root, so no style is worked out for it; the theme's defaults where it put none).
 */
export function shortestRow(): number {
  const style = document.documentElement.style;
  const read = (name: string, fallback: number) => parseFloat(style.getPropertyValue(name)) || fallback;
  let scale = 1;
  for (let h = 1; h <= 5; h++) scale = Math.min(scale, read(`--heading-${h}-scale`, 1));
  return read("--editor-font-size", 15) * read("--editor-line-height", 1.7) * scale;
}

/** The state with its syntax tree read up to the end of what a screen from the top can show. */
export function readFirstScreen(state: EditorState, screen: { width: number; height: number; row: number }): EditorState {
  const rows = Math.ceil(screen.height / screen.row);
  const doc = state.doc;
  // A line takes a row at least, and a row holds so many characters at most.
  const to = Math.min(doc.line(Math.min(doc.lines, rows)).to, rows * Math.ceil(screen.width / MIN_CHAR));
  if (syntaxTreeAvailable(state, to) || !ensureSyntaxTree(state, to, 100)) return state;
  // A transaction without changes hands the tree read so far to the new state.
  return state.update({}).state;
}
