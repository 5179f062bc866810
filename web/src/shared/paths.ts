// Path operations on absolute paths held as strings (POSIX or Windows forms).

export function joinPath(folder: string, name: string): string {
  if (folder.endsWith("/") || folder.endsWith("\\")) return folder + name;
  return folder + (folder.includes("\\") ? "\\" : "/") + name;
}

export function baseName(path: string): string {
  const i = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  const tail = path.slice(i + 1);
  return tail === "" ? path : tail;
}

export function parentFolder(path: string): string {
  const i = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  if (i < 0) return "";
  if (i === 0) return "/";
  if (i === 2 && /^[A-Za-z]:$/.test(path.slice(0, 2))) return path.slice(0, 3);
  return path.slice(0, i);
}

const NOTE_EXT = /\.(md|markdown|txt)$/i;

export function isNoteName(name: string): boolean {
  return NOTE_EXT.test(name);
}

/** The title of a note: its name less a final ".md", ".markdown" or ".txt" (any case). */
export function stripNoteExtension(name: string): string {
  return name.replace(NOTE_EXT, "");
}
