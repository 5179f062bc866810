// Local images shown in place of their Markdown: read through the file-system plugin, one
// selectable at a time, resized by dragging its edges or corners (or with the arrow keys on
// a corner), the new width written back as a sized image.
import { isolateHistory } from "@codemirror/commands";
import { foldedRanges } from "@codemirror/language";
import { StateEffect, StateField, type EditorState } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { formatSizedImage, linkDestination, linkSuffix, relativeLink, resolveLink, unescapeMarkdown } from "../../format";
import { fs, isDesktop } from "../../native";
import { carryPartial, completesLinks, isPartial, linksCarried, linksOf, markPartial, openingLinks } from "../aids/linkScan";
import type { LinkTargetEntry } from "../../format/scan";
import { imageTypeForName, pictureTooLarge } from "./imageTypes";

export interface ImageRef {
  note: string;
  path: string;
  type: string;
  source: string;
  destination: string;
  width?: number;
  alt: string;
  title?: string;
}

export const setNotePath = StateEffect.define<string | null>();

export const notePathField = StateField.define<string | null>({
  create: () => null,
  update: (v, tr) => {
    for (const e of tr.effects) if (e.is(setNotePath)) v = e.value;
    return v;
  },
});

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;

/** The images of a state that show as previews (of `entries`, the state's links by default). */
export function imageRefsOf(state: EditorState, entries?: readonly LinkTargetEntry[]): { from: number; to: number; ref: ImageRef }[] {
  const note = state.field(notePathField, false);
  if (!note || !isDesktop()) return [];
  const out: { from: number; to: number; ref: ImageRef }[] = [];
  const folds = foldedRanges(state);
  for (const entry of entries ?? linksOf(state)) {
    const image = entry.image;
    if (!image) continue;
    const source = state.sliceDoc(image.from, image.to);
    if (source.includes("\n")) continue;
    const destination = linkDestination(state.sliceDoc(entry.from, entry.to));
    if (SCHEME.test(destination) || destination.startsWith("/")) continue;
    const path = resolveLink(note, destination);
    const type = path ? imageTypeForName(path) : undefined;
    if (!path || !type) continue;
    let folded = false;
    folds.between(image.from, image.to, () => {
      folded = true;
      return false;
    });
    if (folded) continue;
    const ref: ImageRef = { note, path, type, source, destination, alt: unescapeMarkdown(image.alt) };
    if (image.width !== undefined) ref.width = image.width;
    if (image.title !== undefined) ref.title = unescapeMarkdown(image.title);
    out.push({ from: image.from, to: image.to, ref });
  }
  return out;
}

/** What a width change writes in place of the image, or null when nothing changes. */
export function resizedImageText(ref: ImageRef, width: number, natural: number): string | null {
  const current = ref.width ?? natural;
  if (width === current) return null;
  if (width === natural && !ref.alt && ref.title === undefined) {
    const rel = relativeLink(ref.note, ref.path);
    if (!rel.ok) return null;
    return `![](${rel.value}${linkSuffix(ref.destination)})`;
  }
  return formatSizedImage(ref.destination, width, ref.alt, ref.title ?? "");
}

/** The selected image of each editor. */
const selectedIn = new WeakMap<EditorView, ImageView>();

const HANDLES: readonly [string, number, number, string?][] = [
  ["w", -1, 0],
  ["e", 1, 0],
  ["n", 0, -1],
  ["s", 0, 1],
  ["nw", -1, -1, "superior izquierda"],
  ["ne", 1, -1, "superior derecha"],
  ["sw", -1, 1, "inferior izquierda"],
  ["se", 1, 1, "inferior derecha"],
];

class ImageView {
  readonly wrapper = document.createElement("span");
  readonly img = document.createElement("img");
  private url: string | null = null;
  private destroyed = false;
  private outside = (e: Event) => {
    if (!this.wrapper.contains(e.target as Node)) this.select(false);
  };

  constructor(
    public ref: ImageRef,
    private view: EditorView,
  ) {
    this.wrapper.className = "cm-note-image";
    const preview = document.createElement("span");
    preview.className = "cm-note-image-preview";
    this.img.draggable = false;
    preview.append(this.img);
    for (const [dir, x, y, corner] of HANDLES) {
      const h = document.createElement(corner ? "button" : "span");
      h.className = `cm-note-image-handle cm-note-image-handle-${dir}`;
      if (h instanceof HTMLButtonElement) {
        h.type = "button";
        h.setAttribute("aria-label", `Cambiar tamaño de la imagen, esquina ${corner}`);
        h.addEventListener("keydown", (e) => this.arrowKey(e));
      }
      h.addEventListener("pointerdown", (e) => this.dragHandle(e as PointerEvent, h, x, y));
      preview.append(h);
    }
    const fallback = document.createElement("span");
    fallback.className = "cm-note-image-source";
    this.wrapper.append(preview, fallback);
    this.img.addEventListener("mousedown", (e) => e.preventDefault());
    this.img.addEventListener("click", () => {
      this.view.focus();
      this.select(true);
    });
    this.wrapper.addEventListener("keydown", (e) => {
      if (e.target !== this.wrapper) return;
      if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        this.select(true);
      } else if (e.key === "Escape") {
        this.select(false);
        this.view.focus();
      }
    });
    this.update(ref);
    void this.load();
  }

  update(ref: ImageRef): void {
    this.ref = ref;
    (this.wrapper.lastChild as HTMLElement).textContent = ref.source;
    this.img.alt = ref.alt || "Imagen adjunta";
    if (ref.title) this.img.title = ref.title;
    else this.img.removeAttribute("title");
    this.img.style.width = ref.width !== undefined ? `${ref.width}px` : "";
  }

  private async load(): Promise<void> {
    try {
      const bytes = await fs.readFile(this.ref.path);
      // A picture over the pixel limit is never decoded: its text stays in its place.
      if (this.destroyed || pictureTooLarge(bytes, { name: this.ref.path, type: this.ref.type })) return;
      this.url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: this.ref.type }));
      this.img.onload = () => {
        this.wrapper.classList.add("is-loaded");
        this.wrapper.tabIndex = 0;
        this.view.requestMeasure();
      };
      this.img.onerror = () => this.release();
      this.img.src = this.url;
    } catch {
      // the source text stays
    }
  }

  private release(): void {
    if (this.url) URL.revokeObjectURL(this.url);
    this.url = null;
  }

  select(on: boolean): void {
    if (on) {
      const before = selectedIn.get(this.view);
      if (before && before !== this) before.select(false);
      selectedIn.set(this.view, this);
      this.wrapper.classList.add("is-selected");
      document.addEventListener("pointerdown", this.outside, true);
      document.addEventListener("focusin", this.outside, true);
    } else {
      if (selectedIn.get(this.view) === this) selectedIn.delete(this.view);
      this.wrapper.classList.remove("is-selected");
      document.removeEventListener("pointerdown", this.outside, true);
      document.removeEventListener("focusin", this.outside, true);
    }
  }

  private renderedWidth(): number {
    return this.img.getBoundingClientRect().width / (this.view.scaleX || 1);
  }

  private clamp(width: number): number {
    const max = this.view.contentDOM.getBoundingClientRect().width / (this.view.scaleX || 1);
    return Math.round(Math.max(1, Math.min(max || width, width)));
  }

  private arrowKey(e: KeyboardEvent): void {
    const step = e.key === "ArrowRight" || e.key === "ArrowDown" ? 8 : e.key === "ArrowLeft" || e.key === "ArrowUp" ? -8 : 0;
    if (!step) return;
    e.preventDefault();
    e.stopPropagation();
    this.saveWidth(this.clamp(this.renderedWidth() + step));
  }

  private dragHandle(e: PointerEvent, handle: HTMLElement, sx: number, sy: number): void {
    if (e.button !== 0 || this.view.state.readOnly) return;
    e.preventDefault();
    e.stopPropagation();
    handle.setPointerCapture(e.pointerId);
    const doc = this.view.state.doc;
    const start = this.renderedWidth();
    const rect = this.img.getBoundingClientRect();
    const ratio = rect.height > 0 ? rect.width / rect.height : 1;
    let live: number | null = null;
    let dragged = false;
    const move = (m: PointerEvent) => {
      const dx = (m.clientX - e.clientX) * sx;
      const dy = (m.clientY - e.clientY) * sy;
      if (!dragged && Math.abs(dx) < 2 && Math.abs(dy) < 2) return;
      dragged = true;
      const delta = Math.abs(dx) >= Math.abs(dy * ratio) ? dx : dy * ratio;
      live = this.clamp(start + delta / (this.view.scaleX || 1));
      this.img.style.width = `${live}px`;
    };
    const end = (save: boolean) => {
      handle.removeEventListener("pointermove", move);
      handle.removeEventListener("pointerup", up);
      handle.removeEventListener("lostpointercapture", lost);
      const width = live;
      live = null;
      this.update(this.ref);
      if (save && dragged && width !== null && this.view.state.doc === doc && width !== Math.round(start)) this.saveWidth(width);
    };
    const up = () => end(true);
    const lost = () => end(false);
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", up);
    handle.addEventListener("lostpointercapture", lost);
  }

  saveWidth(width: number): void {
    const v = this.view;
    if (!this.wrapper.isConnected || v.state.readOnly || !this.img.naturalWidth) return;
    const text = resizedImageText(this.ref, width, this.img.naturalWidth);
    if (text === null) return;
    let pos: number;
    try {
      pos = v.posAtDOM(this.wrapper);
    } catch {
      return;
    }
    if (v.state.sliceDoc(pos, pos + this.ref.source.length) !== this.ref.source) return;
    v.dispatch({ changes: { from: pos, to: pos + this.ref.source.length, insert: text }, userEvent: "input", annotations: isolateHistory.of("full") });
  }

  destroy(): void {
    this.destroyed = true;
    this.select(false);
    this.release();
  }
}

const views = new WeakMap<HTMLElement, ImageView>();

class ImageWidget extends WidgetType {
  constructor(readonly ref: ImageRef) {
    super();
  }
  eq(o: ImageWidget): boolean {
    return o.ref.path === this.ref.path && o.ref.note === this.ref.note && o.ref.source === this.ref.source;
  }
  toDOM(view: EditorView): HTMLElement {
    const v = new ImageView(this.ref, view);
    views.set(v.wrapper, v);
    return v.wrapper;
  }
  updateDOM(dom: HTMLElement): boolean {
    const v = views.get(dom);
    if (!v || v.ref.path !== this.ref.path) return false;
    v.update(this.ref);
    return true;
  }
  destroy(dom: HTMLElement): void {
    views.get(dom)?.destroy();
  }
  ignoreEvent(e: Event): boolean {
    return !(e instanceof KeyboardEvent && (e.metaKey || e.ctrlKey));
  }
}

function buildPreviews(state: EditorState, opening = false): DecorationSet {
  // Without a note path or outside the desktop app nothing shows: the links are not read.
  const { entries, partial } = opening && state.field(notePathField, false) && isDesktop() ? openingLinks(state) : { entries: undefined, partial: false };
  return markPartial(Decoration.set(imageRefsOf(state, entries).map((i) => Decoration.replace({ widget: new ImageWidget(i.ref) }).range(i.from, i.to))), partial);
}

/** A long note opens with the previews of its first stretch and gets the rest once it is on screen. */
export const previewField = StateField.define<DecorationSet>({
  create: (state) => buildPreviews(state, true),
  update: (deco, tr) => {
    if (tr.effects.some((e) => e.is(setNotePath)) || foldedRanges(tr.startState) !== foldedRanges(tr.state) || (completesLinks(tr) && isPartial(deco))) {
      return buildPreviews(tr.state);
    }
    if (!tr.docChanged) return deco;
    // Typing words leaves every image where it was, only moved.
    return linksCarried(tr) ? carryPartial(deco, tr.changes) : buildPreviews(tr.state);
  },
  provide: (f) => [EditorView.decorations.from(f), EditorView.atomicRanges.of((v) => v.state.field(f))],
});

/** The preview extensions, for a note at `notePath`. */
export function imagePreviews(notePath: string | null) {
  return [notePathField.init(() => notePath), previewField];
}
