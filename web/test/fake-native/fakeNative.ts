// A fake of the native side for web tests: the app's commands and the framework's
// plugin commands over a temporary folder, with the same arguments, answers and
// error texts as the C++ side ("forbidden path" for a scope refusal, "(os error N)"
// for system failures). Runs in Node; the browser harness routes the page's
// `window.__TARVO__.invoke` here.
import * as nodefs from "node:fs";
import * as os from "node:os";
import * as nodepath from "node:path";

export type Handler = (args: Record<string, unknown>, label: string) => unknown;

export interface Call {
  label: string;
  cmd: string;
  args: Record<string, unknown>;
}

export interface DialogCall {
  label: string;
  kind: "open" | "save";
  options: Record<string, unknown>;
}

interface WindowState {
  /** Folder of a folder window; null for the main window. */
  carpeta: string | null;
  /** Folders granted at run time (dialog picks, the notes folder, the window's folder). */
  grants: string[];
  /** Single files granted by a file dialog. */
  files: string[];
  /** Notes folders (the window's folder, the allowed notes folder): writes below them never cross a link. */
  roots: string[];
}

const ERRNO_TEXT: Record<string, string> = {
  EPERM: "Operation not permitted",
  ENOENT: "No such file or directory",
  EIO: "Input/output error",
  EACCES: "Permission denied",
  EEXIST: "File exists",
  ENOTDIR: "Not a directory",
  EISDIR: "Is a directory",
  EINVAL: "Invalid argument",
  ENOSPC: "No space left on device",
  ENOTEMPTY: "Directory not empty",
  EXDEV: "Invalid cross-device link",
  ELOOP: "Too many levels of symbolic links",
};

/** The native side's text for a system failure, e.g. "File exists (os error 17)". */
export function osErrorText(code: string): string {
  const n = (os.constants.errno as Record<string, number>)[code] ?? 5;
  return `${ERRNO_TEXT[code] ?? code} (os error ${n})`;
}

function osFailure(e: unknown): string {
  const code = (e as { code?: unknown })?.code;
  return typeof code === "string" ? osErrorText(code) : String((e as Error)?.message ?? e);
}

/** The native side's read limit and its two refusals of a file that is no note. */
export const READ_LIMIT = 64 * 1024 * 1024;
const NOT_REGULAR = "not a regular file";
const TOO_LARGE = "file is too large to read: over 64 MiB";

/**
 * Reads as the native side does: the open never waits (a named pipe opens at once, a
 * socket fails with ENXIO), and only a regular file within the limit is read.
 */
function readRegular(p: string): Buffer {
  let fd: number;
  try {
    fd = nodefs.openSync(p, nodefs.constants.O_RDONLY | nodefs.constants.O_NONBLOCK | nodefs.constants.O_NOCTTY);
  } catch (e) {
    if ((e as { code?: unknown })?.code === "ENXIO") fail(NOT_REGULAR);
    throw e;
  }
  try {
    const st = nodefs.fstatSync(fd);
    if (st.isDirectory()) fail(osErrorText("EISDIR"));
    if (!st.isFile()) fail(NOT_REGULAR);
    if (st.size > READ_LIMIT) fail(TOO_LARGE);
    return nodefs.readFileSync(fd);
  } finally {
    nodefs.closeSync(fd);
  }
}

/** Lexical normalisation of an absolute path; null when it is not absolute or holds NUL. */
export function normalisePath(p: unknown): string | null {
  if (typeof p !== "string" || !p.startsWith("/") || p.includes("\0")) return null;
  const out: string[] = [];
  for (const part of p.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (out.length === 0) return null;
      out.pop();
    } else out.push(part);
  }
  return "/" + out.join("/");
}

/** The real path: the longest existing prefix resolved, the rest appended. */
function realPath(p: string): string {
  let head = p;
  const tail: string[] = [];
  for (;;) {
    try {
      const r = nodefs.realpathSync(head);
      return tail.length ? nodepath.join(r, ...tail.reverse()) : r;
    } catch {
      if (head === "/") return p;
      tail.push(nodepath.basename(head));
      head = nodepath.dirname(head);
    }
  }
}

function inside(p: string, folder: string): boolean {
  return p === folder || p.startsWith(folder === "/" ? "/" : folder + "/");
}

export interface FakeNativeOptions {
  /** Parent of the fake home; a fresh temporary folder by default. */
  root?: string;
}

export class FakeNative {
  readonly root: string;
  readonly home: string;
  readonly desktop: string;
  readonly appData: string;
  readonly trash: string;
  readonly calls: Call[] = [];
  readonly dialogCalls: DialogCall[] = [];
  readonly destroyed: string[] = [];
  /** Paths handed to each window, taken by `editor_opened_files`. */
  readonly handedFiles = new Map<string, string[]>();
  /** Focus state answered by `plugin:window|is_focused`, per label (true by default). */
  readonly focused = new Map<string, boolean>();
  private readonly windows = new Map<string, WindowState>();
  /** Notes each window has open, as (given text, real path) pairs: the window registry. */
  private readonly open = new Map<string, { given: string; real: string }[]>();
  /** The main folder as the main window reported it. */
  mainFolder: string | null = null;
  /** Events the fake sent to windows; the browser harness delivers them to the window's page. */
  readonly emitted: { label: string; event: string; payload: unknown }[] = [];
  /** Set by the browser harness: delivers a native event to the page of a window. */
  readonly emitters = new Map<string, (event: string, payload: unknown) => void>();
  /** Folders for which the app would have opened a new folder window. */
  readonly newWindowsFor: string[] = [];
  /** The hosted platform the app was started with (`plugin:plataforma|ajustes`). */
  platform = { url: "http://127.0.0.1:9", key: "sb_publishable_prueba", files: "http://127.0.0.1:9" };
  /** The app's secret store (`plugin:secretos|…`), shared by its windows like the native one. */
  readonly secrets = new Map<string, string>();
  /** The desktop clipboard's image as `plugin:clipboard|read_image` answers it: PNG in base64, or null. */
  clipboardImage: string | null = null;
  private readonly overrides = new Map<string, Handler>();
  private readonly dialogAnswers: (string | null)[] = [];

  constructor(opts: FakeNativeOptions = {}) {
    this.root = opts.root ?? nodefs.mkdtempSync(nodepath.join(os.tmpdir(), "tarvo-fake-"));
    this.root = nodefs.realpathSync(this.root);
    this.home = nodepath.join(this.root, "home");
    this.desktop = nodepath.join(this.home, "Escritorio");
    this.appData = nodepath.join(this.home, ".local/share/com.vantrelle.tarvoEditor");
    this.trash = nodepath.join(this.home, ".local/share/Trash/files");
    nodefs.mkdirSync(this.desktop, { recursive: true });
    this.addWindow("main");
  }

  /** Registers a window; a folder window is granted its own folder. */
  addWindow(label: string, carpeta: string | null = null): void {
    this.windows.set(label, { carpeta, grants: carpeta ? [carpeta] : [], files: [], roots: carpeta ? [carpeta] : [] });
  }

  /** Replaces a command's behaviour; a thrown string is the command's failure. */
  override(cmd: string, handler: Handler): void {
    this.overrides.set(cmd, handler);
  }

  /** Makes a command never answer. */
  hang(cmd: string): void {
    this.override(cmd, () => new Promise(() => {}));
  }

  /** The next dialog answers this path (granted to the calling window) or null. */
  answerDialog(path: string | null): void {
    this.dialogAnswers.push(path);
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  cleanup(): void {
    nodefs.rmSync(this.root, { recursive: true, force: true });
  }

  /** Runs a command as the window `label` would; rejects with the plain failure text. */
  async invoke(label: string, cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ label, cmd, args });
    const o = this.overrides.get(cmd);
    if (o) return await o(args, label);
    const w = this.windows.get(label);
    if (!w) throw `unknown window ${label}`;
    if (cmd.startsWith("plugin:fs|")) return this.fsCommand(w, label, cmd.slice(10), args);
    switch (cmd) {
      case "plugin:path|resolve_directory":
        return this.directory(args.directory);
      case "plugin:dialog|open":
      case "plugin:dialog|save":
        return this.dialog(w, label, cmd.endsWith("open") ? "open" : "save", args);
      case "plugin:window|is_focused":
        return this.focused.get(label) ?? true;
      case "plugin:window|destroy":
        this.destroyed.push(label);
        this.forget(label);
        return null;
      case "plugin:window|start_dragging":
      case "plugin:window|internal_toggle_maximize":
      case "plugin:window|minimize":
      case "plugin:menu|popup":
        return null;
      case "plugin:window|close":
        this.emit(label, "marco:cerrar-pedido", null);
        return null;
      case "plugin:opener|open_url": {
        const url = String(args.url ?? "");
        if (!/^https?:\/\//i.test(url)) throw "not allowed to open url";
        return null;
      }
      case "plugin:opener|open_path":
        return null;
      // The updater and the restart: the main window only (the manifest's permissions). No
      // update is offered unless a test overrides `plugin:updater|check`.
      case "plugin:updater|check":
      case "plugin:updater|download_and_install":
      case "plugin:process|restart":
        if (label !== "main") throw "Esta ventana no tiene permiso para ese comando.";
        return cmd === "plugin:updater|download_and_install" ? Promise.reject("no update was found") : null;
      case "plugin:clipboard|read_image":
        return this.clipboardImage;
      case "plugin:plataforma|ajustes":
        return { url: this.platform.url, clave: this.platform.key, archivos: this.platform.files };
      case "plugin:secretos|leer":
      case "plugin:secretos|guardar":
      case "plugin:secretos|borrar":
        return this.secret(cmd.slice("plugin:secretos|".length), args);
      case "editor_opened_files": {
        const list = this.handedFiles.get(label) ?? [];
        this.handedFiles.delete(label);
        return list;
      }
      case "editor_ventana_reclamar":
        return this.claim(label, args.ruta);
      case "editor_ventana_tomar":
        return this.take(label, args.ruta);
      case "editor_ventana_abiertas":
        return this.report(label, args.rutas);
      case "editor_ventana_ajenas":
        return this.heldElsewhere(label);
      case "editor_ventana_principal":
        if (label === "main") this.mainFolder = normalisePath(args.carpeta);
        return null;
      case "editor_native_accent":
        return null;
      case "editor_ventana_otras":
        return [...this.windows.keys()].filter((l) => l !== label).length;
      case "editor_ventana_cerrar_otras":
        for (const l of this.windows.keys()) if (l !== label) this.emit(l, "marco:cerrar-pedido", null);
        return null;
      case "editor_notes_folder_allow":
        return this.allowNotesFolder(w, args.path);
      case "editor_trash_entry":
        return this.trashEntry(w, args.path, args.root);
      case "editor_reveal_in_finder":
        return null;
      default:
        throw `No existe el comando «${cmd}».`;
    }
  }

  private secret(action: string, args: Record<string, unknown>): unknown {
    const key = args.clave;
    if (key !== "qz_auth_session" && key !== "qz_auth_session-code-verifier") throw "unknown secret key";
    if (action === "leer") return this.secrets.get(key) ?? null;
    if (action === "borrar") this.secrets.delete(key);
    else if (typeof args.valor === "string") this.secrets.set(key, args.valor);
    else throw "invalid args `valor` for command `secretos|guardar`";
    return null;
  }

  /** Sends a native event to a window's page (when the harness opened one for it). */
  emit(label: string, event: string, payload: unknown): void {
    this.emitted.push({ label, event, payload });
    this.emitters.get(label)?.(event, payload);
  }

  /** A window is gone: the registry forgets it. */
  forget(label: string): void {
    this.windows.delete(label);
    this.open.delete(label);
    this.handedFiles.delete(label);
    this.emitters.delete(label);
  }

  private holder(path: string, except: string): string | null {
    const r = realPath(path);
    const labels = [...this.open.keys()].filter((l) => l !== except && this.open.get(l)!.some((p) => p.real === r));
    return labels.sort()[0] ?? null;
  }

  private note(label: string, path: string): void {
    const r = realPath(path);
    const list = this.open.get(label) ?? [];
    if (!list.some((p) => p.real === r)) list.push({ given: path, real: r });
    this.open.set(label, list);
  }

  /** Hands a path to a window and tells it, as the app does. */
  private hand(label: string, path: string): void {
    const r = realPath(path);
    const known = this.open.get(label)?.find((p) => p.real === r);
    if (!known) this.note(label, path);
    const list = this.handedFiles.get(label) ?? [];
    list.push(known ? known.given : path);
    this.handedFiles.set(label, list);
    this.emit(label, "editor-open-files", null);
  }

  private take(label: string, ruta: unknown): boolean {
    const p = normalisePath(ruta);
    if (p === null || typeof ruta !== "string") return true;
    if (this.holder(ruta, label) !== null) return false;
    this.note(label, ruta);
    return true;
  }

  private claim(label: string, ruta: unknown): "aqui" | "otra" | "falta" {
    if (typeof ruta !== "string" || normalisePath(ruta) === null) return "aqui";
    const r = realPath(ruta);
    const other = this.holder(ruta, label);
    if (other !== null) {
      this.hand(other, ruta);
      return "otra";
    }
    if (label !== "main" && this.mainFolder && inside(r, realPath(this.mainFolder)) && this.windows.has("main")) {
      this.hand("main", ruta);
      return "otra";
    }
    const folder = this.windows.get(label)?.carpeta ?? null;
    if (folder === null || inside(r, realPath(folder))) {
      this.note(label, ruta);
      return "aqui";
    }
    if (!nodefs.existsSync(r) || !nodefs.statSync(r).isFile()) return "falta";
    const parent = nodepath.dirname(r);
    const owner = [...this.windows.entries()].filter(([, w]) => w.carpeta !== null && realPath(w.carpeta) === parent);
    if (owner.length > 0) this.hand(owner.map(([l]) => l).sort()[0], ruta);
    else this.newWindowsFor.push(parent);
    return "otra";
  }

  private report(label: string, rutas: unknown): string[] {
    const given = (Array.isArray(rutas) ? rutas : [])
      .filter((x): x is string => typeof x === "string" && normalisePath(x) !== null)
      .slice(0, 500);
    const answer: string[] = [];
    const kept: { given: string; real: string }[] = [];
    for (const text of [...given, ...(this.handedFiles.get(label) ?? [])]) {
      const r = realPath(text);
      if (this.holder(text, label) !== null) {
        if (!answer.includes(text)) answer.push(text);
      } else if (!kept.some((k) => k.real === r)) kept.push({ given: text, real: r });
    }
    this.open.set(label, kept);
    return answer;
  }

  private heldElsewhere(label: string): string[] {
    const all = new Set<string>();
    for (const [l, list] of this.open) if (l !== label) for (const p of list) all.add(p.given);
    return [...all].sort();
  }

  private directory(d: unknown): string {
    if (d === "home") return this.home;
    if (d === "desktop") {
      // As on the desktop: a Desktop folder that does not exist is not found.
      if (!nodefs.existsSync(this.desktop)) throw "desktop folder not found";
      return this.desktop;
    }
    if (d === "appData") return this.appData;
    throw "unknown directory";
  }

  private dialog(w: WindowState, label: string, kind: "open" | "save", options: Record<string, unknown>) {
    this.dialogCalls.push({ label, kind, options });
    const answer = this.dialogAnswers.shift() ?? null;
    if (answer) {
      if (kind === "open" && options.directory === true) w.grants.push(answer);
      else w.files.push(answer);
    }
    return answer;
  }

  private scopeFolders(w: WindowState): string[] {
    const base = w.carpeta === null ? [this.home, ...w.grants] : [...w.grants];
    const out = new Set<string>();
    for (const f of base) {
      out.add(f);
      out.add(realPath(f));
    }
    return [...out];
  }

  /**
   * A path is allowed when it lies in a scope both as given (normalised) and as
   * resolved; actions that work on a link itself do not follow a link in the last place.
   */
  private checkPath(w: WindowState, p: unknown, followLast = true): string {
    const n = normalisePath(p);
    if (n === null) throw `forbidden path: ${String(p)}`;
    const folders = this.scopeFolders(w);
    const ok = (q: string) => folders.some((f) => inside(q, f)) || w.files.includes(q);
    const real = followLast || n === "/" ? realPath(n) : nodepath.join(realPath(nodepath.dirname(n)), nodepath.basename(n));
    if (!ok(n) || !ok(real)) throw `forbidden path: ${n}`;
    return n;
  }

  /**
   * A write below one of the window's notes folders, as the native side walks it: that folder as
   * it is, then every segment below it without following a link ("(os error 40)"). A plain
   * write (`replace`) goes through a link in the last place only to a file inside that folder.
   */
  private confineWrite(w: WindowState, n: string, replace = false): void {
    const forms = w.roots.flatMap((r) => [r, realPath(r)]);
    const root = forms.filter((r) => n === r || inside(n, r)).sort((a, b) => b.length - a.length)[0];
    if (root === undefined || n === root) return;
    const parts = n.slice(root.length + 1).split("/");
    let at = root;
    parts.forEach((part, i) => {
      at = nodepath.join(at, part);
      let link = false;
      try {
        link = nodefs.lstatSync(at).isSymbolicLink();
      } catch {
        return;
      }
      if (!link) return;
      const last = i === parts.length - 1;
      if (!last) fail(osErrorText("ELOOP"));
      if (replace && !inside(realPath(at), realPath(root))) fail(osErrorText("ELOOP"));
    });
  }

  private fsCommand(w: WindowState, _label: string, action: string, args: Record<string, unknown>): unknown {
    // Options may also come inside an "options" object.
    const opts = args.options && typeof args.options === "object" ? (args.options as Record<string, unknown>) : {};
    const a = { ...opts, ...args };
    try {
      switch (action) {
        case "exists": {
          const p = this.checkPath(w, a.path);
          try {
            nodefs.statSync(p);
            return true;
          } catch {
            return false;
          }
        }
        case "lstat": {
          const st = nodefs.lstatSync(this.checkPath(w, a.path, false));
          return {
            isFile: st.isFile(),
            isDirectory: st.isDirectory(),
            isSymlink: st.isSymbolicLink(),
            size: st.size,
            mtime: Math.floor(st.mtimeMs),
          };
        }
        case "mkdir": {
          const p = this.checkPath(w, a.path);
          this.confineWrite(w, p);
          nodefs.mkdirSync(p, { recursive: a.recursive === true });
          return null;
        }
        case "copy_file": {
          const from = this.checkPath(w, a.fromPath);
          const to = this.checkPath(w, a.toPath);
          this.confineWrite(w, to);
          if (nodefs.statSync(from).isDirectory()) return fail(osErrorText("EISDIR"));
          nodefs.copyFileSync(from, to, nodefs.constants.COPYFILE_EXCL);
          return null;
        }
        case "read_dir":
          return nodefs.readdirSync(this.checkPath(w, a.path), { withFileTypes: true }).map((d) => ({
            name: d.name,
            isDirectory: d.isDirectory(),
            isFile: d.isFile(),
            isSymlink: d.isSymbolicLink(),
          }));
        case "read_text_file": {
          const bytes = readRegular(this.checkPath(w, a.path));
          try {
            return new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
          } catch {
            return fail("stream did not contain valid UTF-8");
          }
        }
        case "read_file":
          return readRegular(this.checkPath(w, a.path)).toString("base64");
        case "write_text_file":
        case "write_file": {
          const p = this.checkPath(w, a.path);
          this.confineWrite(w, p, a.createNew !== true);
          if (typeof a.data !== "string") return fail("invalid data");
          const data = action === "write_file" ? Buffer.from(a.data, "base64") : Buffer.from(a.data, "utf8");
          if (a.createNew === true) {
            nodefs.writeFileSync(p, data, { flag: "wx" });
          } else {
            // A link in the last place is written through: the link stays.
            const target = realPath(p);
            if (nodefs.existsSync(target) && !nodefs.statSync(target).isFile()) fail(NOT_REGULAR);
            const tmp = nodepath.join(nodepath.dirname(target), `.${nodepath.basename(target)}.tarvo-tmp-${process.pid}`);
            nodefs.writeFileSync(tmp, data);
            nodefs.renameSync(tmp, target);
          }
          return null;
        }
        case "rename": {
          const from = this.checkPath(w, a.oldPath, false);
          const to = this.checkPath(w, a.newPath, false);
          this.confineWrite(w, from);
          this.confineWrite(w, to);
          nodefs.lstatSync(from);
          let exists = true;
          try {
            nodefs.lstatSync(to);
          } catch {
            exists = false;
          }
          if (exists) return fail(osErrorText("EEXIST"));
          nodefs.renameSync(from, to);
          return null;
        }
        case "remove": {
          if (a.recursive === true) return fail("recursive remove is not allowed");
          const p = this.checkPath(w, a.path, false);
          this.confineWrite(w, p);
          if (nodefs.lstatSync(p).isDirectory()) nodefs.rmdirSync(p);
          else nodefs.unlinkSync(p);
          return null;
        }
        default:
          return fail(`No existe el comando «plugin:fs|${action}».`);
      }
    } catch (e) {
      if (typeof e === "string") throw e;
      throw osFailure(e);
    }
  }

  private allowNotesFolder(w: WindowState, p: unknown): null {
    const n = normalisePath(p);
    if (n === null) throw "No se pudo permitir la carpeta.";
    const real = realPath(n);
    // A folder window's grant is its own folder: it may name that one only.
    if (w.carpeta !== null) {
      if (typeof p === "string" && !p.split("/").includes("..") && real === realPath(w.carpeta)) return null;
      throw "No encuentro la carpeta de notas.";
    }
    if (!inside(real, realPath(this.home)) || !nodefs.existsSync(real) || !nodefs.statSync(real).isDirectory()) {
      throw "No se pudo permitir la carpeta.";
    }
    w.grants.push(n);
    w.roots.push(n);
    return null;
  }

  private trashEntry(w: WindowState, p: unknown, root: unknown): null {
    const FAIL = "No se pudo mandar a la Papelera. No se borró nada.";
    const n = normalisePath(p);
    const r = normalisePath(root);
    const last = typeof p === "string" ? p.split("/").pop() : "";
    if (n === null || r === null || !last || last === "." || last === "..") throw FAIL;
    const allowedRoot = w.carpeta === null ? inside(r, this.home) && r !== this.home : r === w.carpeta;
    if (!allowedRoot || n === r || !inside(n, r) || !nodefs.existsSync(n)) throw FAIL;
    nodefs.mkdirSync(this.trash, { recursive: true });
    nodefs.renameSync(n, nodepath.join(this.trash, `${nodepath.basename(n)}.${Date.now()}`));
    return null;
  }
}

function fail(text: string): never {
  throw text;
}
