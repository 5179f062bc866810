// The note's first screen, before the editor: see draw.ts.
export { FirstScreenView, LaunchFirstScreen } from "./FirstScreen";
export { drawEarlyScreen, endEarlyHold, launchNote } from "./launch";
export { takeHeld, type Held, type HeldKey, type HeldPress } from "./held";
export type { FirstScreenNote } from "./draw";
