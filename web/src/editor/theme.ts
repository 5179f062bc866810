// The editor's look, from the rules of themeSpec.ts.
import { EditorView } from "@codemirror/view";
import { editorThemeSpec } from "./themeSpec";

export const editorTheme = EditorView.theme(editorThemeSpec);
