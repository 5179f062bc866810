// The colours and weights of the Markdown syntax in the editor.
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { tags as t } from "@lezer/highlight";

export const markdownHighlight = HighlightStyle.define([
  { tag: t.heading1, color: "var(--heading-1, #3a9cb5)", fontWeight: "700" },
  { tag: t.heading2, color: "var(--heading-2, #4aa138)", fontWeight: "700" },
  { tag: t.heading3, color: "var(--heading-3, #e29245)", fontWeight: "700" },
  { tag: t.heading4, color: "var(--heading-4, #b58ae6)", fontWeight: "700" },
  { tag: t.heading5, color: "var(--heading-5, #dc789b)", fontWeight: "700" },
  { tag: t.heading6, fontWeight: "700" },
  { tag: t.strong, fontWeight: "700" },
  { tag: t.emphasis, fontStyle: "italic" },
  { tag: t.strikethrough, textDecoration: "line-through" },
  { tag: t.link, color: "var(--accent)", textDecoration: "underline" },
  { tag: t.url, color: "var(--accent)" },
  { tag: t.monospace, fontFamily: "var(--editor-font, Menlo, monospace)", color: "var(--code-fg)" },
  { tag: t.quote, color: "var(--muted)", fontStyle: "italic" },
  { tag: t.processingInstruction, color: "var(--accent)" },
  { tag: t.contentSeparator, color: "var(--muted)" },
]);

export const markdownHighlighting = syntaxHighlighting(markdownHighlight);
