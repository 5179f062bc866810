// The quick menu's copy, cut and paste. The browser's own command comes first, so the
// editor's clipboard handlers (levels, pills) do the work; when the page may not run it,
// the system clipboard is read or written directly. A paste read item by item keeps the
// indent payload and, in the desktop app, an image; it reaches the same handlers as a
// paste event.
import type { EditorView } from "@codemirror/view";
import { isDesktop } from "../native";
import { INDENT_MIME } from "./outline";

export const CLIPBOARD_FAILED = "No pude acceder al portapapeles. Usá el atajo de teclado Copiar, Cortar o Pegar.";

/** Text that stands for an image rather than for words: empty, or one image data URL or address. */
const URL_LIKE = /^(?:data:image\/\S+|(?:https?|file|blob):\S+)$/i;

function tryCommand(action: string): boolean {
  try {
    return document.execCommand(action);
  } catch {
    return false;
  }
}

/** The clipboard as a transfer object for a paste event; null when nothing there can be pasted. */
async function readClipboard(): Promise<DataTransfer | null> {
  const data = new DataTransfer();
  let text = "";
  const clipboard = navigator.clipboard;
  if (typeof clipboard.read === "function") {
    const items = await clipboard.read();
    const textItem = items.find((i) => i.types.includes("text/plain"));
    if (textItem) {
      text = await (await textItem.getType("text/plain")).text();
      const payloadType = [INDENT_MIME, "web " + INDENT_MIME].find((t) => textItem.types.includes(t));
      if (payloadType) data.setData(INDENT_MIME, await (await textItem.getType(payloadType)).text());
    }
    if (isDesktop() && (text === "" || URL_LIKE.test(text.trim()))) {
      for (const item of items) {
        const type = item.types.find((t) => t.startsWith("image/"));
        if (!type) continue;
        data.items.add(new File([await item.getType(type)], "Imagen", { type }));
        break;
      }
    }
  } else {
    text = await clipboard.readText();
  }
  if (text !== "") data.setData("text/plain", text);
  return text !== "" || data.files.length > 0 ? data : null;
}

/** "editor-clipboard": `isCurrent` tells whether the view is still the live one. */
export async function menuClipboard(view: EditorView | null, action: unknown, isCurrent: (v: EditorView) => boolean, notify: (m: string) => void): Promise<void> {
  if (!view || (action !== "copy" && action !== "cut" && action !== "paste")) return;
  view.focus();
  const doc = view.state.doc;
  const sel = view.state.selection;
  if (tryCommand(action)) return;
  const unchanged = () => isCurrent(view) && view.state.doc === doc && view.state.selection.eq(sel);
  try {
    if (action === "paste") {
      const data = await readClipboard();
      if (!data || !unchanged()) return;
      view.contentDOM.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      return;
    }
    const r = sel.main;
    if (r.empty) return;
    await navigator.clipboard.writeText(view.state.sliceDoc(r.from, r.to));
    if (action === "cut" && unchanged()) view.dispatch({ changes: { from: r.from, to: r.to }, userEvent: "delete.cut" });
  } catch {
    if (action === "paste" && tryCommand("paste")) return;
    notify(CLIPBOARD_FAILED);
  }
}
