// Files dropped from the desktop's file manager. The webview does not hand the page such
// files, so the native side takes the drop, grants the dropped paths to this window for
// reading, and sends their paths with the drop point. Here they become a drop on the
// element under that point, whose data reads the files through the file-system plugin:
// the editor and the sidebar take it as any drop with files. While such a drag moves over the
// page, its point comes too: the element under it gets the enter, over and leave events of a
// drag with files, so it shows that it takes the drop as it would for a drag inside the page.
import { listen, type Unlisten } from "./bridge";
import { fs } from "./plugins";

export const FILES_DROPPED_EVENT = "marco:archivos-soltados";
export const FILES_HOVER_EVENT = "marco:arrastre-archivos";

export interface NativeDrop {
  paths: string[];
  x: number;
  y: number;
}

/** A file on disk with the shape of a page File: its bytes are read when asked. */
export interface DiskFile {
  name: string;
  type: string;
  size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

interface Entry {
  name: string;
  isFile: boolean;
  isDirectory: boolean;
  file?(ok: (f: DiskFile) => void, fail?: (e: unknown) => void): void;
  createReader?(): { readEntries(ok: (entries: Entry[]) => void, fail?: (e: unknown) => void): void };
}

const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);

function diskFile(path: string, size: number): DiskFile {
  return {
    name: nameOf(path),
    type: "",
    size,
    arrayBuffer: async () => {
      const bytes = await fs.readFile(path);
      return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
    },
  };
}

/**
 * A named pipe, a socket or a device: dropped as a file, so the drop says it could not be read,
 * but its bytes are never asked for (a pipe's read would wait for a writer).
 */
function unreadableFile(path: string): DiskFile {
  const name = nameOf(path);
  return { name, type: "", size: 0, arrayBuffer: () => Promise.reject(`No pude leer «${name}».`) };
}

function fileEntry(path: string, size: number, file: DiskFile = diskFile(path, size)): Entry {
  return { name: nameOf(path), isFile: true, isDirectory: false, file: (ok) => ok(file) };
}

function folderEntry(path: string): Entry {
  return {
    name: nameOf(path),
    isFile: false,
    isDirectory: true,
    createReader() {
      let done = false;
      return {
        readEntries(ok, fail) {
          if (done) return ok([]);
          done = true;
          void (async () => {
            const out: Entry[] = [];
            for (const e of await fs.readDir(path)) {
              if (e.isSymlink) continue;
              const child = `${path}/${e.name}`;
              if (e.isDirectory) out.push(folderEntry(child));
              else if (e.isFile) out.push(fileEntry(child, (await fs.lstat(child)).size));
            }
            return out;
          })().then(ok, (e) => fail?.(e));
        },
      };
    },
  };
}

/** The data of the drop, as the page's drag-and-drop data would hold it. */
export async function dropData(paths: readonly string[]) {
  const items: { kind: "file"; type: string; getAsFile(): DiskFile | null; webkitGetAsEntry(): Entry }[] = [];
  const files: DiskFile[] = [];
  for (const path of paths) {
    const info = await fs.lstat(path);
    if (info.isDirectory) {
      items.push({ kind: "file", type: "", getAsFile: () => null, webkitGetAsEntry: () => folderEntry(path) });
    } else if (info.isFile || !info.isSymlink) {
      const f = info.isFile ? diskFile(path, info.size) : unreadableFile(path);
      files.push(f);
      items.push({ kind: "file", type: "", getAsFile: () => f, webkitGetAsEntry: () => fileEntry(path, f.size, f) });
    }
  }
  return {
    types: ["Files"],
    files,
    items,
    dropEffect: "copy",
    effectAllowed: "copy",
    getData: () => "",
    setData: () => {},
  };
}

function dispatchDrag(target: Element, type: string, x: number, y: number, data: object, relatedTarget: Element | null = null): void {
  const e = new DragEvent(type, { bubbles: true, cancelable: type !== "dragleave", clientX: x, clientY: y, relatedTarget });
  Object.defineProperty(e, "dataTransfer", { value: data });
  target.dispatchEvent(e);
}

/** What a drag with files carries before the drop: its kind, not yet the files. */
const hoverData = { types: ["Files"], files: [], items: [], dropEffect: "copy", effectAllowed: "copy", getData: () => "", setData: () => {} };
let hovered: { target: Element; x: number; y: number } | null = null;

/** The drag moved to a point of the page (enter and leave as it crosses elements), or left it (null). */
export function hoverAt(point: { x: number; y: number } | null): void {
  const target = point ? document.elementFromPoint(point.x, point.y) : null;
  const before = hovered;
  if (before && before.target !== target) {
    hovered = null;
    if (before.target.isConnected) dispatchDrag(before.target, "dragleave", point?.x ?? before.x, point?.y ?? before.y, hoverData, target);
  }
  if (!point || !target) return;
  if (!hovered) dispatchDrag(target, "dragenter", point.x, point.y, hoverData, before?.target ?? null);
  hovered = { target, x: point.x, y: point.y };
  dispatchDrag(target, "dragover", point.x, point.y, hoverData);
}

/** Sends the drop to the element under its point: a dragover, then the drop itself. */
export async function deliverDrop(drop: NativeDrop): Promise<void> {
  hovered = null;
  const target = document.elementFromPoint(drop.x, drop.y);
  if (!target) return;
  const data = await dropData(drop.paths);
  for (const type of ["dragenter", "dragover", "drop"]) dispatchDrag(target, type, drop.x, drop.y, data);
}

/** Listens for drags and drops from the file manager for as long as the page lives. */
export async function startFileDrops(): Promise<Unlisten> {
  const stops = await Promise.all([
    listen<NativeDrop>(FILES_DROPPED_EVENT, (d) => {
      if (!d || !Array.isArray(d.paths) || typeof d.x !== "number" || typeof d.y !== "number") return;
      deliverDrop(d).catch((e) => console.error(e));
    }),
    listen<{ x: number; y: number } | null>(FILES_HOVER_EVENT, (p) => {
      hoverAt(p && typeof p.x === "number" && typeof p.y === "number" ? p : null);
    }),
  ]);
  return () => stops.forEach((stop) => stop());
}
