import { mountShell } from "./shell/mount";

// Features register their parts with the shell (registerShellParts) before this line.
mountShell(document.getElementById("root")!);
