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

// The record holds the open notes' text (megabytes for a big note), and the first screen, the
// shell's first layout and `hydrate` all read it at start: it is parsed once for them, and let go
// once `hydrate` took it.
let parsed: { raw: string; value: unknown } | null = null;

function parseKept(raw: string): unknown {
  if (parsed?.raw !== raw) parsed = { raw, value: JSON.parse(raw) as unknown };
  return parsed.value;
}

/** The stored record's parse for `hydrate`, the last reader at start; the kept parse is let go. */
export function takeParsedRecord(raw: string): unknown {
  const value = parseKept(raw);
  parsed = null;
  return value;
}

function storedRecord(): Record<string, unknown> | null {
  try {
    const raw = window.localStorage.getItem(recordKey());
    const r = raw === null ? null : parseKept(raw);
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
