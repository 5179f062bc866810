/**
 * Links between notes: reading a destination as written, resolving it against its note, writing a link
 * from a note to a file, and rewriting every link of a note when notes, files or folders move.
 *
 * - `linkDestination(raw)`: one pair of surrounding "<" ">" dropped, then `unescapeMarkdown`.
 * - `relativeLink(fromNote, target)` → `Fallible<string>`: "../" steps and percent-encoded names; fails
 *   with `OTHER_DRIVE_MESSAGE` when the two paths do not share a root.
 * - `linkTarget(fromNote, target)`: a "file://" URL for a target on another Windows root, else `relativeLink`.
 * - `markdownLink(fromNote, target, label)` → `Fallible<string>`: "[label](target)".
 * - `linkSuffix(destination)`: the "?…" or "#…" part of an unescaped destination, ready to write back.
 * - `resolveLink(note, destination)` → absolute path or null (for an unescaped destination);
 *   `resolveRawLink(note, raw)` takes the destination as written.
 * - `relocatePath(path, moves)`: where a path is after the moves (the first move that matches decides).
 * - Rewriting a note's links when things move: rewrite.ts (`linkRewriter()` of rewriteLater.ts loads it).
 * - `setPendingMoves(tabId, moves)`, `pendingMoves(tabId)`, `clearPendingMoves(tabId)`: the moves the
 *   notes store is applying to a tab, for the editor to read while it follows the store.
 *
 * Case: POSIX paths are compared exactly (a Linux folder may hold both "plan.md" and "Plan.md", and a move
 * of one must never touch links to the other); drive and network paths without regard to case.
 */

import { escapeLinkLabel, percentEncodeChar, percentEncodeSegment, unescapeMarkdown } from "./escapes";
import { joinNotePath, parseNotePath, samePathName, type Fallible, type NotePath } from "./paths";

export const OTHER_DRIVE_MESSAGE = "Elegí un archivo en la misma unidad que la nota.";

export interface Move {
  /** Absolute path of the file or folder before the move. */
  from: string;
  /** Absolute path after the move. */
  to: string;
}

export const LINK_SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;

export function linkDestination(raw: string): string {
  const inner = raw.length >= 2 && raw.startsWith("<") && raw.endsWith(">") ? raw.slice(1, -1) : raw;
  return unescapeMarkdown(inner);
}

function sameRoot(a: NotePath, b: NotePath): boolean {
  if (a.windows !== b.windows) return false;
  return samePathName(a.root, b.root, a.windows);
}

export function relativeLink(fromNote: string, target: string): Fallible<string> {
  const from = parseNotePath(fromNote);
  const to = parseNotePath(target);
  if (!from || !to || !sameRoot(from, to)) return { ok: false, message: OTHER_DRIVE_MESSAGE };
  const folder = from.parts.slice(0, -1);
  let shared = 0;
  while (
    shared < folder.length &&
    shared < to.parts.length &&
    samePathName(folder[shared], to.parts[shared], from.windows)
  ) {
    shared++;
  }
  const steps: string[] = [];
  for (let i = shared; i < folder.length; i++) steps.push("..");
  for (const name of to.parts.slice(shared)) steps.push(percentEncodeSegment(name));
  return { ok: true, value: steps.join("/") };
}

function fileUrl(target: NotePath): string {
  const names = target.parts.map(percentEncodeSegment).join("/");
  if (target.root.startsWith("//")) {
    const [host, share] = target.root.slice(2).split("/");
    return `file://${encodeURIComponent(host)}/${encodeURIComponent(share)}/${names}`;
  }
  return `file:///${target.root}/${names}`;
}

export function linkTarget(fromNote: string, target: string): Fallible<string> {
  const from = parseNotePath(fromNote);
  const to = parseNotePath(target);
  if (from?.windows && to?.windows && !samePathName(from.root, to.root, true)) {
    return { ok: true, value: fileUrl(to) };
  }
  return relativeLink(fromNote, target);
}

export function markdownLink(fromNote: string, target: string, label: string): Fallible<string> {
  const destination = linkTarget(fromNote, target);
  if (!destination.ok) return destination;
  return { ok: true, value: `[${escapeLinkLabel(label)}](${destination.value})` };
}

export function linkSuffix(destination: string): string {
  const at = destination.search(/[?#]/);
  if (at < 0) return "";
  return destination
    .slice(at)
    .replace(/&/g, "&amp;")
    .replace(/[\\()<>]|\s/gu, percentEncodeChar);
}

function decodeSegment(segment: string): string | null {
  try {
    return decodeURIComponent(segment);
  } catch {
    return null;
  }
}

const FORBIDDEN_IN_NAME = /[/\\\0]/;

function resolveFileUrl(note: NotePath, destination: string): string | null {
  let url: URL;
  try {
    url = new URL(destination);
  } catch {
    return null;
  }
  if (url.username !== "" || url.password !== "" || url.port !== "") return null;
  const names: string[] = [];
  for (const segment of url.pathname.split("/")) {
    const name = decodeSegment(segment);
    if (name === null || FORBIDDEN_IN_NAME.test(name)) return null;
    names.push(name);
  }
  const path = names.join("/");
  const host = url.hostname.toLowerCase();
  const local = host === "" || host === "localhost";
  if (!note.windows) {
    if (!local || /^\/[A-Za-z]:(\/|$)/.test(path)) return null;
    return path;
  }
  const windowsPath = local ? path.replace(/^\/([A-Za-z]:\/)/, "$1") : `//${url.hostname}${path}`;
  const parsed = parseNotePath(windowsPath);
  if (!parsed || !parsed.windows) return null;
  return joinNotePath({ ...parsed, separator: note.separator }, parsed.parts);
}

export function resolveLink(note: string, destination: string): string | null {
  const parsed = parseNotePath(note);
  if (!parsed) return null;
  if (/^file:\/\//i.test(destination)) return resolveFileUrl(parsed, destination);
  if (
    destination === "" ||
    /^[#?]/.test(destination) ||
    destination.startsWith("//") ||
    destination.includes("\\") ||
    LINK_SCHEME.test(destination)
  ) {
    return null;
  }
  const cut = destination.search(/[?#]/);
  const path = cut < 0 ? destination : destination.slice(0, cut);
  const names = path.startsWith("/") ? [] : parsed.parts.slice(0, -1);
  for (const segment of path.split("/")) {
    const name = decodeSegment(segment);
    if (name === null) return null;
    if (name === "" || name === ".") continue;
    if (name === "..") {
      names.pop();
      continue;
    }
    if (FORBIDDEN_IN_NAME.test(name)) return null;
    names.push(name);
  }
  return joinNotePath(parsed, names);
}

export function resolveRawLink(note: string, raw: string): string | null {
  return resolveLink(note, linkDestination(raw));
}

export function relocatePath(path: string, moves: readonly Move[]): string {
  for (const move of moves) {
    const windows = parseNotePath(move.from)?.windows ?? false;
    const head = path.slice(0, move.from.length);
    if (!samePathName(head, move.from, windows)) continue;
    const next = path.charAt(move.from.length);
    if (next === "") return move.to;
    if (next === "/" || next === "\\") return move.to + path.slice(move.from.length);
  }
  return path;
}

const pending = new Map<string, readonly Move[]>();

export function setPendingMoves(tabId: string, moves: readonly Move[]): void {
  pending.set(tabId, moves);
}

export function pendingMoves(tabId: string): readonly Move[] | undefined {
  return pending.get(tabId);
}

export function clearPendingMoves(tabId: string): void {
  pending.delete(tabId);
}
