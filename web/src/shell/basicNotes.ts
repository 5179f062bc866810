// A stand-in notes store until the notes workspace registers its own: it keeps the
// folder, the sidebar flag and the session, and stores its record like the real one.
import { createStore } from "zustand/vanilla";
import { readStored, writeStored } from "../shared/storage";
import { allowNotesFolder } from "./files";
import type { NotesPort, NotesState } from "./ports";

const RECORD_KEY = "tarvo_editor_tabs";

export function createBasicNotes(): NotesPort {
  const store = createStore<NotesState>(() => ({
    vaultPath: null,
    mainVaultPath: null,
    sidebarOpen: false,
    kelmotOpen: false,
    session: null,
    activeTab: null,
    saveStatus: null,
  }));
  const persist = () => {
    const { vaultPath, sidebarOpen } = store.getState();
    try {
      window.localStorage.setItem(RECORD_KEY, JSON.stringify({ vaultPath, sidebarOpen }));
      return true;
    } catch {
      return false;
    }
  };
  return {
    getState: store.getState,
    subscribe: store.subscribe,
    hydrate() {
      try {
        const r = JSON.parse(readStored(RECORD_KEY) ?? "null") as { vaultPath?: unknown; sidebarOpen?: unknown } | null;
        if (r && typeof r === "object") {
          store.setState({
            vaultPath: typeof r.vaultPath === "string" ? r.vaultPath : null,
            sidebarOpen: r.sidebarOpen === true,
          });
        }
      } catch {
        // An unreadable record gives the defaults.
      }
    },
    persist,
    saveAll: async () => {},
    refreshFromDisk: async () => {},
    syncOpenSet: () => () => {},
    newNote: () => undefined,
    openPath: async () => undefined,
    saveTab: async () => undefined,
    saveTabAs: async () => false,
    saveOnClose: async () => {},
    unsavedLeft: () => false,
    setVault(path) {
      store.setState({ vaultPath: path });
      void allowNotesFolder(path);
      writeStored(RECORD_KEY, JSON.stringify({ vaultPath: path, sidebarOpen: store.getState().sidebarOpen }));
    },
    setSidebar: (open) => store.setState({ sidebarOpen: open }),
    toggleSidebar: () => store.setState((s) => ({ sidebarOpen: !s.sidebarOpen })),
    setSession: (session) => store.setState({ session }),
  };
}
