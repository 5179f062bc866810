// The note's first screen, before the editor: see draw.ts.
export { FirstScreenView, LaunchFirstScreen, launchNote } from "./FirstScreen";
export { takeHeld, type Held, type HeldKey, type HeldPress } from "./held";
export type { FirstScreenNote } from "./draw";
