// The file operations the notes workspace, the sidebar and the editor share, over the
// framework's file-system, dialog, path and opener plugins. Outside the desktop app
// each one does nothing or gives its empty value.
import { emitFileChange, markProvisional, unmarkProvisional } from "../events/fileChanges";
import { attachmentsFolder } from "../format/attachments";
import { commands, dialog, failureText, folderOfWindow, fs, isDesktop, isFolderWindow, NOT_UTF8, opener, paths, userSentence } from "../native";
import { isMacHost } from "../shared/desktopWords";
import { baseName, isNoteName, joinPath, parentFolder, stripNoteExtension } from "../shared/paths";
import { allowNotesFolder as allowFolder, basicFiles, MARKDOWN_FILTER } from "../shell/files";
import { normaliseLineEndings, detectLineEnding, type LineEnding } from "./lineEndings";
import { decodeStrictUtf8 } from "../shared/utf8";

export { isNoteName, joinPath, baseName, parentFolder, stripNoteExtension, decodeStrictUtf8 };

export const NAME_TAKEN = "Ya hay algo con ese nombre ahí.";

/** The user agent names Windows: a few wordings and the read-back differ there. */
export function isWindowsHost(): boolean {
  return typeof navigator !== "undefined" && /Windows/i.test(navigator.userAgent ?? "");
}

export class UnreadableNoteError extends Error {
  readonly path: string;
  constructor(path: string) {
    super(`«${baseName(path)}» no está en un formato de texto que Tarvo Kelmot lea`);
    this.name = "UnreadableNoteError";
    this.path = path;
  }
}


/**
 * The native side's exact refusals of a named pipe, a socket, a device or a huge file. Matched
 * whole, so a refusal whose text quotes a path holding these words stays what it is.
 */
function looksLikeNotANoteFile(text: string): boolean {
  return text === "not a regular file" || /^file is too large to read: over \d+ MiB$/.test(text);
}

/**
 * The note's text, as it is in the file. A file that is not valid UTF-8 or holds a NUL
 * character is refused with `UnreadableNoteError`, so it is never decoded lossily and
 * written back corrupted.
 */
export async function readNote(path: string): Promise<string> {
  if (!isDesktop()) return "";
  let text: string;
  try {
    text = await fs.readTextFile(path);
  } catch (e) {
    const why = failureText(e);
    if (why === NOT_UTF8 || looksLikeNotANoteFile(why)) throw new UnreadableNoteError(path);
    throw e;
  }
  if (text.includes("\0")) throw new UnreadableNoteError(path);
  if (!text.includes("\uFFFD")) return text;
  const strict = decodeStrictUtf8(await fs.readFile(path));
  if (strict === undefined || strict.includes("\0")) throw new UnreadableNoteError(path);
  return strict;
}

/** The note's text with "\n" line breaks, and the breaks the file uses. */
export async function readNoteText(path: string): Promise<{ text: string; eol: LineEnding }> {
  const raw = await readNote(path);
  return { text: normaliseLineEndings(raw), eol: detectLineEnding(raw) };
}

export async function writeNote(path: string, text: string, announce = true): Promise<void> {
  if (!isDesktop()) return;
  await fs.writeTextFile(path, text);
  if (announce) emitFileChange({ kind: "changed", path });
}

export async function pathExists(path: string): Promise<boolean> {
  if (!isDesktop()) return false;
  try {
    return (await fs.exists(path)) === true;
  } catch {
    return false;
  }
}

/** Like `pathExists`, but a note a folder window cannot check counts as there. */
export async function pathExistsLenient(path: string): Promise<boolean> {
  if (!isDesktop()) return false;
  try {
    return (await fs.exists(path)) === true;
  } catch (e) {
    if (isFolderWindow() && isNoteName(baseName(path))) return true;
    throw e;
  }
}

/** "{stem}{ext}", else the first free "{stem} 2{ext}", "{stem} 3{ext}", … */
export async function freeName(folder: string, stem: string, extension = ""): Promise<string> {
  let name = stem + extension;
  for (let n = 2; await pathExists(joinPath(folder, name)); n++) name = `${stem} ${n}${extension}`;
  return name;
}

export interface ProvisionalOption {
  provisional?: boolean;
}

export async function createEmptyNote(folder: string, stem = "Sin título", opts: ProvisionalOption = {}): Promise<string> {
  const path = joinPath(folder, await freeName(folder, stem, ".md"));
  if (opts.provisional) markProvisional(path);
  try {
    await fs.writeTextFile(path, "", { createNew: true });
  } catch (e) {
    if (opts.provisional) unmarkProvisional(path);
    throw e;
  }
  if (!opts.provisional) emitFileChange({ kind: "changed", path });
  return path;
}

/** Writes a new file under a free name; never replaces an existing one. */
export async function writeNewFile(folder: string, stem: string, text: string, extension = ".md", announce = true): Promise<string> {
  let last: unknown;
  for (let attempt = 0; attempt < 5; attempt++) {
    const path = joinPath(folder, await freeName(folder, stem, extension));
    try {
      await fs.writeTextFile(path, text, { createNew: true });
      if (announce) emitFileChange({ kind: "changed", path });
      return path;
    } catch (e) {
      last = e;
      // Taken between the check and the write: try the next free name.
      if (!(await pathExists(path))) break;
    }
  }
  throw last;
}

export async function createFolder(folder: string, stem: string, opts: ProvisionalOption = {}): Promise<string> {
  const path = joinPath(folder, await freeName(folder, stem));
  if (opts.provisional) markProvisional(path);
  try {
    await fs.mkdir(path, false);
  } catch (e) {
    if (opts.provisional) unmarkProvisional(path);
    throw e;
  }
  if (!opts.provisional) emitFileChange({ kind: "changed", path });
  return path;
}

export async function renamePath(from: string, to: string): Promise<void> {
  if (from === to) return;
  if (from.toLowerCase() !== to.toLowerCase()) {
    if (await fs.exists(to)) throw NAME_TAKEN;
    await fs.rename(from, to);
    return;
  }
  // Only the letter case changes: go through a temporary name, which works on
  // case-insensitive disks too.
  const temp = `${from}.tarvo-${Date.now().toString(36)}`;
  await fs.rename(from, temp);
  try {
    if (await fs.exists(to)) throw NAME_TAKEN;
    await fs.rename(temp, to);
  } catch (e) {
    try {
      await fs.rename(temp, from);
    } catch (back) {
      console.error(back);
    }
    throw e;
  }
}

export interface FolderEntry {
  name: string;
  path: string;
  isDir: boolean;
  children?: FolderEntry[];
}

export async function walkNotes(folder: string, depth = 0, limit = Infinity): Promise<string[]> {
  const found: string[] = [];
  const walk = async (dir: string, level: number) => {
    let entries;
    try {
      entries = await fs.readDir(dir);
    } catch {
      return;
    }
    for (const e of entries) {
      if (found.length >= limit) return;
      if (!e.name) continue;
      const path = joinPath(dir, e.name);
      if (e.isDirectory && !e.isSymlink) {
        if (!e.name.startsWith(".") && level < 12) await walk(path, level + 1);
      } else if ((e.isFile || e.isSymlink) && isNoteName(e.name)) {
        // Only files (or links, which the read follows): a named pipe or a socket is no note.
        found.push(path);
      }
    }
  };
  if (isDesktop()) await walk(folder, depth);
  return found;
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

function byFolderThenName(a: FolderEntry, b: FolderEntry): number {
  if (a.isDir !== b.isDir) return a.isDir ? -1 : 1;
  return collator.compare(a.name, b.name);
}

function listed(name: string, isDir: boolean): boolean {
  if (!name || name.startsWith(".")) return false;
  return isDir ? !name.endsWith("_files") : isNoteName(name);
}

export async function listFolder(folder: string): Promise<FolderEntry[]> {
  if (!isDesktop()) return [];
  const out: FolderEntry[] = [];
  for (const e of await fs.readDir(folder)) {
    if (listed(e.name, e.isDirectory)) out.push({ name: e.name, path: joinPath(folder, e.name), isDir: e.isDirectory });
  }
  return out.sort(byFolderThenName);
}

export async function noteTree(folder: string): Promise<FolderEntry[]> {
  const tree = async (dir: string, level: number): Promise<FolderEntry[]> => {
    let entries;
    try {
      entries = await fs.readDir(dir);
    } catch {
      return [];
    }
    const out: FolderEntry[] = [];
    for (const e of entries) {
      if (!listed(e.name, e.isDirectory)) continue;
      const path = joinPath(dir, e.name);
      if (e.isDirectory) {
        if (level >= 6) continue;
        const children = await tree(path, level + 1);
        if (children.length > 0) out.push({ name: e.name, path, isDir: true, children });
      } else {
        out.push({ name: e.name, path, isDir: false, children: [] });
      }
    }
    return out.sort(byFolderThenName);
  };
  return isDesktop() ? tree(folder, 0) : [];
}

/** A file to write into a note's attachments: bytes, or a File of the page. */
export interface FileSource {
  name: string;
  data?: Uint8Array;
  arrayBuffer?(): Promise<ArrayBuffer>;
}

async function bytesOf(f: FileSource): Promise<Uint8Array> {
  if (f.data) return f.data;
  if (f.arrayBuffer) return new Uint8Array(await f.arrayBuffer());
  return new Uint8Array();
}

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f]/g;

function attachmentName(given: string): string {
  const last = given.split(/[\\/]/).pop() ?? "";
  const name = last.replace(CONTROL, "").trim();
  return name === "" || name === "." || name === ".." ? "archivo" : name;
}

function splitName(name: string): { stem: string; ext: string } {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? { stem: name.slice(0, dot), ext: name.slice(dot) } : { stem: name, ext: "" };
}

export function isAlreadyExists(e: unknown): boolean {
  return /already exists|file exists|EEXIST|os error (17|183)\b/i.test(failureText(e));
}

export async function attachFiles(notePath: string, files: readonly FileSource[], announce = true): Promise<{ path: string; name: string }[]> {
  if (!isDesktop()) throw "Adjuntá archivos desde la aplicación de escritorio.";
  const folder = attachmentsFolder(notePath);
  if (!folder.ok || !notePath.startsWith("/")) throw "Guardá la nota antes de adjuntar archivos.";
  await ensureFolder(folder.value);
  const written: { path: string; name: string }[] = [];
  try {
    for (const f of files) {
      const name = attachmentName(f.name);
      const { stem, ext } = splitName(name);
      const data = await bytesOf(f);
      for (let n = 1; ; n++) {
        const candidate = n === 1 ? name : `${stem} (${n})${ext}`;
        const path = joinPath(folder.value, candidate);
        if (await pathExists(path)) continue;
        try {
          await fs.writeFile(path, data, { createNew: true });
        } catch (e) {
          if (isAlreadyExists(e)) continue;
          throw e;
        }
        written.push({ path, name: candidate });
        break;
      }
    }
  } catch (e) {
    for (const w of written) await fs.remove(w.path).catch(() => {});
    throw e;
  }
  if (announce) for (const w of written) emitFileChange({ kind: "changed", path: w.path });
  return written;
}

function inside(path: string, folder: string): boolean {
  return path.startsWith(folder.endsWith("/") ? folder : folder + "/");
}

/**
 * The path to link for `target`: a note or a file of the attachments folder as it is, any other
 * file copied into that folder. Once `signal` is aborted no copy is made, and one made meanwhile
 * is removed; the answer is then the target itself, for a caller that no longer links anything.
 */
export async function bringLinkTarget(notePath: string, target: string, signal?: AbortSignal): Promise<string> {
  if (!isDesktop()) throw "Editá los archivos enlazados desde la aplicación de escritorio.";
  if (!(await pathExists(target))) throw "No encontré el archivo de destino.";
  if (isNoteName(baseName(target))) {
    await readNote(target);
    return target;
  }
  const folder = attachmentsFolder(notePath);
  const home = await paths.directory("home").catch(() => null);
  if (!folder.ok || !home || !inside(folder.value, home)) {
    throw "Guardá la nota en tu carpeta de usuario para poder abrir sus adjuntos.";
  }
  if (inside(target, folder.value)) return target;
  const data = await fs.readFile(target);
  if (signal?.aborted) return target;
  const hadFolder = await pathExists(folder.value);
  const [copy] = await attachFiles(notePath, [{ name: baseName(target), data }], false);
  if (signal?.aborted) {
    await fs.remove(copy.path).catch((e: unknown) => console.error(e));
    // An attachments folder made only for this copy goes too (the removal takes only an empty one).
    if (!hadFolder) await fs.remove(folder.value).catch(() => {});
    return target;
  }
  emitFileChange({ kind: "changed", path: copy.path });
  return copy.path;
}

export interface CopyResult {
  copied: number;
  skipped: number;
  paths: string[];
}

/** The parts of the page's drag-and-drop entries this uses. */
export interface DroppedEntry {
  name: string;
  isFile: boolean;
  isDirectory: boolean;
  file?(ok: (f: File) => void, fail?: (e: unknown) => void): void;
  createReader?(): { readEntries(ok: (entries: DroppedEntry[]) => void, fail?: (e: unknown) => void): void };
}

export interface DroppedItem {
  webkitGetAsEntry?(): DroppedEntry | null;
}

function cleanDroppedName(name: string): string {
  return name.replace(CONTROL, "").replace(/[\\/]/g, "").trim();
}

export async function copyDropped(
  target: string,
  items: ArrayLike<DroppedItem> | null | undefined,
  files: ArrayLike<FileSource> | null | undefined,
): Promise<CopyResult> {
  const result: CopyResult = { copied: 0, skipped: 0, paths: [] };
  if (!isDesktop()) return result;

  const copyFile = async (folder: string, f: FileSource, depth: number) => {
    if (!isNoteName(f.name)) {
      result.skipped++;
      return;
    }
    const { stem, ext } = splitName(cleanDroppedName(f.name) || "nota.md");
    const path = joinPath(folder, await freeName(folder, stem, ext));
    await fs.writeFile(path, await bytesOf(f), { createNew: true });
    emitFileChange({ kind: "changed", path });
    result.copied++;
    if (depth === 0) result.paths.push(path);
  };

  const copyEntry = async (folder: string, entry: DroppedEntry, depth: number): Promise<void> => {
    if (entry.name.startsWith(".")) return;
    if (entry.isFile && entry.file) {
      const file = await new Promise<File>((ok, fail) => entry.file!(ok, fail));
      await copyFile(folder, file, depth);
      return;
    }
    if (!entry.isDirectory || depth >= 10 || !entry.createReader) return;
    const made = joinPath(folder, await freeName(folder, cleanDroppedName(entry.name) || "Carpeta"));
    await fs.mkdir(made, false);
    if (depth === 0) result.paths.push(made);
    emitFileChange({ kind: "changed", path: made });
    const reader = entry.createReader();
    for (;;) {
      const batch = await new Promise<DroppedEntry[]>((ok, fail) => reader.readEntries(ok, fail));
      if (batch.length === 0) break;
      for (const child of batch) await copyEntry(made, child, depth + 1);
    }
  };

  const entries: DroppedEntry[] = [];
  for (const item of Array.from(items ?? [])) {
    const e = item.webkitGetAsEntry?.();
    if (e) entries.push(e);
  }
  if (entries.length > 0) {
    for (const e of entries) await copyEntry(target, e, 0);
  } else {
    for (const f of Array.from(files ?? [])) await copyFile(target, f, 0);
  }
  return result;
}

export const ensureFolder = (path: string) => basicFiles.ensureFolder(path);
export const suggestedFolder = () => basicFiles.suggestedFolder();
export const writeBackup = (fileName: string, text: string) => basicFiles.writeBackup(fileName, text);
export const allowNotesFolder = (path: string) => allowFolder(path);

export async function trashPath(path: string, root: string): Promise<void> {
  if (!isDesktop()) return;
  await commands.trashEntry(path, root);
}

export const chooseFolderDialog = (opts: { title?: string; defaultPath?: string } = {}) =>
  basicFiles.chooseFolderDialog(opts);
export const chooseNoteDialog = () => basicFiles.chooseNoteDialog();

export async function saveNoteDialog(suggested = "nota.md", folder?: string | null): Promise<string | null> {
  if (!isDesktop()) return null;
  const defaultPath = folder && !/[\\/]/.test(suggested) ? joinPath(folder, suggested) : suggested;
  return dialog.save({ defaultPath, filters: MARKDOWN_FILTER });
}

export async function openWithSystem(path: string): Promise<void> {
  if (!isDesktop()) return;
  await opener.openPath(path);
}

/** The sentence that tells the user why a write failed. */
export async function writeErrorText(failure: unknown, folder?: string | null): Promise<string> {
  const text = failureText(failure);
  const name = folder ? baseName(folder) : "";
  if (/forbidden path/i.test(text)) {
    const own = folderOfWindow();
    if (own !== null) {
      return `Esta ventana solo puede escribir en «${baseName(own)}» y lo que tiene adentro: «${name}» queda afuera.`;
    }
    return `Tarvo Kelmot no tiene permiso para escribir en «${name}». Elegí una carpeta dentro de tu carpeta personal con «Cambiar de carpeta».`;
  }
  if (folder && isDesktop() && !(await pathExists(folder))) {
    return `No encuentro la carpeta «${name}». Puede que la hayan movido o borrado.`;
  }
  if (isWindowsHost() && /os error (1|2|3|5|13)(?!\d)/.test(text)) {
    return `Windows no deja escribir en «${name}». Suele ser la protección contra ransomware o el antivirus: permití Tarvo Kelmot en Seguridad de Windows › Protección contra ransomware, o elegí otra carpeta.`;
  }
  if (isMacHost() && /os error (1|2|3|5|13)(?!\d)/.test(text)) {
    return `macOS no deja escribir en «${name}». Activá Tarvo Kelmot en Configuración del Sistema › Privacidad y seguridad › Archivos y carpetas, o elegí otra carpeta.`;
  }
  // Elsewhere only a refused permission (EPERM, EACCES) has a sentence of its own.
  if (!isWindowsHost() && !isMacHost() && /os error (1|13)(?!\d)/.test(text)) {
    return `No tengo permiso para escribir en «${name}». Revisá los permisos de la carpeta o elegí otra carpeta.`;
  }
  // The system's own wording never reaches the user: the lead sentence stands alone.
  return userSentence(failure, "");
}

export function joinCause(lead: string, cause: string): string {
  return cause ? `${lead}. ${cause}` : `${lead}.`;
}
