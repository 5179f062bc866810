// The notes store: the notes a window holds (its tabs), the note on show, the notes
// folder and the outline layouts of known notes. It writes itself to local storage so
// that unsaved text survives a restart or a crash, and keeps the native side told
// which note files this window has open, so a file is edited in one window at a time.
import type { Text } from "@codemirror/state";
import { createStore } from "zustand/vanilla";
import { emitFileChange } from "../events/fileChanges";
import { notify } from "../events/editorEvents";
import { folderOfWindow, isDesktop, reportOpenFiles, routeFile, takeFile } from "../native";
import { desktopWords } from "../shared/desktopWords";
import { baseName, parentFolder, stripNoteExtension } from "../shared/paths";
import { readCachedProfile } from "../account/profile";
import type { SessionView } from "../shell/ports";
import { allowNotesFolder, isWindowsHost, readNoteText, UnreadableNoteError } from "./files";
import { layoutFingerprint, layoutRecordFor, readLayouts, readLevels, type LayoutRecord, type LevelOverride } from "./layout";
import { normaliseLineEndings, type LineEnding } from "./lineEndings";
import { MAIN_RECORD_KEY, recordKey, takeParsedRecord } from "./storedRecord";
import { cancelAutosave, runExclusive, saveAll, saveTab, scheduleAutosave, settle, startSaving } from "./save";
import { displayTitle, docOfTab, holdsUnsavedText, levelSourceOf, tabOfDoc, UNTITLED, type LevelSource, type Tab } from "./tab";

export { displayTitle, docOfTab, holdsUnsavedText, UNTITLED, type Tab } from "./tab";
export const PERSIST_DELAY_MS = 400;
const RECENT_IDS_LIMIT = 30;


export interface NotesStoreState {
  tabs: Tab[];
  activeTabId: string | null;
  vaultPath: string | null;
  session: SessionView | null;
  sidebarOpen: boolean;
  layoutsByPath: Record<string, LayoutRecord>;
  kelmotOpen: boolean;

  activeTab(): Tab | undefined;
  newNote(content?: string, title?: string, folder?: string): Promise<string | null>;
  openPath(path: string): Promise<void>;
  updateContent(id: string, text: string): void;
  updateIndentLevels(id: string, levels: LevelOverride[]): void;
  /** A keystroke: the editor's document and, when they changed, its levels (read when first asked for). */
  editorChanged(id: string, doc: Text, levels: LevelSource | null): void;
  diskChanged(path: string, text: string): void;
  refreshFromDisk(ids?: readonly string[]): Promise<void>;
  setVault(path: string | null): void;
  setSession(session: SessionView | null): void;
  toggleSidebar(): void;
  setSidebar(open: boolean): void;
  setKelmotOpen(open: boolean): void;
  hydrate(): void;
  persist(): boolean;
}

// ---- module state, never stored ----------------------------------------------------

/** Paths the native side confirmed this window holds. */
export const claimedPaths = new Set<string>();
/** Paths whose claim is in flight while they open. */
const openingPaths = new Set<string>();
let openSequence = 0;
/** Path → the tab id it last had, oldest first. */
const recentIds = new Map<string, string>();
/** The entry being deleted and the tabs taken out of the list for it. */
let deletingPath: string | null = null;
let heldTabs: Tab[] = [];
/** The line breaks each note file was read with. */
export const lineEndingByPath = new Map<string, LineEnding>();
let persistTimer: ReturnType<typeof setTimeout> | undefined;

export { FOLDER_RECORD_PREFIX, MAIN_RECORD_KEY, recordKey, storedSidebarOpen } from "./storedRecord";

// ---- small rules -------------------------------------------------------------------

export function newTabId(): string {
  try {
    if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  } catch {
    // Not offered outside a secure context.
  }
  return `t_${Date.now().toString(36)}_${Math.floor(Math.random() * 1_000_000).toString(36)}`;
}

export function recordRecentId(path: string, id: string): void {
  for (const [p, i] of [...recentIds]) if (p === path || i === id) recentIds.delete(p);
  recentIds.set(path, id);
  while (recentIds.size > RECENT_IDS_LIMIT) recentIds.delete(recentIds.keys().next().value as string);
}

export function recentIdOf(path: string): string | undefined {
  return recentIds.get(path);
}

/** For moves and deletions: each remembered path goes where `map` says (null forgets it). */
export function remapRecentIds(map: (path: string) => string | null): void {
  for (const [p, id] of [...recentIds]) {
    const next = map(p);
    if (next === p) continue;
    recentIds.delete(p);
    if (next !== null) recentIds.set(next, id);
  }
}

function freshTab(): Tab {
  return { id: newTabId(), path: null, title: UNTITLED, content: "", dirty: false, indentLevels: [], indentModelVersion: 3 };
}

function coveredByDeletion(path: string | null): boolean {
  if (deletingPath === null || path === null) return false;
  return path === deletingPath || path.startsWith(deletingPath.endsWith("/") ? deletingPath : deletingPath + "/");
}

/** For the structure changes: the entry being deleted and the tabs held for it. */
export function setDeleting(path: string | null, held: Tab[] = []): void {
  deletingPath = path;
  heldTabs = path === null ? [] : held;
}

/** The tab list when `keepId` goes on show: it and every tab with unsaved text. */
function keptTabs(tabs: readonly Tab[], keepId: string | null): Tab[] {
  return tabs.filter((t) => t.id === keepId || holdsUnsavedText(t));
}

function posted(message: string): void {
  notify(message, "err");
}

// ---- the store ---------------------------------------------------------------------

/** A tab whose text is what its file holds, so a start can read it back from there. */
const textInFile = (t: Tab) => t.path !== null && !holdsUnsavedText(t);

/** A tab as stored; `slim` leaves out a text its file holds (it comes back from the file at start). */
function tabRecord(t: Tab, slim = false): Record<string, unknown> {
  const content = slim && textInFile(t) ? "" : t.content;
  const r: Record<string, unknown> = { id: t.id, path: t.path, title: t.title, content, dirty: t.dirty };
  if (t.disk !== undefined) r.disk = t.disk;
  if (t.folder !== undefined) r.folder = t.folder;
  r.indentLevels = t.indentLevels;
  if (t.indentModelVersion !== undefined) r.indentModelVersion = t.indentModelVersion;
  return r;
}

export function persistedRecord(s: Pick<NotesStoreState, "vaultPath" | "sidebarOpen" | "activeTabId" | "tabs" | "layoutsByPath">, slim = false) {
  return {
    vaultPath: s.vaultPath,
    sidebarOpen: s.sidebarOpen,
    activeTabId: s.activeTabId,
    tabs: [...s.tabs, ...heldTabs].map((t) => tabRecord(t, slim)),
    layoutsByPath: s.layoutsByPath,
  };
}

export const STORAGE_FULL_NOTICE =
  "No hay lugar en esta computadora para resguardar lo que todavía no se guardó en tus notas: si la app se cierra de golpe, podrías perderlo. Liberá espacio.";
/** Storage refused even the slim record; said once until a record is stored again. */
let storageFullTold = false;

function storeRecord(record: unknown): boolean {
  try {
    window.localStorage.setItem(recordKey(), JSON.stringify(record));
    return true;
  } catch (e) {
    console.error("No pude guardar las pestañas:", e);
    return false;
  }
}

/**
 * Stores the record. One too big for local storage is stored without the texts that are
 * already in their files (a large note on show never blocks keeping the unsaved ones); when
 * even that is refused, the user is told once that unsaved text is not safe from a crash.
 */
export function persist(): boolean {
  clearTimeout(persistTimer);
  persistTimer = undefined;
  const s = notesStore.getState();
  const stored = storeRecord(persistedRecord(s)) || ([...s.tabs, ...heldTabs].some((t) => textInFile(t) && t.content !== "") && storeRecord(persistedRecord(s, true)));
  if (stored) storageFullTold = false;
  else if (!storageFullTold && [...s.tabs, ...heldTabs].some(holdsUnsavedText)) {
    storageFullTold = true;
    posted(STORAGE_FULL_NOTICE);
  }
  return stored;
}

function persistSoon(): void {
  clearTimeout(persistTimer);
  persistTimer = setTimeout(persist, PERSIST_DELAY_MS);
}

export function getTab(id: string): Tab | undefined {
  return notesStore.getState().tabs.find((t) => t.id === id);
}

export function patchTab(id: string, patch: Partial<Tab> | ((t: Tab) => Partial<Tab>)): void {
  notesStore.setState((s) => ({
    tabs: s.tabs.map((t) => (t.id === id ? { ...t, ...(typeof patch === "function" ? patch(t) : patch) } : t)),
  }));
}

/** What happens to the note that was on show once another one is. */
function leaveTab(leftId: string | null): void {
  if (leftId === null) return;
  const t = getTab(leftId);
  if (!t || !holdsUnsavedText(t)) return;
  if (t.failed) {
    posted(`No se pudo guardar «${displayTitle(t)}». Lo que escribiste sigue a salvo en esta computadora y se vuelve a intentar solo.`);
  } else if (t.path === null && !t.folder && !notesStore.getState().vaultPath) {
    posted(`«${displayTitle(t)}» quedó a salvo en esta computadora: elegí una carpeta para tus notas y se guarda sola ahí.`);
  } else {
    scheduleAutosave(leftId);
  }
}

/** Puts a tab on show (appending it when new) and handles the one that was left. */
function show(tab: Tab, leftId: string | null, append: boolean): void {
  notesStore.setState((s) => {
    const kept = keptTabs(s.tabs, tab.id);
    return { tabs: append ? [...kept.filter((t) => t.id !== tab.id), tab] : kept, activeTabId: tab.id, kelmotOpen: false };
  });
  if (leftId !== tab.id) leaveTab(leftId);
  persist();
}

/** Levels and version for a text loaded from disk: the stored layout when it belongs to that text. */
function layoutFor(path: string, fingerprint: string): Pick<Tab, "indentLevels" | "indentModelVersion"> {
  const rec = notesStore.getState().layoutsByPath[path];
  if (rec && rec.fingerprint === fingerprint) {
    return { indentLevels: rec.indentLevels.map((l) => ({ ...l })), indentModelVersion: rec.version === 3 ? 3 : 2 };
  }
  return { indentLevels: [], indentModelVersion: 2 };
}

async function newNote(content = "", title = UNTITLED, folder?: string): Promise<string | null> {
  const seq = ++openSequence;
  const leftId = notesStore.getState().activeTabId;
  await settle();
  if (seq !== openSequence) return null;
  const tab: Tab = {
    id: newTabId(),
    path: null,
    title,
    content,
    dirty: false,
    indentLevels: [],
    indentModelVersion: content !== "" ? 2 : 3,
  };
  if (folder) tab.folder = folder;
  show(tab, leftId, true);
  if (content !== "") scheduleAutosave(tab.id);
  return tab.id;
}

async function openPath(path: string): Promise<void> {
  if (coveredByDeletion(path)) return;
  const seq = ++openSequence;
  const leftId = notesStore.getState().activeTabId;
  const overtaken = () => seq !== openSequence;
  const hasTab = () => notesStore.getState().tabs.some((t) => t.path === path);

  if (!hasTab()) {
    openingPaths.add(path);
    let route;
    try {
      route = await routeFile(path);
    } finally {
      openingPaths.delete(path);
    }
    if (route === "falta" && !overtaken()) {
      posted(`No encontré «${stripNoteExtension(baseName(path))}». Puede que la hayan movido o borrado; la nota que tenías abierta sigue igual.`);
    }
    if (route !== "aqui" || overtaken()) return;
    claimedPaths.add(path);
  }

  const onShow = notesStore.getState().activeTab();
  if (onShow && onShow.path !== path) {
    await settle();
    if (overtaken() || coveredByDeletion(path)) return;
  }
  emitFileChange({ kind: "opened", path });

  const showExisting = async () => {
    const t = notesStore.getState().tabs.find((x) => x.path === path);
    if (t) show(t, leftId, false);
    else await openPath(path);
  };

  const existing = notesStore.getState().tabs.find((t) => t.path === path);
  if (existing) {
    await refreshFromDisk([existing.id]);
    if (overtaken() || coveredByDeletion(path)) return;
    await showExisting();
    return;
  }

  let content = "";
  let disk = "";
  try {
    const read = await readNoteText(path);
    content = read.text;
    disk = layoutFingerprint(content);
    lineEndingByPath.set(path, read.eol);
  } catch (e) {
    if (e instanceof UnreadableNoteError) {
      if (!overtaken()) {
        posted(e.message + desktopWords().notTextTail);
      }
      return;
    }
    console.error(e);
  }
  if (overtaken() || coveredByDeletion(path)) return;
  if (hasTab()) {
    await showExisting();
    return;
  }
  const layout = disk === "" ? { indentLevels: [], indentModelVersion: 2 as const } : layoutFor(path, disk);
  const recent = recentIds.get(path);
  const id = recent && !notesStore.getState().tabs.some((t) => t.id === recent) ? recent : newTabId();
  recordRecentId(path, id);
  show({ id, path, title: baseName(path), content, dirty: false, disk, ...layout }, leftId, true);
}

// The editor calls these two on every keystroke: their layout records take the text's
// fingerprint only when the record is stored or compared, never here.
function updateContent(id: string, text: string): void {
  const t = getTab(id);
  if (!t) return;
  const dirty = text !== t.content ? true : t.dirty;
  notesStore.setState((s) => {
    const tabs = s.tabs.map((x) => (x.id === id ? { ...x, content: text, dirty } : x));
    if (t.path === null) return { tabs };
    return {
      tabs,
      layoutsByPath: { ...s.layoutsByPath, [t.path]: layoutRecordFor(text, t.indentLevels, t.indentModelVersion === 3) },
    };
  });
  persistSoon();
  scheduleAutosave(id);
}

/**
 * A keystroke in the editor: one store change for the text and the levels, proportional to
 * the edit. The text stays the editor's document until something reads it (see `tabOfDoc`),
 * the level list is the editor's own (never changed in place, so it is shared, not copied),
 * and the layout record takes both as they are.
 */
function editorChanged(id: string, doc: Text, levels: LevelSource | null): void {
  const t = getTab(id);
  if (!t) return;
  const before = docOfTab(t);
  const same = before ? before === doc || before.eq(doc) : doc.length === t.content.length && doc.toString() === t.content;
  const patch: Partial<Tab> = { dirty: same ? t.dirty : true };
  if (levels) patch.indentModelVersion = 3;
  const source = levels ?? levelSourceOf(t);
  const next = tabOfDoc(t, doc, patch, source);
  notesStore.setState((s) => {
    const tabs = s.tabs.map((x) => (x.id === id ? next : x));
    if (t.path === null) return { tabs };
    return {
      tabs,
      layoutsByPath: {
        ...s.layoutsByPath,
        [t.path]: layoutRecordFor(() => next.content, source, next.indentModelVersion === 3, undefined, true),
      },
    };
  });
  persistSoon();
  if (!same) scheduleAutosave(id);
}

function updateIndentLevels(id: string, levels: LevelOverride[]): void {
  const t = getTab(id);
  if (!t) return;
  notesStore.setState((s) => {
    const tabs = s.tabs.map((x) => (x.id === id ? { ...x, indentLevels: levels, indentModelVersion: 3 as const } : x));
    if (t.path === null) return { tabs };
    return { tabs, layoutsByPath: { ...s.layoutsByPath, [t.path]: layoutRecordFor(t.content, levels, true) } };
  });
  persistSoon();
}

function diskChanged(path: string, raw: string): void {
  const text = normaliseLineEndings(raw);
  const disk = layoutFingerprint(text);
  // A record that does not match the new text is left alone: the text may come back.
  const layout = layoutFor(path, disk);
  notesStore.setState((s) => ({
    tabs: s.tabs.map((t) => (t.path === path && !t.dirty ? { ...t, content: text, disk, failed: false, ...layout } : t)),
  }));
  persist();
}

async function refreshFromDisk(ids?: readonly string[]): Promise<void> {
  if (!isDesktop() || isWindowsHost()) return;
  const chosen = notesStore.getState().tabs.filter((t) => t.path !== null && (!ids || ids.includes(t.id)));
  const changedUnderEdits: string[] = [];
  for (const start of chosen) {
    const path = start.path as string;
    await runExclusive(async () => {
      const still = () => {
        const t = getTab(start.id);
        return t && t.path === path ? t : undefined;
      };
      if (coveredByDeletion(path) || !still()) return;
      let text: string;
      try {
        const read = await readNoteText(path);
        text = read.text;
        lineEndingByPath.set(path, read.eol);
      } catch {
        return;
      }
      const t = still();
      if (!t) return;
      const fp = layoutFingerprint(text);
      if (t.dirty) {
        if (text !== t.content && fp !== t.disk) changedUnderEdits.push(t.id);
        return;
      }
      if (text === t.content) {
        if (t.disk !== fp) {
          patchTab(t.id, { disk: fp });
          persist();
        }
        return;
      }
      // Without a matching record the levels come from the headings; the record stays for its own text.
      patchTab(t.id, { content: text, disk: fp, failed: false, ...layoutFor(path, fp) });
      persist();
    });
  }
  for (const id of changedUnderEdits) {
    cancelAutosave(id);
    await saveTab(id);
  }
}

function setVault(path: string | null): void {
  if (folderOfWindow() !== null) return;
  notesStore.setState({ vaultPath: path });
  persist();
  if (path !== null) {
    // The grant first, so the notes that waited for a folder can be written there.
    void allowNotesFolder(path).then(() => saveAll());
  }
}

function hydrate(): void {
  const folder = folderOfWindow();
  const overrides: Partial<NotesStoreState> = folder !== null ? { vaultPath: folder, sidebarOpen: true } : {};
  const fresh = () => {
    const t = freshTab();
    notesStore.setState({ tabs: [t], activeTabId: t.id, ...overrides });
  };
  let raw: string | null;
  try {
    raw = window.localStorage.getItem(recordKey());
  } catch {
    raw = null;
  }
  if (raw === null) {
    fresh();
    return;
  }
  try {
    const r = takeParsedRecord(raw) as Record<string, unknown>;
    if (!r || typeof r !== "object" || Array.isArray(r)) throw new Error("not a record");
    const layoutsByPath = readLayouts(r.layoutsByPath);
    const tabs: Tab[] = [];
    for (const e of Array.isArray(r.tabs) ? r.tabs : []) {
      if (!e || typeof e !== "object") continue;
      const o = e as Record<string, unknown>;
      const path = typeof o.path === "string" ? o.path : null;
      const content = typeof o.content === "string" ? o.content : "";
      const dirty = o.dirty === true;
      const t: Tab = {
        id: typeof o.id === "string" && o.id !== "" ? o.id : newTabId(),
        path,
        title: typeof o.title === "string" ? o.title : path ? baseName(path) : UNTITLED,
        content,
        dirty,
        indentLevels: readLevels(o.indentLevels),
      };
      if (typeof o.disk === "string") t.disk = o.disk;
      else if (!dirty) t.disk = layoutFingerprint(content);
      if (typeof o.folder === "string" && o.folder !== "") t.folder = o.folder;
      if (o.indentModelVersion === 3 || o.indentModelVersion === 2) t.indentModelVersion = o.indentModelVersion;
      tabs.push(t);
    }
    if (tabs.length === 0) tabs.push(freshTab());
    const active = tabs.find((t) => t.id === r.activeTabId) ?? tabs[0];
    notesStore.setState({
      tabs: keptTabs(tabs, active.id),
      activeTabId: active.id,
      vaultPath: typeof r.vaultPath === "string" ? r.vaultPath : null,
      sidebarOpen: typeof r.sidebarOpen === "boolean" ? r.sidebarOpen : true,
      layoutsByPath,
      ...overrides,
    });
  } catch {
    fresh();
  }
}


/** The main window's notes folder as it last stored it. */
export function mainVaultPath(): string | null {
  try {
    const r = JSON.parse(window.localStorage.getItem(MAIN_RECORD_KEY) ?? "null") as { vaultPath?: unknown } | null;
    return r && typeof r.vaultPath === "string" && r.vaultPath !== "" ? r.vaultPath : null;
  } catch {
    return null;
  }
}

export async function claimPath(path: string): Promise<boolean> {
  if (claimedPaths.has(path)) return true;
  const ok = await takeFile(path);
  if (ok) claimedPaths.add(path);
  return ok;
}

/** Turns a tab with a file into a new note beside it, keeping its text. */
export function detachTab(id: string): Tab | undefined {
  const t = getTab(id);
  if (!t || t.path === null) return t;
  const next: Tab = {
    id: t.id,
    path: null,
    title: `${displayTitle(t)} (versión de esta ventana)`,
    content: t.content,
    dirty: true,
    folder: parentFolder(t.path),
    failed: false,
    indentLevels: t.indentLevels,
  };
  if (t.indentModelVersion !== undefined) next.indentModelVersion = t.indentModelVersion;
  notesStore.setState((s) => ({ tabs: s.tabs.map((x) => (x.id === id ? next : x)) }));
  return next;
}

/** Keeps the native side told of this window's open notes; returns the stop. */
export function syncOpenSet(): () => void {
  let stopped = false;
  const sync = async () => {
    const s = notesStore.getState();
    const open = new Set<string>();
    for (const t of [...s.tabs, ...heldTabs]) if (t.path !== null) open.add(t.path);
    for (const p of openingPaths) open.add(p);
    for (const p of [...claimedPaths]) if (!open.has(p)) claimedPaths.delete(p);
    const elsewhere = await reportOpenFiles([...open]);
    if (stopped || elsewhere.length === 0) return;
    const taken = new Set(elsewhere);
    for (const p of taken) claimedPaths.delete(p);

    for (const t of notesStore.getState().tabs) {
      if (t.path === null || !taken.has(t.path) || !holdsUnsavedText(t)) continue;
      const title = displayTitle(t);
      detachTab(t.id);
      scheduleAutosave(t.id);
      posted(`«${title}» ya está abierta en otra ventana de Tarvo Kelmot, que sigue con ese archivo. Lo que tenías sin guardar aquí queda en una nota nueva al lado, «${title} (versión de esta ventana)».`);
    }
    const gone = notesStore.getState().tabs.filter((t) => t.path !== null && taken.has(t.path) && !holdsUnsavedText(t));
    if (gone.length === 0) return;
    notesStore.setState((st) => {
      const tabs = st.tabs.filter((t) => !gone.includes(t));
      if (gone.some((t) => t.id === st.activeTabId)) {
        const f = freshTab();
        return { tabs: [...tabs, f], activeTabId: f.id };
      }
      return { tabs };
    });
    persist();
    posted(`${gone.map((t) => `«${displayTitle(t)}»`).join(", ")} ya está abierta en otra ventana de Tarvo Kelmot: se sigue editando allá.`);
  };
  const run = () => {
    if (!stopped) sync().catch((e) => console.error(e));
  };
  run();
  const unsubscribe = notesStore.subscribe(run);
  return () => {
    stopped = true;
    unsubscribe();
  };
}

type NotesData = Pick<
  NotesStoreState,
  "tabs" | "activeTabId" | "vaultPath" | "session" | "sidebarOpen" | "layoutsByPath" | "kelmotOpen"
>;

/** The store's data before anything is opened or hydrated. */
function blankState(): NotesData {
  return {
    tabs: [],
    activeTabId: null,
    vaultPath: null,
    // The account shows at once from its cached profile; the restore at start replaces it.
    session: readCachedProfile(),
    sidebarOpen: true,
    layoutsByPath: {},
    kelmotOpen: false,
  };
}

export const notesStore = createStore<NotesStoreState>()((set, get) => ({
  ...blankState(),

  activeTab: () => {
    const s = get();
    return s.tabs.find((t) => t.id === s.activeTabId);
  },
  newNote,
  openPath,
  updateContent,
  updateIndentLevels,
  editorChanged,
  diskChanged,
  refreshFromDisk,
  setVault,
  setSession: (session) => set({ session }),
  toggleSidebar: () => {
    const open = !get().sidebarOpen;
    set(open ? { sidebarOpen: true } : { sidebarOpen: false, kelmotOpen: false });
    persist();
  },
  setSidebar: (open) => {
    set(open ? { sidebarOpen: true } : { sidebarOpen: false, kelmotOpen: false });
    persist();
  },
  setKelmotOpen: (open) => set({ kelmotOpen: open }),
  hydrate,
  persist,
}));

// Saving reaches the store only through what it is handed here.
startSaving({
  getState: () => notesStore.getState(),
  setState: (update) => notesStore.setState(update),
  persist,
  claimPath,
  detachTab,
  recordRecentId,
  claimed: (path) => void claimedPaths.add(path),
  lineEndings: lineEndingByPath,
});

/** Back to a blank store and module state; for tests. */
export function resetNotesStore(): void {
  clearTimeout(persistTimer);
  persistTimer = undefined;
  claimedPaths.clear();
  openingPaths.clear();
  recentIds.clear();
  lineEndingByPath.clear();
  deletingPath = null;
  heldTabs = [];
  openSequence = 0;
  storageFullTold = false;
  notesStore.setState(blankState());
}
