// The notice of where the cursor was when the window comes back: on unless stored "apagado".
// Once the user changes it in a window, that window keeps its own last choice.
import { readStored, writeStored } from "../shared/storage";
import { CURSOR_NOTICE_KEY } from "./keys";

let choice: boolean | null = null;

export function cursorNoticeOn(): boolean {
  return choice ?? readStored(CURSOR_NOTICE_KEY) !== "apagado";
}

export function setCursorNotice(on: boolean): void {
  choice = on;
  writeStored(CURSOR_NOTICE_KEY, on ? "encendido" : "apagado");
}
