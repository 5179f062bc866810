/**
 * Path arithmetic on absolute paths held as strings (POSIX, drive and network paths).
 *
 * Simple helpers shared by the whole interface (kept in `shared/paths`, named here as the format uses them):
 * - `joinPath(folder, name)`: the folder, a separator ("\" when the folder already holds one, else "/")
 *   and the name; no separator is added after a folder that ends with one.
 * - `baseName(path)`: the text after the last "/" or "\" (the whole text when that is empty).
 * - `parentFolder(path)`: the text before the last separator; "/" for a name at the root, "C:\" for a name
 *   right under a drive, "" when there is no separator.
 * - `isNotePath(path)`: ends in ".md", ".markdown" or ".txt", in any letter case. `NEW_NOTE_EXTENSION` is ".md".
 * - `noteStem(fileName)`: the file name less its note extension.
 *
 * The link model, used by `links.ts`:
 * - `parseNotePath(path)` → `NotePath` (root, parts, separator, windows) or null for a path that is not absolute.
 * - `joinNotePath(parsed, parts)` → path string, with the parsed path's root and separator.
 * - `samePathName(a, b, windows)`: names compared exactly on POSIX (Linux folders are case-sensitive) and
 *   without regard to case on Windows paths.
 *
 * `Fallible<T>` is the value-or-sentence result used by the format modules: `{ ok: true, value }` or
 * `{ ok: false, message }` with a sentence to show the user.
 */

export type Fallible<T> = { ok: true; value: T } | { ok: false; message: string };

export { baseName, joinPath, parentFolder } from "../shared/paths";
export { isNoteName as isNotePath, stripNoteExtension as noteStem } from "../shared/paths";

export const NEW_NOTE_EXTENSION = ".md";

/** A parsed path; parses are shared between callers, so they are never changed in place. */
export interface NotePath {
  /** "/" for POSIX, "X:" for a drive (letter as written), "//host/share" for a network path. */
  readonly root: string;
  /** Names below the root; empty names dropped. */
  readonly parts: readonly string[];
  /** "\" when the path as given holds a backslash, else "/" (always "/" for POSIX paths). */
  readonly separator: "/" | "\\";
  /** True for drive and network paths. */
  readonly windows: boolean;
}

// Rewriting a note's links parses the same few paths once per link.
const recentParses = new Map<string, NotePath | null>();

export function parseNotePath(path: string): NotePath | null {
  let parsed = recentParses.get(path);
  if (parsed === undefined) {
    if (recentParses.size >= 64) recentParses.clear();
    parsed = parseUncached(path);
    recentParses.set(path, parsed);
  }
  return parsed;
}

function parseUncached(path: string): NotePath | null {
  const p = path.replace(/\\/g, "/");
  const separator = path.includes("\\") ? "\\" : "/";
  const names = (s: string) => s.split("/").filter((n) => n !== "");
  if (/^[A-Za-z]:\//.test(p)) {
    return { root: p.slice(0, 2), parts: names(p.slice(3)), separator, windows: true };
  }
  if (p.startsWith("//")) {
    const [host = "", share = "", ...rest] = p.slice(2).split("/");
    if (host === "" || share === "") return null;
    return { root: `//${host}/${share}`, parts: rest.filter((n) => n !== ""), separator, windows: true };
  }
  if (p.startsWith("/")) return { root: "/", parts: names(p), separator: "/", windows: false };
  return null;
}

export function joinNotePath(parsed: NotePath, parts: readonly string[]): string {
  const sep = parsed.separator;
  if (!parsed.windows) return "/" + parts.join("/");
  if (parsed.root.startsWith("//")) {
    const root = parsed.root.replace(/\//g, sep);
    return parts.length > 0 ? root + sep + parts.join(sep) : root;
  }
  return parsed.root + sep + parts.join(sep);
}

export function samePathName(a: string, b: string, windows: boolean): boolean {
  return windows ? a.toLowerCase() === b.toLowerCase() : a === b;
}
