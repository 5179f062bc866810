// The slash commands "/file" and "/note": found before the cursor, outside code, they are
// confirmed with Enter (after the completion list had its turn), which removes the typed
// command and hands its place to the note picker.
import { syntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import type { Command } from "@codemirror/view";

export type SlashCommand = "file" | "note";

/** Opens the note picker for a command at a position (the editor assembly's). */
export type SlashCommandHandler = (command: SlashCommand, position: number) => void;

const TYPED = /(?:^|\s)\/(file|note)$/i;
const CODE = new Set(["FencedCode", "CodeBlock", "InlineCode", "CodeText"]);

/** A position inside fenced, indented or inline code, by the syntax tree. */
export function inCodeByTree(state: EditorState, pos: number): boolean {
  for (let node: ReturnType<ReturnType<typeof syntaxTree>["resolveInner"]> | null = syntaxTree(state).resolveInner(pos, 1); node; node = node.parent) {
    if (CODE.has(node.name)) return true;
  }
  return false;
}

/** `slashCommandAtCursor`: "/file" or "/note" (any case) right before an empty cursor, at the line start or after a blank. */
export function slashCommandAtCursor(state: EditorState): { command: SlashCommand; from: number } | null {
  const sel = state.selection.main;
  if (!sel.empty) return null;
  const line = state.doc.lineAt(sel.head);
  const m = TYPED.exec(line.text.slice(0, sel.head - line.from));
  if (!m) return null;
  const from = sel.head - m[1].length - 1;
  if (inCodeByTree(state, from)) return null;
  return { command: m[1].toLowerCase() as SlashCommand, from };
}

/** Enter on a typed slash command: the command goes (part of the typing's undo step) and the picker opens there. */
export function slashEnter(open: SlashCommandHandler): Command {
  return (view) => {
    const found = slashCommandAtCursor(view.state);
    if (!found) return false;
    view.dispatch({ changes: { from: found.from, to: view.state.selection.main.head }, selection: { anchor: found.from }, userEvent: "input" });
    open(found.command, found.from);
    return true;
  };
}
