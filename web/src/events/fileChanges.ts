// The file change bus: which note files and folders this page created, changed,
// moved, removed or opened, and the provisional entries whose name the user has not
// confirmed yet. One per page, never stored.

export type FileChange =
  | { kind: "changed"; path: string }
  | { kind: "removed"; path: string; isDirectory: boolean }
  | { kind: "moved"; from: string; to: string; isDirectory: boolean }
  | { kind: "opened"; path: string };

export type FileChangeListener = (change: FileChange) => void;

const listeners: FileChangeListener[] = [];
const provisional = new Set<string>();
let revision = 0;

function normalise(path: string): string {
  return path.replace(/\\/g, "/").replace(/\/+$/, "");
}

export function onFileChange(listener: FileChangeListener): () => void {
  // Each registration is its own entry, so adding one function twice needs two removals.
  const entry: FileChangeListener = (c) => listener(c);
  listeners.push(entry);
  return () => {
    const i = listeners.indexOf(entry);
    if (i >= 0) listeners.splice(i, 1);
  };
}

/** Listeners run at once, in order; one that throws does not stop the others. */
export function emitFileChange(change: FileChange): void {
  for (const l of [...listeners]) {
    try {
      l(change);
    } catch (e) {
      console.error(e);
    }
  }
}

export function markProvisional(path: string): void {
  const p = normalise(path);
  if (!provisional.has(p)) {
    provisional.add(p);
    revision++;
  }
}

export function unmarkProvisional(path: string): void {
  if (provisional.delete(normalise(path))) revision++;
}

export function finishProvisional(provisionalPath: string, finalPath: string = provisionalPath): void {
  unmarkProvisional(provisionalPath);
  emitFileChange({ kind: "changed", path: finalPath });
}

export function isProvisional(path: string): boolean {
  const p = normalise(path);
  for (const q of provisional) {
    if (p === q || p.startsWith(q + "/")) return true;
  }
  return false;
}

export function getProvisionalRevision(): number {
  return revision;
}

/** Empties the bus; for tests. */
export function resetFileChangeBus(): void {
  listeners.length = 0;
  provisional.clear();
  revision = 0;
}
