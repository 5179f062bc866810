// Test notation for editor states: "|" is the cursor, "^" the anchor of a selection;
// levels are given and read as one number per line.
import { EditorSelection, EditorState, type StateCommand, type Transaction } from "@codemirror/state";
import { coreExtensions } from "./extensions";
import { effectiveLevels, indentLevelsField, type LevelOverride } from "./outline";

export function makeState(notation: string, levels?: readonly number[]): EditorState {
  const anchorAt = notation.indexOf("^");
  const clean = notation.replace("^", "");
  const head = clean.indexOf("|");
  const doc = clean.replace("|", "");
  const anchor = anchorAt < 0 ? head : anchorAt < head + (anchorAt > head ? 1 : 0) ? anchorAt : anchorAt - 1;
  const overrides: LevelOverride[] = [];
  if (levels) {
    let from = 0;
    doc.split("\n").forEach((line, i) => {
      if (levels[i]) overrides.push({ from, level: levels[i] });
      from += line.length + 1;
    });
  }
  return EditorState.create({
    doc,
    selection: head < 0 ? undefined : EditorSelection.single(anchor, head),
    extensions: coreExtensions(overrides),
  });
}

export function show(state: EditorState): string {
  const { anchor, head } = state.selection.main;
  const doc = state.doc.toString();
  if (anchor === head) return doc.slice(0, head) + "|" + doc.slice(head);
  const marks = [
    [anchor, "^"],
    [head, "|"],
  ].sort((a, b) => (b[0] as number) - (a[0] as number)) as [number, string][];
  let out = doc;
  for (const [p, m] of marks) out = out.slice(0, p) + m + out.slice(p);
  return out;
}

export function levelsOf(state: EditorState): number[] {
  return Array.from(effectiveLevels(state).levels.slice(1));
}

export function runCommand(state: EditorState, cmd: StateCommand): { handled: boolean; state: EditorState; tr: Transaction | null } {
  let tr: Transaction | null = null;
  const handled = cmd({ state, dispatch: (t) => (tr = t) });
  return { handled, state: tr ? (tr as Transaction).state : state, tr };
}

export { indentLevelsField };
