// The three actions that change the notes folder's structure: moving or renaming an
// entry (with its attachment folder and the links into it), sending one to the Trash
// and removing an entry the sidebar has just made. Each runs as one job of the file
// queue and keeps tabs, layouts, orders and remembered tab ids in step with the disk.
import { emitFileChange } from "../events/fileChanges";
import { attachmentsFolder } from "../format/attachments";
import { clearPendingMoves, relocatePath, setPendingMoves, type Move } from "../format/links";
import { linkRewriter } from "../format/rewriteLater";
import type { rewriteLinks } from "../format/rewrite";
import { filesOpenElsewhere, fs } from "../native";
import { baseName, isNoteName, parentFolder, stripNoteExtension } from "../shared/paths";
import { readNote, renamePath, trashPath, walkNotes } from "../notes/files";
import { layoutFingerprint, layoutRecordFor, type LayoutRecord } from "../notes/layout";
import { normaliseLineEndings, withLineEnding } from "../notes/lineEndings";
import { cancelAutosave, runExclusive, saveTab, scheduleAutosave, settle, silentlyWritten } from "../notes/save";
import {
  claimedPaths,
  holdsUnsavedText,
  lineEndingByPath,
  newTabId,
  notesStore,
  remapRecentIds,
  getTab,
  patchTab,
  persist,
  setDeleting,
  UNTITLED,
  type Tab,
} from "../notes/store";
import { beginStructureChange, removeFromOrders, renameInOrders } from "./order";

export const LINK_SCAN_LIMIT = 2_000;
export const OUTSIDE_VAULT = "Solo se borra lo que está en la carpeta de notas.";

export class OpenElsewhereError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "OpenElsewhereError";
  }
}

/** The path itself or anything inside it; paths compare exactly (Linux tells case apart). */
export function atOrInside(path: string, entry: string): boolean {
  return path === entry || path.startsWith(entry.endsWith("/") ? entry : entry + "/");
}

function strictlyInside(path: string, folder: string): boolean {
  return path !== folder && atOrInside(path, folder);
}

export async function guardOpenElsewhere(path: string, operation: "move" | "trash"): Promise<void> {
  const held = (await filesOpenElsewhere()).find((p) => atOrInside(p, path));
  if (held === undefined) return;
  const name = stripNoteExtension(baseName(held)) || UNTITLED;
  const verb = operation === "move" ? "movió" : "borró";
  throw new OpenElsewhereError(
    `«${name}» está abierta en otra ventana de Tarvo Kelmot, así que no se ${verb} nada. Abrí otra nota en esa ventana o cerrala, y volvé a intentarlo.`,
  );
}

function dropLayouts(layouts: Record<string, LayoutRecord>, gone: (p: string) => boolean): Record<string, LayoutRecord> {
  const out: Record<string, LayoutRecord> = {};
  for (const [p, r] of Object.entries(layouts)) if (!gone(p)) out[p] = r;
  return out;
}

/** Moves and rewrites the listed tabs in one store update; the editor reads the pending moves meanwhile. */
function relocateTabs(
  rewrite: typeof rewriteLinks,
  ids: readonly string[],
  moves: readonly Move[],
  adjust: (layouts: Record<string, LayoutRecord>) => void,
  changed: Set<string>,
): void {
  for (const id of ids) setPendingMoves(id, moves);
  try {
    notesStore.setState((s) => {
      const layouts = { ...s.layoutsByPath };
      adjust(layouts);
      const tabs = s.tabs.map((t) => {
        if (!ids.includes(t.id) || t.path === null) return t;
        const path = relocatePath(t.path, moves);
        const rw = rewrite(t.content, t.path, path, moves);
        if (path === t.path && rw.content === t.content) return t;
        const levels = t.indentLevels.map((l) => ({ from: rw.mapPosition(l.from), level: l.level }));
        delete layouts[t.path];
        layouts[path] = layoutRecordFor(rw.content, levels, t.indentModelVersion === 3);
        if (rw.content !== t.content) changed.add(t.id);
        const eol = lineEndingByPath.get(t.path);
        if (eol !== undefined) lineEndingByPath.set(path, eol);
        return { ...t, path, title: baseName(path), content: rw.content, indentLevels: levels };
      });
      return { tabs, layoutsByPath: layouts };
    });
  } finally {
    for (const id of ids) clearPendingMoves(id);
  }
  persist();
}

function followDiskRewrite(path: string, oldText: string, newText: string): void {
  const before = layoutFingerprint(oldText);
  const after = layoutFingerprint(newText);
  notesStore.setState((s) => ({
    tabs: s.tabs.map((t) => (t.path === path && t.disk === before ? { ...t, disk: after } : t)),
  }));
}

interface Rewritten {
  old: string;
  text: string;
}

/**
 * Reads a note strictly and writes it back when its links change. A note that is not
 * valid UTF-8 is refused by the read, so it is skipped and never written back damaged.
 */
async function rewriteOnDisk(
  rewrite: typeof rewriteLinks,
  oldPath: string,
  path: string,
  moves: readonly Move[],
): Promise<Rewritten | null> {
  const raw = await readNote(path);
  const rw = rewrite(raw, oldPath, path, moves);
  if (rw.content === raw) return null;
  await fs.writeTextFile(path, rw.content);
  emitFileChange({ kind: "changed", path });
  const old = normaliseLineEndings(raw);
  const text = normaliseLineEndings(rw.content);
  followDiskRewrite(path, old, text);
  return { old, text };
}

async function attachmentMove(from: string, to: string): Promise<Move | null> {
  const a = attachmentsFolder(from);
  const b = attachmentsFolder(to);
  if (!a.ok || !b.ok || a.value === b.value) return null;
  try {
    if (!(await fs.exists(a.value))) return null;
    if ((await fs.exists(b.value)) && a.value.toLowerCase() !== b.value.toLowerCase()) return null;
  } catch {
    return null;
  }
  return { from: a.value, to: b.value };
}

/** Renames or moves a note or folder; the result is how many other notes got their links updated. */
export async function relocateEntry(from: string, to: string, isDirectory: boolean): Promise<number> {
  await settle();
  await guardOpenElsewhere(from, "move");
  return runExclusive(async () => {
    const rewrite = await linkRewriter();
    if (from === to) return 0;
    const moves: Move[] = [{ from, to }];
    const attach = isDirectory ? null : await attachmentMove(from, to);
    const concerned = isDirectory ? await walkNotes(from) : [from];

    const end = beginStructureChange();
    try {
      await renamePath(from, to);
      renameInOrders(from, to, isDirectory);
    } finally {
      end();
    }
    if (attach) {
      try {
        await renamePath(attach.from, attach.to);
        moves.push(attach);
      } catch (e) {
        console.error("No pude mover la carpeta de adjuntos:", e);
      }
    }

    const changedTabs = new Set<string>();
    const movedIds = notesStore
      .getState()
      .tabs.filter((t) => t.path !== null && relocatePath(t.path, moves) !== t.path)
      .map((t) => t.id);
    relocateTabs(rewrite, movedIds, moves, (layouts) => {
      for (const old of concerned) {
        const now = relocatePath(old, moves);
        if (old !== now && layouts[old]) {
          layouts[now] = layouts[old];
          delete layouts[old];
        }
      }
    }, changedTabs);

    const rewritten = new Map<string, Rewritten>();
    const concernedNow = new Set<string>();
    for (const old of concerned) {
      const now = relocatePath(old, moves);
      concernedNow.add(now);
      try {
        const r = await rewriteOnDisk(rewrite, old, now, moves);
        if (r) rewritten.set(now, r);
      } catch (e) {
        console.error("No pude corregir los enlaces de una nota movida:", e);
      }
    }

    const counted = new Set<string>();
    const vault = notesStore.getState().vaultPath;
    if (vault) {
      const elsewhere = new Set(await filesOpenElsewhere());
      for (const p of await walkNotes(vault, 0, LINK_SCAN_LIMIT)) {
        if (concernedNow.has(p) || elsewhere.has(p)) continue;
        try {
          const r = await rewriteOnDisk(rewrite, p, p, moves);
          if (r) {
            rewritten.set(p, r);
            counted.add(p);
          }
        } catch (e) {
          console.error("No pude corregir los enlaces de otra nota:", e);
        }
      }
    }

    const others = notesStore
      .getState()
      .tabs.filter((t) => t.path !== null && !concernedNow.has(t.path) && rewrite(t.content, t.path, t.path, moves).content !== t.content);
    for (const t of others) counted.add(t.path as string);
    const heldPaths = new Set(notesStore.getState().tabs.map((t) => t.path));
    relocateTabs(rewrite, others.map((t) => t.id), moves, (layouts) => {
      for (const [p, r] of rewritten) {
        const rec = layouts[p];
        if (heldPaths.has(p) || !rec || rec.fingerprint !== layoutFingerprint(r.old)) continue;
        const rw = rewrite(r.old, p, p, moves);
        const levels = rec.indentLevels.map((l) => ({ from: rw.mapPosition(l.from), level: l.level }));
        layouts[p] = layoutRecordFor(r.text, levels, rec.version === 3);
      }
    }, changedTabs);

    for (const id of changedTabs) {
      const t = getTab(id);
      if (!t || t.dirty || t.path === null || t.disk === undefined || t.disk === "" || rewritten.has(t.path)) continue;
      if (t.disk === layoutFingerprint(t.content)) continue;
      patchTab(id, { dirty: true });
      scheduleAutosave(id);
    }
    persist();

    remapRecentIds((p) => relocatePath(p, moves));
    for (const m of moves) emitFileChange({ kind: "moved", from: m.from, to: m.to, isDirectory: m !== moves[0] || isDirectory });
    return counted.size;
  });
}

function placeholderTab(): Tab {
  return { id: newTabId(), path: null, title: UNTITLED, content: "", dirty: false, indentLevels: [], indentModelVersion: 3 };
}

function refuseOutside(path: string): void {
  const vault = notesStore.getState().vaultPath;
  if (!vault || !strictlyInside(path, vault)) throw OUTSIDE_VAULT;
}

/** Sends a note or folder to the Trash; fails with the reason and then nothing was deleted. */
export async function trashEntry(path: string, isDirectory: boolean): Promise<void> {
  await settle();
  await guardOpenElsewhere(path, "trash");
  refuseOutside(path);
  // Unsaved text first, so the Trash receives it. The conflict-checked save runs
  // before the job: the queue cannot wait for itself.
  for (const t of notesStore.getState().tabs) {
    if (t.path !== null && t.dirty && atOrInside(t.path, path)) {
      cancelAutosave(t.id);
      if (!(await saveTab(t.id))) throw new Error(`No se pudo guardar «${baseName(t.path)}» antes de borrarla.`);
    }
  }
  await runExclusive(async () => {
    refuseOutside(path);
    const vault = notesStore.getState().vaultPath as string;
    const before = notesStore.getState();
    const held = before.tabs.filter((t) => t.path !== null && atOrInside(t.path, path));
    const heldIds = new Set(held.map((t) => t.id));
    const activeHeld = before.activeTabId !== null && heldIds.has(before.activeTabId);
    const placeholder = activeHeld ? placeholderTab() : null;
    notesStore.setState((s) => {
      const tabs = s.tabs.filter((t) => !heldIds.has(t.id));
      return placeholder ? { tabs: [...tabs, placeholder], activeTabId: placeholder.id } : { tabs };
    });
    setDeleting(path, held);
    persist();

    try {
      // A tab edited again since its save above: its text goes to the file as well.
      for (const t of held) {
        const now = getTab(t.id) ?? t;
        if (now.dirty && now.path !== null) await fs.writeTextFile(now.path, withLineEnding(now.content, lineEndingByPath.get(now.path) ?? "\n"));
      }
      const end = beginStructureChange();
      try {
        await trashPath(path, vault);
        removeFromOrders(path, isDirectory);
      } finally {
        end();
      }
      emitFileChange({ kind: "removed", path, isDirectory });
    } catch (e) {
      notesStore.setState((s) => {
        let tabs = s.tabs.filter((t) => !(placeholder && t.id === placeholder.id && !holdsUnsavedText(t)));
        const heldPathsSet = new Set(held.map((t) => t.path));
        tabs = tabs.filter((t) => !heldPathsSet.has(t.path));
        tabs = [...tabs, ...held];
        let active = s.activeTabId;
        if (activeHeld) active = before.activeTabId;
        if (!tabs.some((t) => t.id === active)) active = tabs[0]?.id ?? null;
        return { tabs, activeTabId: active };
      });
      setDeleting(null);
      persist();
      throw e;
    }

    for (const t of held) {
      cancelAutosave(t.id);
      if (t.path !== null) {
        silentlyWritten.delete(t.path);
        claimedPaths.delete(t.path);
      }
    }
    remapRecentIds((p) => (atOrInside(p, path) ? null : p));

    if (!isDirectory && isNoteName(baseName(path))) {
      try {
        const stem = stripNoteExtension(baseName(path)).toLowerCase();
        const entries = await fs.readDir(parentFolder(path));
        const twin = entries.some((e) => !e.isDirectory && isNoteName(e.name) && stripNoteExtension(e.name).toLowerCase() === stem);
        const attach = attachmentsFolder(path);
        if (!twin && attach.ok && (await fs.exists(attach.value))) {
          await trashPath(attach.value, vault);
          emitFileChange({ kind: "removed", path: attach.value, isDirectory: true });
        }
      } catch (e) {
        console.error("No pude mandar a la Papelera los adjuntos de la nota:", e);
      }
    }
    notesStore.setState((s) => ({ layoutsByPath: dropLayouts(s.layoutsByPath, (p) => atOrInside(p, path)) }));
    setDeleting(null);
    persist();
  });
}

/**
 * Removes an entry the sidebar has just made, when the user abandons its name. Only an
 * empty file or an empty folder is removed, and never recursively: whatever arrived
 * inside it meanwhile stays.
 */
export async function cancelNewEntry(path: string, isDirectory: boolean, previous?: Tab | null): Promise<boolean> {
  try {
    await guardOpenElsewhere(path, "trash");
  } catch {
    return false;
  }
  let removedActive = false;
  const removed = await runExclusive(async () => {
    const vault = notesStore.getState().vaultPath;
    if (!vault || !strictlyInside(path, vault)) return false;
    const s = notesStore.getState();
    const inside = s.tabs.filter((t) => t.path !== null && atOrInside(t.path, path));
    if (inside.some((t) => t.content !== "")) return false;
    try {
      if (isDirectory) {
        if ((await fs.readDir(path)).length > 0) return false;
      } else if ((await readNote(path)) !== "") return false;
    } catch {
      return false;
    }
    const ids = new Set(inside.map((t) => t.id));
    const wasActive = s.activeTabId !== null && ids.has(s.activeTabId);
    notesStore.setState((st) => ({ tabs: st.tabs.filter((t) => !ids.has(t.id)), ...(wasActive ? { activeTabId: null } : {}) }));
    setDeleting(path, inside);
    try {
      await fs.remove(path);
    } catch (e) {
      console.error("No pude quitar la entrada nueva:", e);
      notesStore.setState((st) => ({ tabs: [...st.tabs, ...inside], ...(wasActive ? { activeTabId: s.activeTabId } : {}) }));
      setDeleting(null);
      persist();
      return false;
    }
    setDeleting(null);
    for (const t of inside) {
      cancelAutosave(t.id);
      if (t.path !== null) {
        claimedPaths.delete(t.path);
        silentlyWritten.delete(t.path);
      }
    }
    remapRecentIds((p) => (atOrInside(p, path) ? null : p));
    notesStore.setState((st) => ({ layoutsByPath: dropLayouts(st.layoutsByPath, (p) => atOrInside(p, path)) }));
    persist();
    removedActive = wasActive;
    return true;
  });
  if (removed && removedActive && notesStore.getState().activeTabId === null) {
    if (previous) {
      const listed = notesStore.getState().tabs.find((t) => t.id === previous.id) ?? previous;
      notesStore.setState((st) => ({ tabs: [...st.tabs.filter((t) => t.id !== listed.id), listed], activeTabId: listed.id }));
      persist();
      if (listed.path !== null) await notesStore.getState().openPath(listed.path);
    } else {
      await notesStore.getState().newNote();
    }
  }
  return removed;
}
