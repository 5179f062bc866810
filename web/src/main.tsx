import { NoteEditor } from "./editor";
import { notesPort } from "./notes";
import { registerShellParts } from "./shell";
import { mountShell } from "./shell/mount";
import { FolderWelcome, Sidebar } from "./sidebar";

// Features register their parts with the shell (registerShellParts) before this line.
registerShellParts({ notes: notesPort, Editor: NoteEditor });
registerShellParts({ Sidebar, FolderWelcome });
mountShell(document.getElementById("root")!);
