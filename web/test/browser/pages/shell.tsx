// Test page: the real shell with a recording notes store and a stub editor whose
// search counts plain matches in a fixed text. `window.__log` records what the shell
// asked of them; the close-time save waits for the fake command "prueba_guardar",
// which a test can make hang.
import { useEffect, useRef } from "react";
import { EditorEvent, on, type FindDetail, type FindSelectionDetail } from "../../../src/events/editorEvents";
import { invoke } from "../../../src/native/bridge";
import { createBasicNotes } from "../../../src/shell/basicNotes";
import { mountShell } from "../../../src/shell/mount";
import { confirmDelete, registerShellParts, type NotesPort, type NotesState } from "../../../src/shell";

const log: unknown[] = [];
(window as unknown as { __log: unknown[] }).__log = log;
const refreshes = { count: 0 };
(window as unknown as { __refreshes: typeof refreshes }).__refreshes = refreshes;

const basic = createBasicNotes();
const tab = { id: "t1", title: "Plan.md", path: "/n/Plan.md", content: "plan uno\nplan dos\nplan tres" };
const notes: NotesPort = {
  ...basic,
  getState: () => ({ ...basic.getState(), activeTab: tab }),
  subscribe: basic.subscribe,
  newNote: (o) => log.push(["newNote", o ?? null]),
  openPath: async (p) => {
    log.push(["openPath", p]);
  },
  saveTab: async (id, o) => {
    log.push(["saveTab", id, o]);
  },
  saveTabAs: async (id) => {
    log.push(["saveTabAs", id]);
    return true;
  },
  saveOnClose: async () => {
    log.push(["saveOnClose"]);
    await invoke("prueba_guardar");
  },
  unsavedLeft: () => false,
  refreshFromDisk: async () => {
    refreshes.count++;
  },
};
// getState must return a stable snapshot between changes for React.
let extra: Partial<NotesState> = {};
let snap = notes.getState();
basic.subscribe(() => (snap = { ...basic.getState(), activeTab: tab, ...extra }));
notes.getState = () => snap;
/** Tests set store fields the basic store has no action for (the save state…). */
(window as unknown as { __setNotes(p: Partial<NotesState>): void }).__setNotes = (p) => {
  extra = { ...extra, ...p };
  basic.setSidebar(basic.getState().sidebarOpen);
};

function StubEditor() {
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    let index = -1;
    const stops = [
      on<FindDetail>(EditorEvent.find, (d) => {
        const text = tab.content;
        const starts: number[] = [];
        for (let i = text.indexOf(d.query); d.query && i >= 0; i = text.indexOf(d.query, i + 1)) starts.push(i);
        if (starts.length === 0) index = -1;
        else if (d.action === "all") index = -1;
        else if (d.action === "next") index = (index + 1) % starts.length;
        else index = 0;
        d.result = { count: starts.length, index: d.action === "all" ? -1 : index };
        log.push(["find", d.query, d.action]);
      }),
      on<FindSelectionDetail>(EditorEvent.findSelection, (d) => {
        const a = area.current;
        const sel = a ? a.value.slice(a.selectionStart, a.selectionEnd) : "";
        if (sel && !sel.includes("\n")) d.text = sel;
      }),
      on(EditorEvent.focus, () => area.current?.focus()),
      on<string>(EditorEvent.history, (d) => log.push(["history", d])),
      on(EditorEvent.focusReturn, () => log.push(["focusReturn"])),
      on(EditorEvent.kelmotSearch, () => log.push(["kelmotSearch"])),
    ];
    return () => stops.forEach((s) => s());
  }, []);
  return <textarea className="stub-editor" ref={area} defaultValue={tab.content} aria-label="Nota" />;
}

(window as unknown as { __notes: NotesPort }).__notes = notes;
(window as unknown as { __confirmDelete: typeof confirmDelete }).__confirmDelete = confirmDelete;
registerShellParts({ notes, Editor: StubEditor, signOut: async () => void log.push(["signOut"]) });
mountShell(document.getElementById("root")!);
