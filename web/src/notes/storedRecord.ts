// Where the window's notes record is stored, and what the page reads of it before the notes
// store is loaded (the first screen is drawn before the rest of the page's code has arrived).
import { folderOfWindow } from "../native";
import { readLayouts, type LayoutRecord } from "./layout";

export const MAIN_RECORD_KEY = "tarvo_editor_tabs";
export const FOLDER_RECORD_PREFIX = "tarvo_editor_ventana_carpeta:";

export function recordKey(): string {
  const folder = folderOfWindow();
  return folder === null ? MAIN_RECORD_KEY : FOLDER_RECORD_PREFIX + folder;
}

function storedRecord(): Record<string, unknown> | null {
  try {
    const r = JSON.parse(window.localStorage.getItem(recordKey()) ?? "null") as unknown;
    return r && typeof r === "object" ? (r as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** Whether the sidebar shows once the stored tabs are read (as `hydrate` sets it), before they are. */
export function storedSidebarOpen(record = storedRecord()): boolean {
  if (folderOfWindow() !== null) return true;
  return typeof record?.sidebarOpen === "boolean" ? record.sidebarOpen : true;
}

/** What the page draws its first frame from: the sidebar's state and the stored outline of `path`. */
export function storedStart(path: string): { sidebarOpen: boolean; layout: LayoutRecord | undefined } {
  const record = storedRecord();
  return { sidebarOpen: storedSidebarOpen(record), layout: record ? readLayouts(record.layoutsByPath)[path] : undefined };
}
