// The note editor: the outline model, the structural keys, find, theme and the view.
export { NoteEditor, registerEditorParts, liveView, openPicker as openNotePicker } from "./NoteEditor";
export { slashCommandAtCursor, type SlashCommand } from "./slash";
export { editorExtensions, coreExtensions, editorKeymap, storeSync, PLACEHOLDER, type EditorParts } from "./extensions";
export * from "./outline";
export { layoutOnly, joinRecord, structuralBackspace, structuralDelete, structuralEnterCommand, unwrapPill, joinTaskLine, isPillCollapsed } from "./structural";
export { togglePillFold, PillHeader, PillStats, PillFoldToggle } from "./pillWidgets";
export { find, findMatches, searchHighlights } from "./find";
export { taskItemAt, listItemAt, type TaskItem, type ListItem } from "./items";
export { pillAtLine, pillsOf, headingLevels } from "./structure";
