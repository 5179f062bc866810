// The editor's look, from the rules of themeRules.ts.
import { EditorView } from "@codemirror/view";
import { editorThemeRules } from "./themeRules";

export const editorTheme = EditorView.theme(editorThemeRules);
