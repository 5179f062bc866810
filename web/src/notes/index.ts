// The notes workspace: the store and its tabs, saving, and the note file operations.
export * from "./layout";
export * from "./lineEndings";
export * from "./files";
export * from "./store";
export * from "./save";
export { notesPort } from "./port";
