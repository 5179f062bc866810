// An image pasted from the clipboard becomes "imagen-{n}.{ext}" beside the note and an
// image reference at the cursor. The paste is dropped, with its file, when the note
// changed while the image was prepared and stored. WebKitGTK gives a paste of an image
// copied in another program no text, types or files at all; such an empty paste asks
// the native side for the desktop clipboard's image and, when there is one, stores it
// as a pasted image.
import { isolateHistory } from "@codemirror/commands";
import type { EditorView } from "@codemirror/view";
import { notify } from "../../events/editorEvents";
import { emitFileChange } from "../../events/fileChanges";
import { formatImageLink, relativeLink } from "../../format";
import { clipboard, CLIPBOARD_IMAGE_TOO_LARGE, fs, isDesktop } from "../../native";
import { notesStore, runExclusive, saveTab } from "../../notes";
import { isImageClipboardText, isImageFile, PICTURE_TOO_LARGE, prepareImage, savePastedImage, type PreparedImage } from "./imageTypes";

export const PASTE_MESSAGES = {
  stale: "La nota cambió mientras se pegaba la imagen. Volvé a pegarla en la nota actual.",
  unsaved: "Guardá la nota para poder pegar una imagen.",
  failed: "No pude guardar la imagen. La nota sigue como estaba. Volvé a pegarla.",
} as const;

/** A stop with its message; null stops quietly. */
class Stop {
  constructor(readonly message: string | null) {}
}

/** The parts of a paste's data the fallback looks at. */
export interface PasteData {
  readonly types: readonly string[];
  readonly items: { readonly length: number };
  readonly files: { readonly length: number };
  getData(type: string): string;
}

/** Whether a paste carries nothing at all (no type, item, file or text): only then is the desktop clipboard read for an image. */
export function isEmptyPaste(data: PasteData): boolean {
  return data.types.length === 0 && data.items.length === 0 && data.files.length === 0 && data.getData("text/plain") === "";
}

/** The desktop clipboard's image as a pasted file; a quiet stop when it holds none. */
async function desktopClipboardImage(): Promise<File> {
  let png: Uint8Array | null;
  try {
    png = await clipboard.readImage();
  } catch (e) {
    throw e === CLIPBOARD_IMAGE_TOO_LARGE ? new Stop(e) : e;
  }
  if (!png) throw new Stop(null);
  return new File([png as BlobPart], "Imagen", { type: "image/png" });
}

/** The paste handler: true when it took the paste. */
export function pasteImage(event: ClipboardEvent, view: EditorView): boolean {
  const data = event.clipboardData;
  const tabId = notesStore.getState().activeTabId;
  if (!data || !tabId || !isDesktop() || view.state.readOnly || view.state.selection.ranges.length !== 1) return false;
  const file = Array.from(data.files).find((f) => isImageFile(f));
  if (file) {
    if (!isImageClipboardText(data.getData("text/plain"))) return false;
    event.preventDefault();
    void storePasted(view, tabId, async () => file);
    return true;
  }
  if (!isEmptyPaste(data)) return false;
  event.preventDefault();
  void storePasted(view, tabId, desktopClipboardImage);
  return true;
}

async function storePasted(view: EditorView, tabId: string, readFile: () => Promise<File>): Promise<void> {
  const doc = view.state.doc;
  const selection = view.state.selection;
  const valid = () => view.dom.isConnected && view.state.doc === doc && notesStore.getState().activeTabId === tabId;
  const check = () => {
    if (!valid()) throw new Stop(PASTE_MESSAGES.stale);
  };
  try {
    const image: PreparedImage = await prepareImage(await readFile()).catch((e: unknown) => {
      throw e === PICTURE_TOO_LARGE ? new Stop(e) : e;
    });
    check();
    if (!notesStore.getState().activeTab()?.path) await saveTab(tabId, { create: true, ask: true });
    const stored = await runExclusive(async () => {
      check();
      const path = notesStore.getState().tabs.find((t) => t.id === tabId)?.path;
      if (!path) throw new Stop(PASTE_MESSAGES.unsaved);
      const saved = await savePastedImage(path, image);
      if (!valid()) {
        await fs.remove(saved).catch(() => {});
        throw new Stop(PASTE_MESSAGES.stale);
      }
      return { note: path, saved };
    });
    const rel = relativeLink(stored.note, stored.saved);
    if (!rel.ok) throw new Stop(rel.message);
    const range = selection.main;
    const insert = formatImageLink(rel.value);
    const unchanged = view.state.selection.eq(selection);
    const changes = view.state.changes({ from: range.from, to: range.to, insert });
    view.dispatch({
      changes,
      selection: unchanged ? { anchor: range.from + insert.length } : view.state.selection.map(changes),
      userEvent: "input.paste",
      annotations: isolateHistory.of("full"),
      scrollIntoView: true,
    });
    emitFileChange({ kind: "changed", path: stored.saved });
  } catch (e) {
    if (!(e instanceof Stop)) notify(PASTE_MESSAGES.failed);
    else if (e.message !== null) notify(e.message);
  }
}
