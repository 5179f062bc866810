// What the user does to entries from the sidebar: making notes and folders and naming
// them in place, renaming, moving by dragging, arranging, bringing files in from the
// file manager and deleting to the Trash.
import { EditorEvent, fire, notify } from "../events/editorEvents";
import { finishProvisional, unmarkProvisional } from "../events/fileChanges";
import {
  copyDropped,
  createEmptyNote,
  createFolder,
  joinCause,
  listFolder,
  walkNotes,
  writeErrorText,
  type DroppedItem,
  type FileSource,
  type FolderEntry,
} from "../notes/files";
import { settle } from "../notes/save";
import { notesStore } from "../notes/store";
import { confirmDelete } from "../shell/confirmDelete";
import { baseName, isNoteName, joinPath, parentFolder, stripNoteExtension } from "../shared/paths";
import { cancelNewEntry, OpenElsewhereError, relocateEntry, trashEntry } from "./entryOps";
import { dropAllowed, quietListing, reorderOnDrop, type DropTarget } from "./order";
import { expandFolder, isInside, loadFolder, setExpanded, treeStore, vault } from "./tree";

export const NAME_RULE = 'El nombre no puede empezar con punto ni llevar / \\ : * ? " < > |';
// eslint-disable-next-line no-control-regex
const FORBIDDEN = /[\\/:*?"<>|\u0000-\u001f]/;
const NOTE_EXT = /\.(md|markdown|txt)$/i;

let committing = false;

export function displayName(e: { name: string; isDir: boolean }): string {
  return e.isDir ? e.name : stripNoteExtension(e.name);
}

export function nameRefused(name: string): boolean {
  return FORBIDDEN.test(name) || name.startsWith(".");
}

/** The file name a typed name gives: as typed for a folder or a name with a note extension. */
export function typedFileName(typed: string, currentName: string, isFolder: boolean): string {
  if (isFolder || NOTE_EXT.test(typed)) return typed;
  const ext = /\.(md|markdown|txt)$/i.exec(currentName)?.[0] ?? ".md";
  return typed + ext;
}

export function setRenamingMode(on: boolean): void {
  const root = document.documentElement;
  if (on && !root.classList.contains("tree-renaming")) {
    const active = document.activeElement as HTMLElement | null;
    if (active?.closest(".cm-editor")) active.blur();
  }
  root.classList.toggle("tree-renaming", on);
}

export function placeOf(entry: { path: string; isDir: boolean } | null): string | null {
  if (!entry) return vault();
  return entry.isDir ? entry.path : parentFolder(entry.path);
}

function findEntry(path: string): FolderEntry | undefined {
  return treeStore.getState().listings.get(parentFolder(path))?.find((e) => e.path === path);
}

export function announceLinkUpdates(count: number): void {
  if (count <= 0) return;
  notify(count === 1 ? "Actualicé los enlaces de 1 nota." : `Actualicé los enlaces de ${count} notas.`, "ok");
}

export function startRename(entry: FolderEntry): void {
  setRenamingMode(true);
  treeStore.setState({ selected: entry.path, rename: { path: entry.path, value: displayName(entry), isNew: false } });
}

export async function newNoteIn(place: string): Promise<void> {
  let made: string | null = null;
  try {
    await settle();
    const previous = notesStore.getState().activeTab() ?? null;
    made = await createEmptyNote(place, "Sin título", { provisional: true });
    if (!notesStore.getState().sidebarOpen) {
      finishProvisional(made);
      return;
    }
    expandFolder(place);
    await loadFolder(place);
    setRenamingMode(true);
    await notesStore.getState().openPath(made);
    treeStore.setState({ selected: made, rename: { path: made, value: "Sin título", isNew: true, previous } });
  } catch (e) {
    if (made) finishProvisional(made);
    if (!treeStore.getState().rename) setRenamingMode(false);
    notify(joinCause("No pude crear la nota", await writeErrorText(e, place)));
  }
}

export async function newFolderIn(place: string): Promise<void> {
  let made: string | null = null;
  try {
    made = await createFolder(place, "Sin título", { provisional: true });
    expandFolder(place);
    await loadFolder(place);
    setRenamingMode(true);
    treeStore.setState({ selected: made, rename: { path: made, value: baseName(made), isNew: true } });
  } catch (e) {
    if (made) finishProvisional(made);
    if (!treeStore.getState().rename) setRenamingMode(false);
    notify(joinCause("No pude crear la carpeta", await writeErrorText(e, place)));
  }
}

export function afterMove(from: string, to: string, isDirectory: boolean): void {
  const s = treeStore.getState();
  const wasExpanded = s.expanded.has(from);
  if (isDirectory) {
    const next = new Set<string>();
    for (const p of s.expanded) next.add(p === from || isInside(p, from) ? to + p.slice(from.length) : p);
    setExpanded(next);
    const listings = new Map(s.listings);
    for (const k of [...listings.keys()]) if (k === from || isInside(k, from)) listings.delete(k);
    treeStore.setState({ listings });
  }
  treeStore.setState({ selected: to });
  void (async () => {
    await loadFolder(parentFolder(from));
    if (parentFolder(to) !== parentFolder(from)) await loadFolder(parentFolder(to));
    if (isDirectory) {
      for (const p of treeStore.getState().expanded) if (isInside(p, to)) await loadFolder(p);
      if (wasExpanded) await loadFolder(to);
    }
  })();
}

export async function commitRename(keep: boolean): Promise<void> {
  const r = treeStore.getState().rename;
  if (!r || committing) return;
  committing = true;
  const path = r.path;
  const listed = findEntry(path);
  const isFolder = listed ? listed.isDir : !isNoteName(baseName(path));
  const typed = r.value.trim();
  treeStore.setState({ rename: null });
  setRenamingMode(false);
  let finalPath = path;
  let release = r.isNew;
  try {
    if (!keep && r.isNew) {
      release = false;
      const removed = await cancelNewEntry(path, isFolder, r.previous);
      if (removed) {
        unmarkProvisional(path);
        const on = notesStore.getState().activeTab()?.path ?? null;
        const s = treeStore.getState();
        const expanded = new Set(s.expanded);
        if (expanded.delete(path)) setExpanded(expanded);
        const listings = new Map(s.listings);
        listings.delete(path);
        treeStore.setState({ selected: on, listings });
        await loadFolder(parentFolder(path));
      } else finishProvisional(path);
      return;
    }
    if (!keep || typed === "") return;
    if (nameRefused(typed)) {
      notify(NAME_RULE);
      return;
    }
    const to = joinPath(parentFolder(path), typedFileName(typed, baseName(path), isFolder));
    if (to === path) return;
    try {
      const count = await relocateEntry(path, to, isFolder);
      finalPath = to;
      announceLinkUpdates(count);
      afterMove(path, to, isFolder);
    } catch (e) {
      notify(e instanceof OpenElsewhereError ? e.message : joinCause("No pude renombrar", await writeErrorText(e, parentFolder(path))));
    }
  } finally {
    if (release) finishProvisional(path, finalPath);
    committing = false;
    if (r.isNew && !isFolder) fire(EditorEvent.focus);
  }
}

/** A new entry whose field is still open when the sidebar closes or the folder changes. */
export function releaseUnfinished(sidebarClosing: boolean): void {
  const r = treeStore.getState().rename;
  if (r && r.isNew && !committing) {
    finishProvisional(r.path);
    treeStore.setState({ rename: null });
  }
  if (sidebarClosing) setRenamingMode(false);
}

export async function deleteEntry(entry: FolderEntry, focusTree: () => void): Promise<void> {
  const root = vault();
  if (!root || !isInside(entry.path, root)) return;
  const name = displayName(entry);
  const notes = entry.isDir ? (await walkNotes(entry.path, 0, 1000)).length : undefined;
  const ok = await confirmDelete({ isDir: entry.isDir, name, notes });
  if (!ok) {
    if (document.activeElement === document.body || document.activeElement === null) focusTree();
    return;
  }
  try {
    await trashEntry(entry.path, entry.isDir);
    if (entry.isDir) {
      const s = treeStore.getState();
      const expanded = new Set([...s.expanded].filter((p) => p !== entry.path && !isInside(p, entry.path)));
      setExpanded(expanded);
      const listings = new Map(s.listings);
      for (const k of [...listings.keys()]) if (k === entry.path || isInside(k, entry.path)) listings.delete(k);
      treeStore.setState({ listings });
    }
    treeStore.setState({ selected: null });
    await loadFolder(parentFolder(entry.path));
    notify(entry.isDir ? `La carpeta «${name}» quedó en la Papelera.` : `La nota «${name}» quedó en la Papelera.`, "ok");
  } catch (e) {
    notify(e instanceof OpenElsewhereError ? e.message : `No pude borrar «${name}». No se borró nada: sigue en su lugar.`);
  }
  focusTree();
}

/** Places the paths at a line target; false when the cached listing had to stand in. */
export async function placeInOrder(target: DropTarget, paths: string[]): Promise<boolean> {
  if (target.kind === "folder") return true;
  try {
    const listing = await quietListing(() => listFolder(target.dir));
    reorderOnDrop(target.dir, listing, paths, target);
    return true;
  } catch {
    const cached = [...(treeStore.getState().listings.get(target.dir) ?? [])];
    for (const p of paths) if (!cached.some((e) => e.path === p)) cached.push({ name: baseName(p), path: p, isDir: false });
    reorderOnDrop(target.dir, cached, paths, target);
    return false;
  }
}

export async function moveEntry(entry: { path: string; isDir: boolean; name: string }, target: DropTarget): Promise<void> {
  const dir = target.dir;
  if (entry.isDir && dir === entry.path) return;
  if (dir === parentFolder(entry.path)) {
    if (target.kind !== "line") return;
    try {
      const placed = await placeInOrder(target, [entry.path]);
      await loadFolder(dir);
      if (!placed) notify("Se conservó el lugar de la nota. Para actualizar la lista, usá «Actualizar» o «Volver a intentar».", "ok");
    } catch {
      notify("No pude ordenar la carpeta. Las notas siguen en su lugar. Volvé a intentarlo.");
    }
    return;
  }
  if (!dropAllowed(target, entry)) {
    notify("Una carpeta no se puede mover adentro de sí misma.");
    return;
  }
  const to = joinPath(dir, entry.name);
  let count: number;
  try {
    count = await relocateEntry(entry.path, to, entry.isDir);
  } catch (e) {
    notify(
      e instanceof OpenElsewhereError ? e.message : joinCause(`No pude mover «${displayName(entry)}»`, await writeErrorText(e, dir)),
    );
    return;
  }
  announceLinkUpdates(count);
  const placed = await placeInOrder(target, [to]);
  expandFolder(dir);
  afterMove(entry.path, to, entry.isDir);
  if (!placed) notify(`«${displayName(entry)}» ya se movió. Para actualizar la lista, usá «Actualizar» o «Volver a intentar».`, "ok");
}

export async function dropFiles(target: DropTarget, items: ArrayLike<DroppedItem> | null, files: ArrayLike<FileSource> | null): Promise<void> {
  const dir = target.dir;
  try {
    const result = await copyDropped(dir, items, files);
    const straight = result.paths.filter((p) => parentFolder(p) === dir);
    const placed = straight.length > 0 ? await placeInOrder(target, straight) : true;
    expandFolder(dir);
    await loadFolder(dir);
    if (result.copied > 0) {
      notify(
        result.skipped > 0
          ? `Copié ${result.copied} nota(s). ${result.skipped} archivo(s) no son notas y quedaron afuera.`
          : `Copié ${result.copied} nota(s).`,
        "ok",
      );
      if (!placed) notify("Los archivos ya se copiaron. Para actualizar la lista, usá «Actualizar» o «Volver a intentar».", "ok");
    } else if (result.skipped > 0) {
      notify("Solo se pueden traer notas (.md, .markdown o .txt) y carpetas con notas.");
    }
  } catch (e) {
    notify(joinCause("No pude copiar los archivos", await writeErrorText(e, dir)));
    // Part of the drop may have been copied before the failure: show what is there now.
    expandFolder(dir);
    await loadFolder(dir);
  }
}
