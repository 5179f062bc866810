// The notes store as the shell sees it (the shell's NotesPort): a snapshot of the
// fields it draws and the actions it calls.
import type { ActiveTab, NotesPort, NotesState } from "../shell/ports";
import { saveAll, saveOnClose, saveStatus, saveTab, saveTabAs } from "./save";
import { mainVaultPath, notesStore, storedSidebarOpen, syncOpenSet, type NotesStoreState } from "./store";
import { holdsUnsavedText, type Tab } from "./tab";

let lastState: NotesStoreState | null = null;
let lastView: NotesState | null = null;
let mainFolder: string | null = null;

/**
 * The tab on show as the shell sees it. Its text is read from the store when asked for: the
 * shell draws only the title and path, so a keystroke (a new text) keeps the same snapshot
 * and redraws nothing, and nothing copies or compares a long note's text on each key.
 */
function activeView(tab: Tab): ActiveTab {
  const { id, title, path } = tab;
  return {
    id,
    title,
    path,
    get content() {
      return notesStore.getState().tabs.find((t) => t.id === id)?.content ?? tab.content;
    },
  };
}

function sameTab(a: ActiveTab | null, b: ActiveTab | null): boolean {
  return a === b || (a !== null && b !== null && a.id === b.id && a.title === b.title && a.path === b.path);
}

function view(): NotesState {
  const s = notesStore.getState();
  if (s === lastState && lastView) return lastView;
  const tab = s.activeTab();
  const next: NotesState = {
    vaultPath: s.vaultPath,
    mainVaultPath: mainFolder,
    sidebarOpen: s.sidebarOpen,
    kelmotOpen: s.kelmotOpen,
    session: s.session,
    activeTab: tab ? activeView(tab) : null,
    saveStatus: saveStatus(tab, s.vaultPath),
  };
  // Keep the same object while nothing the shell draws changed.
  const same =
    lastView !== null &&
    (Object.keys(next) as (keyof NotesState)[]).every((k) =>
      k === "activeTab" ? sameTab(next.activeTab, lastView!.activeTab) : next[k] === lastView![k],
    );
  lastState = s;
  if (!same) lastView = next;
  return lastView as NotesState;
}

export const notesPort: NotesPort = {
  getState: view,
  subscribe: (l) => notesStore.subscribe(() => l()),
  hydrate() {
    mainFolder = mainVaultPath();
    notesStore.getState().hydrate();
  },
  storedSidebarOpen,
  persist: () => notesStore.getState().persist(),
  saveAll,
  refreshFromDisk: () => notesStore.getState().refreshFromDisk(),
  syncOpenSet,
  newNote: (o = {}) => notesStore.getState().newNote(o.content, o.title, o.folder),
  openPath: (p) => notesStore.getState().openPath(p),
  saveTab: (id, o) => saveTab(id, { ask: o.ask }),
  saveTabAs,
  saveOnClose,
  unsavedLeft: () => notesStore.getState().tabs.some(holdsUnsavedText),
  setVault: (p) => notesStore.getState().setVault(p),
  setSidebar: (o) => notesStore.getState().setSidebar(o),
  toggleSidebar: () => notesStore.getState().toggleSidebar(),
  setSession: (s) => notesStore.getState().setSession(s),
};
