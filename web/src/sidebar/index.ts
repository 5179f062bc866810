export { Sidebar, chooseFolder } from "./Sidebar";
export { FolderWelcome } from "./FolderWelcome";
export { readSidebarWidth, revealInFinder, loadFolder, refreshTree } from "./tree";
export { relocateEntry, trashEntry, cancelNewEntry, OpenElsewhereError } from "./entryOps";
export * from "./order";
