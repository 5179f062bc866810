// The slash commands offered while typing "/…" at a word start outside code.
import type { Completion, CompletionContext, CompletionResult } from "@codemirror/autocomplete";
import { inCodeByTree, type SlashCommand, type SlashCommandHandler } from "../slash";

export const SLASH_COMMANDS: readonly { id: SlashCommand; detail: string }[] = [
  { id: "file", detail: "Adjuntar archivos" },
  { id: "note", detail: "Enlazar otra nota" },
];

const TYPED = /(?:^|\s)\/([A-Za-z]*)$/;

/** `slashCompletions`: choosing a command deletes the typed "/…" and hands its place to `onCommand`. */
export function slashCompletions(onCommand: SlashCommandHandler) {
  return (context: CompletionContext): CompletionResult | null => {
    const { state, pos } = context;
    const before = state.sliceDoc(Math.max(0, pos - 64), pos);
    const m = TYPED.exec(before);
    if (!m) return null;
    const from = pos - m[1].length - 1;
    // Without a blank before it, the "/" must stand at the document start.
    if (m[0][0] === "/" && from !== 0) return null;
    if (inCodeByTree(state, from)) return null;
    const typed = m[1].toLowerCase();
    const options: Completion[] = SLASH_COMMANDS.filter((c) => c.id.startsWith(typed)).map((c) => ({
      label: "/" + c.id,
      detail: c.detail,
      apply: (view, _completion, start, end) => {
        view.dispatch({ changes: { from: start, to: end }, selection: { anchor: start }, userEvent: "input" });
        onCommand(c.id, start);
      },
    }));
    if (options.length === 0) return null;
    return { from, to: pos, options, filter: false };
  };
}
