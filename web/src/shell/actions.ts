// The shell's actions on the active tab, shared by shortcuts, the native menu and
// the context menus.
import { EditorEvent, fire, notify } from "../events/editorEvents";
import { commands, isDesktop } from "../native";
import { parentFolder, stripNoteExtension } from "../shared/paths";
import { shellParts } from "./parts";
import { shellStore } from "./shellStore";

export async function openNoteFromDialog(): Promise<void> {
  const { files, notes } = shellParts();
  const path = await files.chooseNoteDialog().catch(() => null);
  if (path) await notes.openPath(path);
}

export async function saveAsAction(): Promise<void> {
  const { notes } = shellParts();
  const tab = notes.getState().activeTab;
  if (!tab) return;
  if (await notes.saveTabAs(tab.id)) notify("Copia guardada.", "ok");
}

export function duplicateAction(): void {
  const { notes } = shellParts();
  const tab = notes.getState().activeTab;
  if (!tab) return;
  notes.newNote({
    content: tab.content,
    title: "Copia de " + stripNoteExtension(tab.title),
    ...(tab.path ? { folder: parentFolder(tab.path) } : {}),
  });
}

export async function copyAllAction(): Promise<void> {
  const text = shellParts().notes.getState().activeTab?.content ?? "";
  try {
    await navigator.clipboard.writeText(text);
    notify("Copiado al portapapeles.", "ok");
    return;
  } catch {
    // The clipboard refused: copy through a hidden text area instead.
  }
  const area = document.createElement("textarea");
  try {
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.opacity = "0";
    document.body.append(area);
    area.select();
    // The browser's copy command answers false when it copied nothing.
    if (!document.execCommand("copy")) throw new Error("copy refused");
    notify("Copiado al portapapeles.", "ok");
  } catch {
    notify("No se pudo copiar.");
  } finally {
    area.remove();
  }
}

let pendingAction: (() => void) | null = null;

export function openSignIn(pending?: () => void): void {
  pendingAction = pending ?? null;
  shellStore.setState({ signInOpen: true });
}

export function closeSignIn(): void {
  pendingAction = null;
  shellStore.setState({ signInOpen: false });
}

export function signedIn(): void {
  const run = pendingAction;
  pendingAction = null;
  shellStore.setState({ signInOpen: false });
  if (run) setTimeout(run, 50);
}

export async function sendToBoardAction(): Promise<void> {
  const parts = shellParts();
  const { activeTab: tab, session } = parts.notes.getState();
  if (!tab) return;
  if (tab.content.trim() === "") {
    notify("La nota está vacía.");
    return;
  }
  if (!session) {
    openSignIn(() => void sendToBoardAction());
    return;
  }
  if (!parts.sendToBoard) return;
  notify("Enviando al Tablero…", "ok");
  const r = await parts.sendToBoard({
    content: tab.content,
    title: tab.path ? stripNoteExtension(tab.title) : undefined,
  });
  notify(r.message, r.ok ? "ok" : "err");
}

export function openFind(): void {
  shellStore.setState((s) => ({ findOpen: true, findRequest: s.findRequest + 1 }));
}

export function closeFind(): void {
  shellStore.setState({ findOpen: false });
}

export const history = (dir: "undo" | "redo") => fire(EditorEvent.history, dir);

/** Takes the paths handed to this window and opens them one after another. */
export async function takeOpenedFiles(): Promise<void> {
  if (!isDesktop()) return;
  let list: unknown = [];
  try {
    list = await commands.openedFiles();
  } catch {
    list = [];
  }
  if (!Array.isArray(list)) return;
  for (const p of list) {
    if (typeof p === "string") {
      try {
        await shellParts().notes.openPath(p);
      } catch (e) {
        console.error(e);
      }
    }
  }
}

/** Opens the dictation panel ("Dictar"); nothing when it is open already. */
export function openDictation(): void {
  shellStore.setState({ dictationOpen: true });
}

export function closeDictation(): void {
  shellStore.setState({ dictationOpen: false });
}

/** Opens the microphone picker ("Elegir micrófono"). */
export function openMicPicker(): void {
  shellStore.setState({ micPickerOpen: true });
}

export function closeMicPicker(): void {
  shellStore.setState({ micPickerOpen: false });
}
