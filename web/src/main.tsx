import { lazy, useSyncExternalStore, type ComponentType } from "react";
import { accountParts, getDatabaseClient } from "./account";
import { AiButton } from "./ai";
import type { DbClient } from "./hosted/client";
import { AppearanceControls, startAppearance } from "./appearance";
import { startFileDrops } from "./native";
import { notesPort, notesStore } from "./notes";
import { storedLevelsOf } from "./notes/layout";
import { editorShownOr, registerShellParts } from "./shell";
import { endEarlyHold, FirstScreenView, LaunchFirstScreen } from "./firstScreen";
import type { EditorHostProps, ShellParts } from "./shell/ports";
import { mountShell } from "./shell/mount";
import { PointerMenus } from "./menus/PointerMenus";
import { FolderWelcome, Sidebar } from "./sidebar";
import { UpdateGate } from "./update";

// The page's code after its first script (start.ts), which may have painted the launch note's
// first screen already.
// The note editor (CodeMirror with its languages, half the page's code) comes in its own
// chunk, fetched, compiled and run once the window has shown its first frame, so the window
// paints sooner (named as a preload in the page's head, its compiling held that frame back). It is
// asked for then even while the editor waits for the notes handed over at launch, so both are
// ready together. A window that draws no frames (hidden) still gets it after a short wait.
const afterFirstFrame = () =>
  new Promise<void>((ready) => {
    requestAnimationFrame(() => setTimeout(ready, 0));
    setTimeout(ready, 200);
  });
const editorCode = afterFirstFrame().then(() => import("./editor/NoteEditor"));
// Until its code is here the editor's place shows the note's first screen, drawn without the
// editor's code in the editor's own layout; the editor then takes its place in the same turn. (Not a
// lazy part: React reveals one no sooner than 300 ms after its fallback went up.)
let editorPart: ComponentType<EditorHostProps> | undefined;
const editorArrived = new Set<() => void>();
void editorCode.then((m) => {
  editorPart = m.NoteEditor;
  for (const l of editorArrived) l();
});
const onEditorArrived = (l: () => void) => {
  editorArrived.add(l);
  return () => editorArrived.delete(l);
};
function NoteEditor(props: EditorHostProps) {
  const Part = useSyncExternalStore(onEditorArrived, () => editorPart);
  return Part ? <Part {...props} /> : <TabFirstScreen />;
}
const activeTab = () => {
  const s = notesStore.getState();
  return s.tabs.find((t) => t.id === s.activeTabId);
};
function TabFirstScreen() {
  const tab = useSyncExternalStore(notesStore.subscribe, activeTab);
  return tab ? <FirstScreenView note={{ text: tab.content, levels: tab.indentLevels }} source="tab" /> : null;
}
// What the first look does not need (the account's check with the hosted platform and its
// client library, the cloud mirror) waits for the editor's first frame, at most
// SIDE_WORK_CAP_MS: a window that shows no editor still gets it.
const SIDE_WORK_CAP_MS = 2000;
const sideWork = editorShownOr(SIDE_WORK_CAP_MS);
const afterEditorShown =
  <A extends unknown[], R>(f: (...args: A) => Promise<R>) =>
  (...args: A): Promise<R> =>
    sideWork.then(() => f(...args));

// Features register their parts with the shell (registerShellParts) before this line.
// The launch note's stored outline levels, when they belong to the text the app handed over whole.
const launchLevels = (path: string, text: string) => storedLevelsOf(notesStore.getState().layoutsByPath[path], text);
const LaunchScreen = () => <LaunchFirstScreen levelsOf={launchLevels} />;
registerShellParts({ notes: notesPort, Editor: NoteEditor, LaunchScreen });
registerShellParts({ Sidebar, FolderWelcome, AppearanceButtons: AppearanceControls });
registerShellParts({ overlays: [PointerMenus] });
registerShellParts({
  ...accountParts,
  ...(accountParts.restoreSession && { restoreSession: afterEditorShown(accountParts.restoreSession) }),
});
// What the window does not show at start (dictation, the microphone picker, the inbox and its
// chat, the cloud mirror's engine) comes in chunks of its own, so the page that draws the note
// has less code to load and run; each is fetched when it is first needed.
const DictationPanel = lazy(() => import("./dictation/DictationPanel").then((m) => ({ default: m.DictationPanel })));
const MicPicker = lazy(() => import("./dictation/MicPicker").then((m) => ({ default: m.MicPicker })));
registerShellParts({ AiButton, DictationPanel, MicPicker });
// The cloud mirror of the main window's notes folder, once the editor is on screen.
registerShellParts({
  startMirror: () =>
    sideWork
      .then(() => import("./mirror"))
      .then((m) => m.startAppMirror()),
});
// The main window shows its interface once the update check at start let it through.
registerShellParts({ UpdateGate });
// The inbox, its chat and the board send use the account's one client, as far as hosted/client.ts describes it.
let inbox: Promise<Partial<ShellParts>> | undefined;
const inboxNow = () =>
  (inbox ??= import("./inbox").then((m) => m.inboxParts(() => getDatabaseClient() as unknown as Promise<DbClient>)));
registerShellParts({
  InboxPanel: lazy(() => inboxNow().then((p) => ({ default: p.InboxPanel! }))),
  sendToBoard: (note) => inboxNow().then((p) => p.sendToBoard!(note)),
});
// The stored look goes on the page before anything is drawn.
startAppearance();
mountShell(document.getElementById("root")!);
// The shell holds the editor's place now (or the update check's card covers it): what the page's
// first script held is kept for the editor, nothing more is taken there.
endEarlyHold();
// Files dropped from the file manager reach the editor and the sidebar as drops with files.
startFileDrops().catch(() => {});
