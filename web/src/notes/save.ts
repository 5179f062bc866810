// Saving notes: every edit schedules a write; a note without a file gets one as soon
// as it holds text; a failed write retries by itself while the text stays in the
// stored tab record. A save never silently overwrites a change made outside: the
// outside text is kept beside the note first.
import { EditorEvent, fire, notify } from "../events/editorEvents";
import { emitFileChange } from "../events/fileChanges";
import { linkRewriter } from "../format/rewriteLater";
import type { RewriteResult } from "../format/rewrite";
import { fs, isDesktop } from "../native";
import { baseName, isNoteName, joinPath, parentFolder, stripNoteExtension } from "../shared/paths";
import { readNote, saveNoteDialog, writeNewFile, writeNote } from "./files";
import { layoutFingerprint, layoutRecordFor, type LayoutRecord, type LevelOverride } from "./layout";
import { detectLineEnding, normaliseLineEndings, withLineEnding, type LineEnding } from "./lineEndings";
import { displayTitle, holdsUnsavedText, isEmptyText, UNTITLED, type Tab } from "./tab";

export const AUTOSAVE_DELAY_MS = 1_000;
export const AUTOSAVE_MAX_WAIT_MS = 4_000;
export const RETRY_DELAY_MS = 5_000;

export interface SaveOptions {
  /** Publish the change on the file change bus (default true). */
  announce?: boolean;
  /** Write a note without a file even when it is empty. */
  create?: boolean;
  /** Open the save dialog for a note that has nowhere to go. */
  ask?: boolean;
}

/** The notes store's data that saving reads and updates. */
export interface SavedNotes {
  tabs: Tab[];
  activeTabId: string | null;
  vaultPath: string | null;
  layoutsByPath: Record<string, LayoutRecord>;
}

/** What saving needs of the notes store, handed over once by the store at start. */
export interface SavingStore {
  getState(): SavedNotes;
  setState(update: (s: SavedNotes) => Partial<SavedNotes>): void;
  /** Writes the tab record to local storage now. */
  persist(): void;
  /** Asks the native side for the file for this window; false when another window holds it. */
  claimPath(path: string): Promise<boolean>;
  /** Turns a tab with a file into a new note beside it, keeping its text. */
  detachTab(id: string): Tab | undefined;
  recordRecentId(path: string, id: string): void;
  /** This window now holds the file it has just written. */
  claimed(path: string): void;
  /** The line breaks each note file was read or written with. */
  lineEndings: Map<string, LineEnding>;
}

let notes: SavingStore | null = null;

export function startSaving(store: SavingStore): void {
  notes = store;
}

function store(): SavingStore {
  if (!notes) throw new Error("Saving was not started by the notes store.");
  return notes;
}

function getTab(id: string): Tab | undefined {
  return store().getState().tabs.find((t) => t.id === id);
}

function patchTab(id: string, patch: Partial<Tab>): void {
  store().setState((s) => ({ tabs: s.tabs.map((t) => (t.id === id ? { ...t, ...patch } : t)) }));
}

type Timer = ReturnType<typeof setTimeout>;
const delayTimers = new Map<string, Timer>();
const maxWaitTimers = new Map<string, Timer>();
const retryTimers = new Map<string, Timer>();
/** Paths written by a save that did not announce it; the next announced save does. */
export const silentlyWritten = new Set<string>();
/** Tabs whose save-as dialog is open: no save of theirs writes meanwhile. */
const saveAsOpen = new Set<string>();
let queueTail: Promise<void> = Promise.resolve();

/**
 * Runs a job after every job queued before it, whether they succeeded or not. All
 * writes and read-backs of notes of the window go through here.
 */
export function runExclusive<T>(job: () => Promise<T> | T): Promise<T> {
  const run = queueTail.then(() => job());
  queueTail = run.then(
    () => undefined,
    () => undefined,
  );
  return run;
}

function clearTimer(map: Map<string, Timer>, id: string): void {
  const t = map.get(id);
  if (t !== undefined) clearTimeout(t);
  map.delete(id);
}

export function scheduleAutosave(id: string): void {
  clearTimer(delayTimers, id);
  delayTimers.set(
    id,
    setTimeout(() => {
      delayTimers.delete(id);
      clearTimer(maxWaitTimers, id);
      void saveTab(id);
    }, AUTOSAVE_DELAY_MS),
  );
  if (!maxWaitTimers.has(id)) {
    maxWaitTimers.set(
      id,
      setTimeout(() => {
        maxWaitTimers.delete(id);
        void saveTab(id, { announce: false });
      }, AUTOSAVE_MAX_WAIT_MS),
    );
  }
}

export function cancelAutosave(id: string): void {
  clearTimer(delayTimers, id);
  clearTimer(maxWaitTimers, id);
  clearTimer(retryTimers, id);
}

const posted = (message: string) => notify(message, "err");

/** A title as a file stem: no path or reserved characters, never empty. */
export function fileStem(title: string): string {
  const s = stripNoteExtension(title)
    // eslint-disable-next-line no-control-regex
    .replace(/[\\/:*?"<>|\u0000-\u001f]/g, "-")
    .replace(/^[.\s]+/, "")
    .trim();
  return s || UNTITLED;
}

function uniqueFolders(list: (string | null | undefined)[]): string[] {
  const out: string[] = [];
  for (const f of list) if (f && !out.includes(f)) out.push(f);
  return out;
}

function markFailed(id: string): void {
  const t = getTab(id);
  if (!t) return;
  const wasFailed = t.failed === true;
  patchTab(id, { failed: true });
  store().persist();
  if (!retryTimers.has(id)) {
    retryTimers.set(
      id,
      setTimeout(() => {
        retryTimers.delete(id);
        void saveTab(id);
      }, RETRY_DELAY_MS),
    );
  }
  if (!wasFailed && store().getState().activeTabId !== id) {
    posted(`No se pudo guardar «${displayTitle(t)}». Lo que escribiste sigue a salvo en esta computadora y se vuelve a intentar solo.`);
  }
}

/**
 * Writes the tab's text over its file, first keeping the file's own text as
 * "{name} (versión de afuera)" when it changed behind the tab. A file that exists
 * but cannot be read is never overwritten. The file keeps its line breaks.
 */
async function conflictCheckedWrite(tab: Tab, text: string, announce: boolean): Promise<void> {
  const path = tab.path as string;
  let raw: string | null = null;
  try {
    raw = await readNote(path);
  } catch (e) {
    let exists: boolean;
    try {
      exists = (await fs.exists(path)) === true;
    } catch {
      throw e;
    }
    if (exists) throw e;
  }
  const eol = raw !== null ? detectLineEnding(raw) : (store().lineEndings.get(path) ?? "\n");
  let kept: string | null = null;
  let reason = "";
  if (raw !== null) {
    const fileText = normaliseLineEndings(raw);
    // The fingerprint is taken only when the texts differ: a large note is hashed once per save.
    const fp = fileText === text ? "" : layoutFingerprint(fileText);
    if (fileText !== text && (tab.disk === undefined || tab.disk !== fp)) {
      reason =
        tab.disk === undefined
          ? "tenía en su archivo un texto distinto del que estaba abierto aquí"
          : "cambió fuera de Tarvo Kelmot mientras la tenías abierta";
      const name = baseName(path);
      const stem = stripNoteExtension(name);
      const ext = name.slice(stem.length) || ".md";
      let last: unknown = "No hay carpeta de notas.";
      for (const folder of uniqueFolders([parentFolder(path), store().getState().vaultPath])) {
        try {
          kept = await writeNewFile(folder, `${stem} (versión de afuera)`, raw, ext);
          break;
        } catch (e) {
          last = e;
        }
      }
      if (kept === null) throw last;
      fire(EditorEvent.treeRefresh);
      // A retry must not keep the same outside text a second time.
      patchTab(tab.id, { disk: fp });
    }
  }
  const keptName = kept ? stripNoteExtension(baseName(kept)) : "";
  try {
    await writeNote(path, withLineEnding(text, eol), announce);
  } catch (e) {
    if (kept) {
      posted(`«${displayTitle(tab)}» ${reason}: esa versión quedó en «${keptName}». Lo que escribiste aquí sigue a salvo en esta computadora y se vuelve a intentar guardar solo.`);
    }
    throw e;
  }
  store().lineEndings.set(path, eol);
  if (kept) {
    posted(`«${displayTitle(tab)}» ${reason}. Quedó guardado lo que escribiste aquí, y la otra versión, en «${keptName}».`);
  }
}

interface MadeFile {
  path: string;
  /** The text written, when its links were rewritten for the notes folder. */
  rewritten?: RewriteResult;
}

/** Makes the file of a note that has none: in its own folder, else in the notes folder. */
async function makeNoteFile(tab: Tab, text: string, announce: boolean): Promise<MadeFile> {
  const vault = store().getState().vaultPath;
  const folders = uniqueFolders([tab.folder, vault]);
  if (folders.length === 0) throw "No hay carpeta de notas.";
  const stem = fileStem(tab.title);
  let last: unknown;
  for (const folder of folders) {
    let rewritten: MadeFile["rewritten"];
    if (tab.folder && folder !== tab.folder) {
      const rewriteLinks = await linkRewriter();
      rewritten = rewriteLinks(text, joinPath(tab.folder, stem + ".md"), joinPath(folder, stem + ".md"));
      if (rewritten.content === text) rewritten = undefined;
    }
    try {
      const path = await writeNewFile(folder, stem, rewritten ? rewritten.content : text, ".md", announce);
      return { path, rewritten };
    } catch (e) {
      last = e;
    }
  }
  throw last;
}

function mapLevels(levels: readonly LevelOverride[], map: (p: number) => number): LevelOverride[] {
  return levels.map((l) => ({ from: map(l.from), level: l.level }));
}

async function saveJob(id: string, announce: boolean, create: boolean): Promise<boolean> {
  const tab = getTab(id);
  if (!tab) return true;
  const snapshot = tab.content;
  const hadFile = tab.path !== null;
  let made: MadeFile;
  try {
    if (tab.path !== null && tab.dirty) {
      if (!(await store().claimPath(tab.path))) {
        // Another window holds the file: this text becomes a note of its own.
        const title = displayTitle(tab);
        const detached = store().detachTab(id) as Tab;
        made = await makeNoteFile(detached, snapshot, announce);
        fire(EditorEvent.treeRefresh);
        posted(`«${title}» ya está abierta en otra ventana de Tarvo Kelmot, que sigue con ese archivo. Lo que tenías sin guardar aquí quedó en «${stripNoteExtension(baseName(made.path))}».`);
      } else {
        await conflictCheckedWrite(tab, snapshot, announce);
        made = { path: tab.path };
      }
    } else if (tab.path !== null) {
      if (announce && silentlyWritten.delete(tab.path)) emitFileChange({ kind: "changed", path: tab.path });
      if (tab.failed) {
        patchTab(id, { failed: false });
        store().persist();
      }
      return true;
    } else {
      if (snapshot === "" && !create) return true;
      made = await makeNoteFile(tab, snapshot, announce);
    }
  } catch (e) {
    console.error("No se pudo guardar:", e);
    markFailed(id);
    return false;
  }

  const path = made.path;
  const written = made.rewritten ? made.rewritten.content : snapshot;
  const writtenFp = layoutFingerprint(written);
  if (announce) silentlyWritten.delete(path);
  else silentlyWritten.add(path);
  store().claimed(path);

  store().setState((s) => {
    const cur = s.tabs.find((t) => t.id === id);
    if (!cur) return {};
    const next: Tab = {
      ...cur,
      path,
      title: baseName(path),
      disk: writtenFp,
      failed: false,
      dirty: cur.content !== snapshot,
    };
    delete next.folder;
    if (made.rewritten && cur.content === snapshot) {
      next.content = written;
      next.indentLevels = mapLevels(cur.indentLevels, made.rewritten.mapPosition);
    }
    const tabs = s.tabs
      .map((t) => (t.id === id ? next : t))
      .filter((t) => t.id === s.activeTabId || holdsUnsavedText(t));
    return {
      tabs,
      layoutsByPath: {
        ...s.layoutsByPath,
        [path]: layoutRecordFor(written, next.indentLevels, cur.indentModelVersion === 3, writtenFp),
      },
    };
  });
  store().recordRecentId(path, id);
  store().persist();
  if (!hadFile) fire(EditorEvent.treeRefresh);
  return !(getTab(id)?.dirty ?? false);
}

export async function saveTab(id: string, opts: SaveOptions = {}): Promise<boolean> {
  const announce = opts.announce !== false;
  const create = opts.create === true;
  await queueTail;
  const tab = getTab(id);
  if (!tab) return true;
  if (!isDesktop() || saveAsOpen.has(id)) return !holdsUnsavedText(tab);
  if (tab.path === null && !tab.folder && !store().getState().vaultPath) {
    if (opts.ask && (tab.content !== "" || create)) return saveTabAs(id);
    return tab.content === "";
  }
  clearTimer(retryTimers, id);
  return runExclusive(() => saveJob(id, announce, create));
}

const SAVE_AS_FAILED = "No se pudo guardar. La nota sigue abierta con sus cambios.";

export async function saveTabAs(id: string): Promise<boolean> {
  await queueTail;
  const tab = getTab(id);
  if (!tab) return false;
  const again = () => {
    const t = getTab(id);
    if (t && holdsUnsavedText(t)) scheduleAutosave(id);
  };
  const suggested = tab.path ?? (isNoteName(tab.title) ? tab.title : (tab.title || "nota") + ".md");
  cancelAutosave(id);
  saveAsOpen.add(id);
  let chosen: string | null;
  try {
    chosen = await saveNoteDialog(suggested, tab.path ? null : store().getState().vaultPath);
  } catch (e) {
    console.error("Error al guardar como:", e);
    window.alert(SAVE_AS_FAILED);
    again();
    return false;
  } finally {
    saveAsOpen.delete(id);
  }
  if (!chosen) {
    again();
    return false;
  }
  const target = chosen;
  if (store().getState().tabs.some((t) => t.id !== id && t.path === target)) {
    window.alert("Esa nota tiene cambios que todavía no se pudieron guardar. Elegí otro nombre.");
    again();
    return false;
  }
  const ok = await runExclusive(async () => {
    const rewriteLinks = await linkRewriter();
    const cur = getTab(id);
    if (!cur || cur.path !== tab.path) {
      posted("No se pudo guardar como: la nota cambió mientras elegías dónde. Volvé a intentarlo.");
      return false;
    }
    if (!(await store().claimPath(target))) {
      window.alert("Esa nota está abierta en otra ventana de Tarvo Kelmot. Elegí otro nombre; esta nota sigue abierta con sus cambios.");
      return false;
    }
    const snapshot = cur.content;
    const vault = store().getState().vaultPath;
    const home = cur.path ?? (cur.folder || vault ? joinPath((cur.folder || vault) as string, fileStem(cur.title) + ".md") : null);
    const rw = rewriteLinks(snapshot, home, target);
    const eol = (cur.path && store().lineEndings.get(cur.path)) || "\n";
    await writeNote(target, withLineEnding(rw.content, eol), true);
    silentlyWritten.delete(target);
    store().lineEndings.set(target, eol);
    store().recordRecentId(target, id);
    const after = getTab(id);
    if (!after || after.path !== cur.path) return false;
    const levels = mapLevels(after.indentLevels, rw.mapPosition);
    const writtenFp = layoutFingerprint(rw.content);
    store().setState((s) => ({
      layoutsByPath: { ...s.layoutsByPath, [target]: layoutRecordFor(rw.content, levels, after.indentModelVersion === 3, writtenFp) },
      tabs: s.tabs.map((t) => {
        if (t.id !== id) return t;
        const next: Tab = {
          ...t,
          path: target,
          title: baseName(target),
          content: t.content === snapshot ? rw.content : rewriteLinks(t.content, home, target).content,
          failed: false,
          disk: writtenFp,
          indentLevels: levels,
          dirty: t.content !== snapshot,
        };
        delete next.folder;
        return next;
      }),
    }));
    store().persist();
    return true;
  }).catch((e) => {
    console.error("Error al guardar como:", e);
    window.alert(SAVE_AS_FAILED);
    return false;
  });
  if (!ok) again();
  return ok;
}

/** Saves the note on show. */
export async function settle(): Promise<void> {
  const id = store().getState().activeTabId;
  if (id === null) return;
  cancelAutosave(id);
  await saveTab(id);
}

export async function saveAll(): Promise<void> {
  for (const t of [...store().getState().tabs]) {
    if (holdsUnsavedText(t) || (t.path !== null && silentlyWritten.has(t.path))) {
      cancelAutosave(t.id);
      await saveTab(t.id);
    }
  }
}

/**
 * The save before the window goes: the record first, then the files. The files are
 * written also when the record could not be stored (a full storage): then they are
 * the only place the unsaved text can outlive the window.
 */
export async function saveOnClose(): Promise<void> {
  store().persist();
  if (isDesktop()) await saveAll();
}

export type SaveStatus = "failed" | "saving" | "saved" | "waiting";

export function saveStatus(tab: Tab | undefined | null, vault: string | null): SaveStatus | null {
  if (!tab) return null;
  if (tab.failed) return "failed";
  if (tab.path !== null) return tab.dirty ? "saving" : "saved";
  if (isEmptyText(tab)) return null;
  return tab.folder || vault ? "saving" : "waiting";
}

/** Forgets timers, the queue and the save sets; for tests. */
export function resetSaving(): void {
  for (const m of [delayTimers, maxWaitTimers, retryTimers]) {
    for (const t of m.values()) clearTimeout(t);
    m.clear();
  }
  silentlyWritten.clear();
  saveAsOpen.clear();
  queueTail = Promise.resolve();
}
