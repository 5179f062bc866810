// Test support for the notes workspace: a fresh store over the fake native side, with
// the notices and file-change events it posted. Imported by tests only.
import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { onFileChange, resetFileChangeBus, type FileChange } from "../events/fileChanges";
import { resetWindowModeMemory } from "../native";
import { installFakeBridge, type InstalledFake } from "../../test/fake-native/installFakeBridge";
import { resetSaving } from "./save";
import { resetNotesStore } from "./store";

export interface NotesHarness extends InstalledFake {
  notices: string[];
  changes: FileChange[];
  treeRefreshes: number;
  alerts: string[];
  done(): void;
}

export function startNotes(o: { label?: string; carpeta?: string; desktop?: boolean } = {}): NotesHarness {
  resetNotesStore();
  resetSaving();
  resetFileChangeBus();
  resetWindowModeMemory();
  window.localStorage.clear();
  const installed = installFakeBridge({ label: o.label, carpeta: o.carpeta });
  if (o.desktop === false) delete window.__TARVO__;
  const h: NotesHarness = {
    ...installed,
    notices: [],
    changes: [],
    treeRefreshes: 0,
    alerts: [],
    done() {
      window.removeEventListener("editor-notice", onNotice);
      window.removeEventListener("editor-tree-refresh", onTree);
      window.alert = originalAlert;
      resetNotesStore();
      resetSaving();
      resetFileChangeBus();
      installed.uninstall();
    },
  };
  const onNotice = (e: Event) => {
    const d = (e as CustomEvent).detail as string | { message: string };
    h.notices.push(typeof d === "string" ? d : d.message);
  };
  const onTree = () => h.treeRefreshes++;
  window.addEventListener("editor-notice", onNotice);
  window.addEventListener("editor-tree-refresh", onTree);
  onFileChange((c) => h.changes.push(c));
  const originalAlert = window.alert;
  window.alert = (m?: unknown) => void h.alerts.push(String(m));
  return h;
}

/** The "Notas" folder in the fake home, made if missing, with the given files written in it. */
export function notesFolderIn(h: NotesHarness, files: Record<string, string | Buffer> = {}): string {
  const dir = nodepath.join(h.fake.home, "Notas");
  nodefs.mkdirSync(dir, { recursive: true });
  for (const [n, t] of Object.entries(files)) nodefs.writeFileSync(nodepath.join(dir, n), t);
  return dir;
}
