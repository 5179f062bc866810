import { notesPort, PlainEditor } from "./notes";
import { registerShellParts } from "./shell";
import { mountShell } from "./shell/mount";

// Features register their parts with the shell (registerShellParts) before this line.
// The plain editor holds the editor's place until the Markdown editor registers.
registerShellParts({ notes: notesPort, Editor: PlainEditor });
mountShell(document.getElementById("root")!);
