/**
 * The Markdown reader of notes, shared by the editor and the link scanner so both see the same structure.
 *
 * - `noteMarkdownExtensions`: CommonMark + GitHub tables, task lists, strikethrough and bare autolinks,
 *   subscript, superscript and emoji, with setext headings switched off (only "#" headings exist).
 *   The editor's Markdown language already holds all but `noteMarkdownRemovals` (given twice, a table's
 *   end test would run twice on every paragraph line); the scanner uses `noteMarkdownParser`.
 * - `noteMarkdownParser`: the configured reader.
 * - `inlineHtmlParser`: the same reader with HTML blocks switched off, so that tags in an HTML block are
 *   read as inline tags.
 */

import { Emoji, GFM, Subscript, Superscript, parser, type MarkdownExtension } from "@lezer/markdown";

/** What notes take away from CommonMark. */
export const noteMarkdownRemovals: MarkdownExtension = { remove: ["SetextHeading"] };

export const noteMarkdownExtensions: MarkdownExtension[] = [GFM, Subscript, Superscript, Emoji, noteMarkdownRemovals];

export const noteMarkdownParser = parser.configure(noteMarkdownExtensions);

export const inlineHtmlParser = noteMarkdownParser.configure({ remove: ["HTMLBlock"] });
