// Links in the text shown as widgets: a file link becomes a chip that opens the attached
// copy and can be dragged elsewhere in the note; an ordinary link to a local file or note
// becomes a button with "Editar", which opens the link dialog.
import { isolateHistory } from "@codemirror/commands";
import { foldedRanges } from "@codemirror/language";
import { StateField, type EditorState, type Text } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { notify } from "../../events/editorEvents";
import { isNotePath, linkDestination, resolveLink, unescapeMarkdown } from "../../format";
import { isDesktop, userSentence } from "../../native";
import { carryPartial, completesLinks, isPartial, linksCarried, linksOf, markPartial, openingLinks } from "../aids/linkScan";
import { notesStore, openWithSystem, pathExists } from "../../notes";
import { fileButtonContent, openAttachment } from "./fileButton";
import { editLinkDialog, type LinkButtonState } from "./linkDialog";

/** The drag type of a file chip, with the data "archivo". */
export const CHIP_DRAG_TYPE = "application/x-tarvo-kelmot-attachment";

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const PLAIN_LINK = /^\[((?:\\.|[^\]\\])*)\]\((<[^<>\n]*>|[^\s<>]+)\)$/s;

export interface ChipState {
  from: number;
  to: number;
  name: string;
  destination: string;
}

interface DragRecord {
  doc: Text;
  from: number;
  to: number;
}
const drags = new WeakMap<EditorView, DragRecord>();

function touchesFold(state: EditorState, from: number, to: number): boolean {
  let touches = false;
  foldedRanges(state).between(from, to, () => {
    touches = true;
    return false;
  });
  return touches;
}

export type LinkWidget = { kind: "chip"; state: ChipState } | { kind: "link"; state: LinkButtonState };

/** The links of a state that show as widgets, in document order (of `entries`, the state's links by default). */
export function linkWidgetsOf(state: EditorState, entries = linksOf(state)): LinkWidget[] {
  const out: LinkWidget[] = [];
  for (const entry of entries) {
    const link = entry.link;
    if (!link) continue;
    const text = state.sliceDoc(link.from, link.to);
    if (text.includes("\n")) continue;
    let widget: LinkWidget;
    if (entry.attachment) {
      const { label, destination } = entry.attachment;
      widget = { kind: "chip", state: { from: link.from, to: link.to, name: unescapeMarkdown(label), destination } };
    } else {
      const m = PLAIN_LINK.exec(text);
      if (!m) continue;
      const destination = linkDestination(m[2]);
      if ((SCHEME.test(destination) || /^(\/\/|#|\?)/.test(destination)) && !/^file:\/\//i.test(destination)) continue;
      const label = m[1].replace(/\\([\\[\]])/g, "$1");
      widget = { kind: "link", state: { from: link.from, to: link.to, label, destination } };
    }
    if (touchesFold(state, link.from, link.to)) continue;
    out.push(widget);
  }
  return out;
}

class ChipWidget extends WidgetType {
  constructor(readonly chip: ChipState) {
    super();
  }
  // The range is left out: a widget moved by an edit keeps its button, which reads where it
  // stands when used.
  eq(o: ChipWidget): boolean {
    return o.chip.name === this.chip.name && o.chip.destination === this.chip.destination;
  }
  toDOM(view: EditorView): HTMLElement {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "cm-dropped-file";
    b.title = `Abrir ${this.chip.name}`;
    b.setAttribute("aria-label", `Abrir ${this.chip.name}`);
    b.draggable = true;
    b.append(...fileButtonContent(this.chip.name));
    b.addEventListener("click", () => {
      const at = linkWidgetRange(view, b);
      if (at) view.dispatch({ selection: { anchor: at.from, head: at.to } });
      view.focus();
      void openAttachment(this.chip.destination);
    });
    b.addEventListener("dragstart", (e) => {
      e.stopPropagation();
      if (view.state.readOnly || !e.dataTransfer) {
        e.preventDefault();
        return;
      }
      const at = linkWidgetRange(view, b);
      if (!at) {
        e.preventDefault();
        return;
      }
      e.dataTransfer.effectAllowed = "move";
      e.dataTransfer.setData(CHIP_DRAG_TYPE, "archivo");
      drags.set(view, { doc: view.state.doc, from: at.from, to: at.to });
    });
    b.addEventListener("dragend", () => drags.delete(view));
    return b;
  }
  ignoreEvent(): boolean {
    return true;
  }
}

/** Opens the target of a link button: a note in the editor, any other file with its application. */
export async function openLinkTarget(destination: string): Promise<void> {
  const tab = notesStore.getState().activeTab();
  const target = tab?.path ? resolveLink(tab.path, destination) : null;
  if (!target || !isDesktop()) {
    notify("Guardá la nota y abrí el enlace desde la aplicación de escritorio.");
    return;
  }
  try {
    if (!(await pathExists(target))) throw "No encontré el archivo enlazado.";
    if (isNotePath(target)) await notesStore.getState().openPath(target);
    else await openWithSystem(target);
  } catch (e) {
    notify(userSentence(e, "No pude abrir el enlace."));
  }
}

class LinkButtonWidget extends WidgetType {
  constructor(readonly link: LinkButtonState) {
    super();
  }
  eq(o: LinkButtonWidget): boolean {
    return o.link.label === this.link.label && o.link.destination === this.link.destination;
  }
  toDOM(view: EditorView): HTMLElement {
    const span = document.createElement("span");
    span.className = "cm-file-link";
    const name = document.createElement("button");
    name.type = "button";
    name.className = "cm-file-link-name";
    name.textContent = this.link.label;
    name.title = `Abrir ${this.link.destination}`;
    name.addEventListener("click", () => void openLinkTarget(this.link.destination));
    const edit = document.createElement("button");
    edit.type = "button";
    edit.className = "cm-file-link-edit";
    edit.textContent = "Editar";
    edit.title = "Cambiar nombre visible y archivo";
    edit.setAttribute("aria-label", `Editar enlace ${this.link.label}`);
    edit.addEventListener("click", () => {
      const at = linkWidgetRange(view, span);
      if (at) editLinkDialog(view, { ...this.link, from: at.from, to: at.to });
    });
    span.append(name, edit);
    return span;
  }
  ignoreEvent(): boolean {
    return true;
  }
}

function buildWidgets(state: EditorState, opening = false): DecorationSet {
  const { entries, partial } = opening ? openingLinks(state) : { entries: linksOf(state), partial: false };
  const set = Decoration.set(
    linkWidgetsOf(state, entries).map((w) =>
      Decoration.replace({ widget: w.kind === "chip" ? new ChipWidget(w.state) : new LinkButtonWidget(w.state) }).range(w.state.from, w.state.to),
    ),
  );
  return markPartial(set, partial);
}

const foldsChanged = (a: EditorState, b: EditorState) => foldedRanges(a) !== foldedRanges(b);

/**
 * The link widget field: rebuilt when the links or the folds change, only moved by an edit that
 * leaves every link as it was (typing words); each widget is one atomic step. A long note opens
 * with the widgets of its first stretch and gets the rest once it is on screen.
 */
export const fileLinkWidgets = StateField.define<DecorationSet>({
  create: (state) => buildWidgets(state, true),
  update: (deco, tr) => {
    if (foldsChanged(tr.startState, tr.state) || (completesLinks(tr) && isPartial(deco))) return buildWidgets(tr.state);
    if (!tr.docChanged) return deco;
    return linksCarried(tr) ? carryPartial(deco, tr.changes) : buildWidgets(tr.state);
  },
  // Given to the view as a function: the editor draws them all the same, but leaves them out of
  // its height map, which would otherwise keep a node for every link's line and walk them all on
  // every key. (Each widget stays on one line, as a function's decorations must.)
  provide: (f) => [EditorView.decorations.of((v) => v.state.field(f)), EditorView.atomicRanges.of((v) => v.state.field(f))],
});

/** Where a link widget shown by `dom` stands now, or null when it is not in the note any more. */
export function linkWidgetRange(view: EditorView, dom: HTMLElement): { from: number; to: number } | null {
  let pos: number;
  try {
    pos = view.posAtDOM(dom);
  } catch {
    return null;
  }
  let found: { from: number; to: number } | null = null;
  view.state.field(fileLinkWidgets, false)?.between(pos, pos, (from, to) => {
    if (from === pos || (from < pos && pos < to)) {
      found = { from, to };
      return false;
    }
  });
  return found;
}

/** Finishes a chip drag at a position: the link moves there, after `prefix(position)`. */
export function moveFileLinkDrop(view: EditorView, position: number, prefix: (doc: Text, position: number) => string): void {
  const drag = drags.get(view);
  drags.delete(view);
  if (!drag || drag.doc !== view.state.doc || view.state.readOnly) return;
  if (position >= drag.from && position <= drag.to) return;
  const text = view.state.sliceDoc(drag.from, drag.to);
  const insert = prefix(view.state.doc, position) + text;
  const changes = view.state.changes([
    { from: drag.from, to: drag.to },
    { from: position, insert },
  ]);
  const end = changes.mapPos(position, 1);
  view.dispatch({
    changes,
    selection: { anchor: end - text.length, head: end },
    userEvent: "move.drop",
    annotations: isolateHistory.of("full"),
    scrollIntoView: true,
  });
  view.focus();
}

/** Whether a chip drag of this view is under way (its record is set). */
export function chipDragging(view: EditorView): boolean {
  return drags.has(view);
}
