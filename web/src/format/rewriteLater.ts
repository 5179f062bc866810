// `rewriteLinks` (rewrite.ts) for the page's start-up code (the notes store, the sidebar), loaded on
// first use: it reads notes as Markdown, with the parser and the editor's change sets, code the page
// does not need before the note is on screen.
import type { rewriteLinks } from "./rewrite";

let loading: Promise<typeof rewriteLinks> | undefined;

export function linkRewriter(): Promise<typeof rewriteLinks> {
  return (loading ??= import("./rewrite").then((m) => m.rewriteLinks));
}
