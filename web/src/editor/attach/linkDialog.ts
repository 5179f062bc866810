// The link dialog: change the visible name and the target of a link. A target outside the
// note's attachments folder (and not a note) is copied in first and the copy is linked.
import type { Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { linkSuffix, linkTarget, resolveLink } from "../../format";
import { dialog, isDesktop, userSentence } from "../../native";
import { bringLinkTarget, notesStore } from "../../notes";

export const LINK_MESSAGES = {
  stale: "La nota cambió. Cerrá este diálogo y volvé a abrir el enlace.",
  badTarget: "Elegí un archivo o indicá una ruta relativa o URL de archivo válida.",
  chooseFailed: "No pude seleccionar el archivo. Podés editar la ruta.",
  prepareFailed: "No pude preparar el archivo de destino.",
} as const;

function field(labelText: string, value: string): { label: HTMLLabelElement; input: HTMLInputElement } {
  const label = document.createElement("label");
  const span = document.createElement("span");
  span.textContent = labelText;
  const input = document.createElement("input");
  input.type = "text";
  input.required = true;
  input.value = value;
  label.append(span, input);
  return { label, input };
}

function button(text: string, type: "button" | "submit" = "button"): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = type;
  b.textContent = text;
  return b;
}

/** The visible name as a link label: "\" doubled, brackets escaped, each line break a space. */
export function linkName(raw: string): string {
  return raw
    .trim()
    .replace(/\\/g, "\\\\")
    .replace(/([[\]])/g, "\\$1")
    .replace(/[\r\n]/g, " ");
}

/** An ordinary link shown as a button: its span in the text, its label and its destination. */
export interface LinkButtonState {
  from: number;
  to: number;
  label: string;
  destination: string;
}

export function editLinkDialog(view: EditorView, link: LinkButtonState): HTMLDialogElement {
  const store = notesStore.getState();
  const tab = store.activeTab();
  const opened = { doc: view.state.doc as Text, tabId: tab?.id ?? null, path: tab?.path ?? null };
  const valid = () => {
    const t = notesStore.getState().activeTab();
    return view.dom.isConnected && view.state.doc === opened.doc && t?.id === opened.tabId && (t?.path ?? null) === opened.path;
  };

  const d = document.createElement("dialog");
  d.className = "close-note-dialog file-link-dialog";
  d.setAttribute("role", "dialog");
  d.setAttribute("aria-label", "Editar enlace");
  const form = document.createElement("form");
  const heading = document.createElement("h2");
  heading.textContent = "Editar enlace";
  const name = field("Nombre visible", link.label);
  const target = field("Archivo de destino", link.destination);
  const message = document.createElement("p");
  message.setAttribute("role", "alert");
  const actions = document.createElement("div");
  actions.className = "slash-modal-actions";
  const choose = button("Elegir archivo…");
  const cancel = button("Cancelar");
  const save = button("Guardar enlace", "submit");
  choose.disabled = !isDesktop() || !opened.path;
  actions.append(choose, cancel, save);
  form.append(heading, name.label, target.label, message, actions);
  d.append(form);

  // Closing while the target is prepared ends that action: its copy goes and the link stays.
  const stop = new AbortController();
  const close = () => {
    stop.abort();
    if (d.open) d.close();
    d.remove();
    if (view.dom.isConnected) view.focus();
  };
  cancel.addEventListener("click", close);
  d.addEventListener("cancel", (e) => {
    e.preventDefault();
    close();
  });
  choose.addEventListener("click", async () => {
    try {
      const picked = await dialog.open({ directory: false, title: "Elegir destino del enlace" });
      if (!picked || !opened.path) return;
      const t = linkTarget(opened.path, picked);
      if (!t.ok) throw t.message;
      target.input.value = t.value;
    } catch {
      message.textContent = LINK_MESSAGES.chooseFailed;
    }
  });

  let running = false;
  form.addEventListener("submit", async (e) => {
    e.preventDefault();
    if (running) return;
    if (!valid()) {
      message.textContent = LINK_MESSAGES.stale;
      return;
    }
    const destination = target.input.value.trim();
    const notePath = opened.path;
    const resolved = notePath ? resolveLink(notePath, destination) : null;
    if (!notePath || !resolved || /[\r\n\0]/.test(destination)) {
      message.textContent = LINK_MESSAGES.badTarget;
      return;
    }
    const label = linkName(name.input.value);
    if (label === "") return;
    running = true;
    save.disabled = true;
    try {
      const prepared = await bringLinkTarget(notePath, resolved, stop.signal);
      if (stop.signal.aborted) return;
      if (!valid()) throw LINK_MESSAGES.stale;
      const t = linkTarget(notePath, prepared);
      if (!t.ok) throw t.message;
      const text = `[${label}](${t.value}${linkSuffix(destination)})`;
      view.dispatch({ changes: { from: link.from, to: link.to, insert: text }, selection: { anchor: link.from + text.length }, userEvent: "input" });
      close();
    } catch (err) {
      message.textContent = userSentence(err, LINK_MESSAGES.prepareFailed);
    } finally {
      running = false;
      save.disabled = false;
    }
  });

  document.body.append(d);
  d.showModal();
  name.input.focus();
  return d;
}
