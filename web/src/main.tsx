import { lazy } from "react";
import { accountParts, getDatabaseClient } from "./account";
import { AiButton } from "./ai";
import { DictationPanel, MicPicker } from "./dictation";
import type { DbClient } from "./hosted/client";
import { inboxParts } from "./inbox";
import { startAppMirror } from "./mirror";
import { AppearanceControls, startAppearance } from "./appearance";
import { startFileDrops } from "./native";
import { notesPort } from "./notes";
import { registerShellParts } from "./shell";
import { mountShell } from "./shell/mount";
import { PointerMenus } from "./menus/PointerMenus";
import { FolderWelcome, Sidebar } from "./sidebar";
import { UpdateGate } from "./update";

// The note editor (CodeMirror with its languages, half the page's code) comes in its own
// chunk, fetched once the window has shown its first frame, so the window paints sooner.
// A window that draws no frames (hidden) still gets it after a short wait.
const afterFirstFrame = () =>
  new Promise<void>((ready) => {
    requestAnimationFrame(() => setTimeout(ready, 0));
    setTimeout(ready, 200);
  });
const NoteEditor = lazy(() =>
  afterFirstFrame()
    .then(() => import("./editor/NoteEditor"))
    .then((m) => ({ default: m.NoteEditor })),
);

// Features register their parts with the shell (registerShellParts) before this line.
registerShellParts({ notes: notesPort, Editor: NoteEditor });
registerShellParts({ Sidebar, FolderWelcome, AppearanceButtons: AppearanceControls });
registerShellParts({ overlays: [PointerMenus] });
registerShellParts(accountParts);
registerShellParts({ AiButton, DictationPanel, MicPicker });
// The cloud mirror of the main window's notes folder.
registerShellParts({ startMirror: startAppMirror });
// The main window shows its interface once the update check at start let it through.
registerShellParts({ UpdateGate });
// The inbox, its chat and the board send use the account's one client, as far as hosted/client.ts describes it.
registerShellParts(inboxParts(() => getDatabaseClient() as unknown as Promise<DbClient>));
// The stored look goes on the page before anything is drawn.
startAppearance();
mountShell(document.getElementById("root")!);
// Files dropped from the file manager reach the editor and the sidebar as drops with files.
startFileDrops().catch(() => {});
