// Files dropped on the editor: the drag handlers on the editor's host element, and the
// dialog that asks what to do with the files while it reads them.
import type { EditorView } from "@codemirror/view";
import { EditorView as View, ViewPlugin } from "@codemirror/view";
import { notify } from "../../events/editorEvents";
import { flattenControls } from "../../format/escapes";
import { isDesktop } from "../../native";
import { isLinkRefusal, LINK_REFUSED, notesStore } from "../../notes";
import { moveFileLinkDrop, CHIP_DRAG_TYPE } from "../attach/fileLinks";
import { sectionStart } from "../attach/section";
import { applyDrop, DropFailure, DROP_MESSAGES, spaceBefore, type DropFile, type DropMode, type DropRecord } from "./applyDrop";
import { preparePdfReader, readDroppedFile, type ReadResult } from "./readers";

let openDialog: HTMLDialogElement | null = null;

/** Whether a drop dialog is open (one at a time per page). */
export function dropDialogOpen(): boolean {
  return openDialog !== null;
}

/** The document offset for a drop at the pointer: before the section, never inside a widget. */
export function dropPosition(view: EditorView, x: number, y: number): number {
  const limit = sectionStart(view.state.doc);
  let pos = Math.min(view.posAtCoords({ x, y }, false), limit);
  for (const source of view.state.facet(View.atomicRanges)) {
    source(view).between(pos, pos, (from, to) => {
      if (from < pos && pos < to) pos = pos - from <= to - pos ? from : to;
    });
  }
  return Math.min(pos, limit);
}

const carriesFiles = (dt: DataTransfer) => Array.from(dt.types).includes("Files") || dt.files.length > 0;
const carriesChip = (dt: DataTransfer) => Array.from(dt.types).includes(CHIP_DRAG_TYPE);

/** The dropped files in order, without folders. */
function droppedFiles(dt: DataTransfer): File[] {
  const items = Array.from(dt.items ?? []).filter((i) => i.kind === "file");
  if (items.length === 0) return Array.from(dt.files);
  const out: File[] = [];
  for (const item of items) {
    const entry = item.webkitGetAsEntry?.();
    if (entry?.isDirectory) continue;
    const f = item.getAsFile();
    if (f) out.push(f);
  }
  return out;
}

/** Opens the dialog for files dropped at a point of the editor; the common road of page and native drops. */
export function dropFilesAt(view: EditorView, x: number, y: number, files: DropFile[]): void {
  const s = notesStore.getState();
  const tab = s.activeTab();
  if (!tab || view.state.readOnly || openDialog) return;
  if (files.length === 0) {
    notify(DROP_MESSAGES.folder);
    return;
  }
  const drop: DropRecord = { view, doc: view.state.doc, tabId: tab.id, path: tab.path ?? null, position: dropPosition(view, x, y), files };
  fileDropDialog(drop, () => requestAnimationFrame(() => view.focus()));
}

function onDragOver(view: EditorView, e: DragEvent): void {
  const dt = e.dataTransfer;
  if (!dt) return;
  const chip = carriesChip(dt);
  if (!chip && !(isDesktop() && carriesFiles(dt))) return;
  e.preventDefault();
  e.stopPropagation();
  dt.dropEffect = view.state.readOnly ? "none" : chip ? "move" : "copy";
  if (!chip && !view.state.readOnly) preparePdfReader();
}

function onDrop(view: EditorView, e: DragEvent): void {
  const dt = e.dataTransfer;
  if (!dt) return;
  const chip = carriesChip(dt);
  if (!chip && !(isDesktop() && carriesFiles(dt))) return;
  e.preventDefault();
  e.stopPropagation();
  if (!notesStore.getState().activeTab() || view.state.readOnly || openDialog) return;
  if (chip) {
    moveFileLinkDrop(view, dropPosition(view, e.clientX, e.clientY), spaceBefore);
    return;
  }
  dropFilesAt(view, e.clientX, e.clientY, droppedFiles(dt));
}

/**
 * The capture-phase drag handlers on the editor's host element. A drag with files that enters
 * the window anywhere (on its way to the editor) already starts the reader worker loading the
 * PDF extractor, so a PDF dropped on the note is read sooner.
 */
export const dropHandlers = ViewPlugin.define((view) => {
  const host = view.dom.parentElement;
  const page = view.dom.ownerDocument;
  const over = (e: DragEvent) => onDragOver(view, e);
  const drop = (e: DragEvent) => onDrop(view, e);
  const enter = (e: DragEvent) => {
    if (e.dataTransfer && isDesktop() && carriesFiles(e.dataTransfer) && !view.state.readOnly) preparePdfReader();
  };
  host?.addEventListener("dragover", over, true);
  host?.addEventListener("drop", drop, true);
  page.addEventListener("dragenter", enter, true);
  return {
    destroy() {
      host?.removeEventListener("dragover", over, true);
      host?.removeEventListener("drop", drop, true);
      page.removeEventListener("dragenter", enter, true);
    },
  };
});

function el<K extends keyof HTMLElementTagNameMap>(tag: K, props: Partial<HTMLElementTagNameMap[K]> = {}): HTMLElementTagNameMap[K] {
  return Object.assign(document.createElement(tag), props);
}

/** The dialog for a drop; `onClose` runs once it is gone. */
export function fileDropDialog(drop: DropRecord, onClose: () => void): HTMLDialogElement {
  const d = el("dialog", { className: "close-note-dialog file-drop-dialog" });
  d.setAttribute("aria-labelledby", "file-drop-heading");
  const heading = el("h2", { id: "file-drop-heading", textContent: "Archivos en la nota" });
  const names = el("ul", { className: "file-drop-names" });
  for (const f of drop.files) names.append(el("li", { textContent: flattenControls(f.name) }));
  const modes: [DropMode, string][] = [
    ["content", "Abrir contenido"],
    ["inline", "Pegar en documento"],
    ["section", "Guardar como adjunto"],
  ];
  const buttons = modes.map(([mode, label]) => {
    const b = el("button", { type: "button", className: "btn-outline", textContent: label });
    b.addEventListener("click", () => void run(mode));
    return b;
  });
  const status = el("p", { id: "file-drop-status" });
  status.setAttribute("role", "status");
  const busy = el("p");
  busy.setAttribute("role", "status");
  const error = el("p", { className: "file-drop-error" });
  error.setAttribute("role", "alert");
  const actions = el("div", { className: "slash-modal-actions" });
  const cancel = el("button", { type: "button", className: "btn-outline", textContent: "Cancelar" });
  actions.append(cancel);
  d.append(heading, names, el("div", {}), status, busy, error, actions);
  (d.children[2] as HTMLElement).append(...buttons);

  const reading = new AbortController();
  let results: ReadResult[] | null = null;
  let running = false;
  const refresh = () => {
    const content = buttons[0];
    content.disabled = running || results === null || results.some((r) => r.kind === "unreadable");
    buttons[1].disabled = buttons[2].disabled = running;
    cancel.disabled = running;
    if (status.textContent) content.setAttribute("aria-describedby", "file-drop-status");
    else content.removeAttribute("aria-describedby");
    busy.textContent = running ? "Agregando los archivos…" : "";
  };
  const close = () => {
    if (running || !d.isConnected) return;
    reading.abort();
    if (d.open) d.close();
    d.remove();
    if (openDialog === d) openDialog = null;
    onClose();
  };
  const run = async (mode: DropMode) => {
    if (running) return;
    running = true;
    error.textContent = "";
    refresh();
    try {
      await applyDrop(drop, mode, results ?? []);
      running = false;
      close();
    } catch (e) {
      const m = e instanceof DropFailure ? e.message : isLinkRefusal(e) ? LINK_REFUSED : "";
      error.textContent =
        m === DROP_MESSAGES.invalid || m === DROP_MESSAGES.unsaved || m === LINK_REFUSED ? m : DROP_MESSAGES.failed;
      if (!(e instanceof DropFailure)) console.error(e);
    } finally {
      running = false;
      if (d.isConnected) refresh();
    }
  };
  cancel.addEventListener("click", close);
  d.addEventListener("cancel", (e) => {
    e.preventDefault();
    close();
  });

  status.textContent = "Revisando si puedo leer el contenido…";
  refresh();
  void (async () => {
    const out: ReadResult[] = [];
    for (const f of drop.files) {
      out.push(await readDroppedFile(f, reading.signal));
      if (reading.signal.aborted) return;
    }
    results = out;
    const bad = out.findIndex((r) => r.kind === "unreadable");
    const reason = bad >= 0 ? (out[bad] as { reason: string }).reason : "";
    status.textContent = bad < 0 ? "" : drop.files.length > 1 ? `«${flattenControls(drop.files[bad].name)}». ${reason}` : reason;
    if (d.isConnected) refresh();
  })();

  openDialog = d;
  document.body.append(d);
  d.showModal();
  cancel.focus();
  return d;
}
