// What other features use of the shell.
export { registerShellParts } from "./parts";
export type * from "./ports";
export { confirmDelete } from "./confirmDelete";
export { openSignIn } from "./actions";
export { isInsideHome, HOME_RULE_MESSAGE, readFirstRunChoice, storeFirstRunChoice, createSuggestedFolder, chooseAnotherFolder } from "./firstRun";
export { RADIAL_ITEMS, QUICK_ITEMS } from "./contextMenus";
export { editorShownOr } from "./editorShown";
