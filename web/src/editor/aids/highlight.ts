// The colours and weights of the Markdown syntax in the editor, drawn for the lines on screen.
import { HighlightStyle, syntaxTree } from "@codemirror/language";
import { Prec, RangeSetBuilder } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { NodeProp, Tree, type TreeBuffer } from "@lezer/common";
import { highlightTree, tags as t, type Highlighter } from "@lezer/highlight";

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

/**
 * The top of `tree` holding only the blocks that reach [from, to]. A note's blocks hang side by side
 * under its top node, and highlighting walks them one by one from the first: on a long note it would
 * step over every block above the lines asked for, on each keystroke and for each estimated line.
 * Here the balancing nodes that group them are entered only where they reach the range, so the walk
 * is as long as the range; what is drawn inside the range is the same.
 */
export function treeAround(tree: Tree, from: number, to: number): Tree {
  if (tree.prop(NodeProp.mounted)) return tree;
  const children: (Tree | TreeBuffer)[] = [];
  const positions: number[] = [];
  const take = (node: Tree, offset: number) => {
    for (let i = 0; i < node.children.length; i++) {
      const child = node.children[i];
      const start = offset + node.positions[i];
      if (start > to || start + child.length < from) continue;
      if (child instanceof Tree && child.type.isAnonymous && !child.prop(NodeProp.mounted)) take(child, start);
      else {
        children.push(child);
        positions.push(start);
      }
    }
  };
  take(tree, 0);
  return new Tree(tree.type, children, positions, tree.length, tree.propValues);
}

/** `highlightTree` over [from, to] of a whole document's tree, walking only the blocks there. */
export function highlightAround(tree: Tree, highlighter: Highlighter, from: number, to: number, put: (from: number, to: number, cls: string) => void): void {
  highlightTree(treeAround(tree, from, to), highlighter, put, from, to);
}

/** The syntax colours of the visible ranges, rebuilt (as the editor's own highlighter does) when the tree or the viewport changes. */
class MarkdownHighlighter {
  decorations: DecorationSet;
  tree: Tree;
  decoratedTo: number;
  readonly marks = new Map<string, Decoration>();

  constructor(view: EditorView) {
    this.tree = syntaxTree(view.state);
    this.decorations = this.build(view);
    this.decoratedTo = view.viewport.to;
  }

  update(u: ViewUpdate) {
    const tree = syntaxTree(u.state);
    const { viewport } = u.view;
    const decoratedTo = u.changes.mapPos(this.decoratedTo, 1);
    if (tree.length < viewport.to && tree.type === this.tree.type && decoratedTo >= viewport.to) {
      // The parse has not reached the end of the viewport yet: keep what is drawn until it has.
      this.decorations = this.decorations.map(u.changes);
      this.decoratedTo = decoratedTo;
    } else if (tree !== this.tree || u.viewportChanged) {
      this.tree = tree;
      this.decorations = this.build(u.view);
      this.decoratedTo = viewport.to;
    }
  }

  build(view: EditorView): DecorationSet {
    if (!this.tree.length) return Decoration.none;
    const builder = new RangeSetBuilder<Decoration>();
    for (const { from, to } of view.visibleRanges) {
      highlightAround(this.tree, markdownHighlight, from, to, (a, b, cls) => {
        let mark = this.marks.get(cls);
        if (!mark) this.marks.set(cls, (mark = Decoration.mark({ class: cls })));
        builder.add(a, b, mark);
      });
    }
    return builder.finish();
  }
}

export const markdownHighlighting = [
  Prec.high(ViewPlugin.fromClass(MarkdownHighlighter, { decorations: (p) => p.decorations })),
  markdownHighlight.module ? EditorView.styleModule.of(markdownHighlight.module) : [],
];
