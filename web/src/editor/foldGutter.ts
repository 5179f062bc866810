// The fold gutter: a marker on each line that folds or is folded, as CodeMirror's own gutter
// draws it, but kept from key to key. Words typed inside a line (no markup, so the blocks, the
// headings and the levels stay) leave every other line's fold as it was: the markers move, and
// only the typed lines are asked again, instead of every line on screen per key.
import { codeFolding, foldable, foldedRanges, foldEffect, language, syntaxTree, syntaxTreeAvailable, unfoldEffect } from "@codemirror/language";
import { RangeSet, RangeSetBuilder, type EditorState, type Extension, type Range, type Transaction } from "@codemirror/state";
import { gutter, GutterMarker, ViewPlugin, type BlockInfo, type EditorView, type ViewUpdate } from "@codemirror/view";
import { linksCarried } from "./aids/linkScan";

export interface FoldGutterConfig {
  markerDOM(open: boolean): HTMLElement;
  /** Whether the fold services answer differently after this update (beyond the typed lines). */
  foldingChanged(update: ViewUpdate): boolean;
  /** Runs before the gutter's own fold or unfold; true when it handled the click. */
  click?(view: EditorView, line: BlockInfo, event: Event): boolean;
}

class FoldMarker extends GutterMarker {
  constructor(
    readonly config: FoldGutterConfig,
    readonly open: boolean,
  ) {
    super();
  }
  eq(other: FoldMarker) {
    return this.config === other.config && this.open === other.open;
  }
  toDOM() {
    return this.config.markerDOM(this.open);
  }
}

/** The first folded range in [from, to]. */
function findFold(state: EditorState, from: number, to: number): { from: number; to: number } | null {
  let found: { from: number; to: number } | null = null;
  foldedRanges(state).between(from, to, (f, t) => {
    if (!found || found.from > f) found = { from: f, to: t };
  });
  return found;
}

const foldsChanged = (tr: Transaction) => tr.effects.some((e) => e.is(foldEffect) || e.is(unfoldEffect));

export function noteFoldGutter(config: FoldGutterConfig): Extension {
  const canFold = new FoldMarker(config, true);
  const canUnfold = new FoldMarker(config, false);
  const markerAt = (state: EditorState, from: number, to: number) => (findFold(state, from, to) ? canUnfold : foldable(state, from, to) ? canFold : null);

  const markers = ViewPlugin.fromClass(
    class {
      markers: RangeSet<GutterMarker>;
      constructor(view: EditorView) {
        this.markers = this.build(view);
      }
      update(u: ViewUpdate) {
        const treeChanged = syntaxTree(u.startState) !== syntaxTree(u.state);
        const folded = foldedRanges(u.startState) !== foldedRanges(u.state);
        if (!u.docChanged && !u.viewportChanged && !treeChanged && !folded && !config.foldingChanged(u) && u.startState.facet(language) === u.state.facet(language)) return;
        const lines = this.typedLines(u);
        if (!lines) {
          this.markers = this.build(u.view);
          return;
        }
        const { state } = u;
        const add: Range<GutterMarker>[] = [];
        for (const l of lines) {
          const mark = markerAt(state, l.from, l.to);
          if (mark) add.push(mark.range(l.from));
        }
        const filter = (from: number) => !lines.some((l) => from >= l.from && from <= l.to);
        this.markers = this.markers.map(u.changes).update({ add, filter, filterFrom: lines[0].from, filterTo: lines[lines.length - 1].to });
      }
      /** The lines of words typed inside them, when no other line's fold can have changed; else null. */
      typedLines(u: ViewUpdate): { from: number; to: number }[] | null {
        if (!u.docChanged || u.viewportMoved || u.startState.facet(language) !== u.state.facet(language)) return null;
        if (u.transactions.some((tr) => (tr.docChanged && !linksCarried(tr)) || foldsChanged(tr))) return null;
        if (foldedRanges(u.startState).size !== foldedRanges(u.state).size || config.foldingChanged(u)) return null;
        // A tree still short of the screen: the lines it reaches next are asked when it grows.
        if (!syntaxTreeAvailable(u.state, u.view.viewport.to)) return null;
        const doc = u.state.doc;
        const lines: { from: number; to: number }[] = [];
        u.changes.iterChangedRanges((_fa, _ta, fromB, toB) => {
          for (let n = doc.lineAt(fromB).number, end = doc.lineAt(toB).number; n <= end; n++) {
            const line = doc.line(n);
            if (!lines.some((l) => l.from === line.from)) lines.push({ from: line.from, to: line.to });
          }
        });
        return lines.length ? lines.sort((a, b) => a.from - b.from) : null;
      }
      build(view: EditorView): RangeSet<GutterMarker> {
        const b = new RangeSetBuilder<GutterMarker>();
        for (const line of view.viewportLineBlocks) {
          const mark = markerAt(view.state, line.from, line.to);
          if (mark) b.add(line.from, line.from, mark);
        }
        return b.finish();
      }
    },
  );

  return [
    markers,
    gutter({
      class: "cm-foldGutter",
      markers: (view) => view.plugin(markers)?.markers ?? RangeSet.empty,
      initialSpacer: () => canUnfold,
      domEventHandlers: {
        click: (view, line, event) => {
          if (config.click?.(view, line, event)) return true;
          const folded = findFold(view.state, line.from, line.to);
          if (folded) {
            view.dispatch({ effects: unfoldEffect.of(folded) });
            return true;
          }
          const range = foldable(view.state, line.from, line.to);
          if (range) {
            view.dispatch({ effects: foldEffect.of(range) });
            return true;
          }
          return false;
        },
      },
    }),
    codeFolding(),
  ];
}
