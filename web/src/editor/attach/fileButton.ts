// The button that stands for an attached file (in the attachments list and as a chip in
// the text), and opening the attached copy with its default application.
import { notify } from "../../events/editorEvents";
import { resolveRawLink } from "../../format";
import { isDesktop } from "../../native";
import { notesStore, openWithSystem, pathExistsLenient } from "../../notes";
import { desktopWords } from "../../shared/desktopWords";
import { imageTypeForName } from "./imageTypes";

export const OPEN_FAILED = "No pude abrir el archivo. La nota y su copia siguen guardadas. Revisá si tenés una aplicación para abrirlo.";

export interface FileKind {
  kind: "word" | "photo" | "sheet" | "pdf" | "other";
  text: string;
}

const WORD = new Set(["doc", "docx", "docm", "dotx", "rtf"]);
const SHEET = new Set(["xls", "xlsx", "xlsm", "ods", "csv"]);

export function fileKind(name: string): FileKind {
  const dot = name.lastIndexOf(".");
  const ext = dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
  if (WORD.has(ext)) return { kind: "word", text: "W" };
  if (dot >= 0 && imageTypeForName(name)) return { kind: "photo", text: "IMG" };
  if (SHEET.has(ext)) return { kind: "sheet", text: "XLS" };
  if (ext === "pdf") return { kind: "pdf", text: "PDF" };
  return { kind: "other", text: dot >= 0 && /^[\p{L}\p{N}]{1,4}$/u.test(ext) ? ext.toUpperCase() : "" };
}

/** The icon and the name of a file, for a button or a chip. */
export function fileButtonContent(name: string): Node[] {
  const icon = document.createElement("span");
  icon.className = "note-file-icon";
  icon.setAttribute("aria-hidden", "true");
  const k = fileKind(name);
  icon.dataset.kind = k.kind;
  icon.textContent = k.text;
  const label = document.createElement("span");
  label.className = "note-file-name";
  label.textContent = name;
  return [icon, label];
}

export function fileButton(name: string, destination: string, className: string): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = "button";
  b.className = className;
  b.title = `Abrir ${name}`;
  b.setAttribute("aria-label", `Abrir ${name}`);
  b.append(...fileButtonContent(name));
  b.addEventListener("click", () => void openAttachment(destination));
  return b;
}

/** Opens the attached copy a destination (as written) names, for the active tab's note. */
export async function openAttachment(destination: string): Promise<void> {
  const tab = notesStore.getState().activeTab();
  const target = tab?.path ? resolveRawLink(tab.path, destination) : null;
  try {
    if (!target || !isDesktop() || !(await pathExistsLenient(target))) {
      notify(desktopWords().attachmentMissing);
      return;
    }
    await openWithSystem(target);
  } catch {
    notify(OPEN_FAILED);
  }
}
