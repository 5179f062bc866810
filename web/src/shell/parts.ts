// The registry of parts that features plug into the shell. A feature calls
// `registerShellParts` before the page mounts (see main.tsx); what nobody registered
// falls back to the basic parts.
import { createBasicNotes } from "./basicNotes";
import { BasicFolderWelcome } from "./BasicFolderWelcome";
import { basicFiles } from "./files";
import type { ShellParts } from "./ports";

let parts: ShellParts | null = null;
const pending: Partial<ShellParts>[] = [];

/** Overlays add up (menus, dictation, microphone picker…); every other part replaces the earlier one. */
function merge(into: Partial<ShellParts>, p: Partial<ShellParts>): void {
  const overlays = [...(into.overlays ?? []), ...(p.overlays ?? [])];
  Object.assign(into, p);
  if (overlays.length > 0) into.overlays = overlays;
}

export function registerShellParts(p: Partial<ShellParts>): void {
  if (parts) merge(parts, p);
  else pending.push(p);
}

export function shellParts(): ShellParts {
  if (!parts) {
    parts = { notes: createBasicNotes(), files: basicFiles, FolderWelcome: BasicFolderWelcome };
    for (const p of pending.splice(0)) merge(parts, p);
  }
  return parts;
}
