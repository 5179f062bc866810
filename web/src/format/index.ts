/**
 * The note format and the link arithmetic between notes, for the notes store, the editor and the sidebar.
 * Pure functions over strings (plus the editor's own types where a result is an editor change set or
 * state); nothing here touches files or the native side.
 *
 * - `paths`: path operations and the parsed path model.
 * - `pills`: check blocks. `fences`: fenced code read line by line (`FenceTracker`). `attachments`: the attachments section, file links, the attachments folder.
 * - `images`: sized image tags. `escapes`: label escaping, unescaping, percent-encoding.
 * - `markdown`: the shared Markdown reader configuration. `scan`: the link scanner.
 * - `links`: resolving, relative links and relocation. `rewrite`: rewriting a note's links (`rewriteLater` loads it on first use). `history`: rewriting an open
 *   note's undo history.
 */

export * from "./paths";
export * from "./pills";
export * from "./fences";
export * from "./attachments";
export * from "./images";
export * from "./escapes";
export * from "./markdown";
export * from "./scan";
export * from "./links";
export * from "./rewrite";
export * from "./rewriteLater";
export * from "./history";
