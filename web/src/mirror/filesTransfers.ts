// The cloud mirror's files adapter: the engine's view of "Archivos de Tarvo", the cloud files
// service. It lists one folder tree below the notes root (from the hosted database's file and
// folder tables), makes folders, uploads, replaces, downloads and deletes files through the
// service, and moves by copying and deleting. Every answer is checked strictly and every
// problem is a `TarvoFilesError`; it acts only for the account and institution it was made
// for and stops at its next step once the signed-in user changes.
import { readCachedProfile, tokenSubject, type SessionProfile } from "../account/profile";
import { isCopyableSegment, isMirroredFile, MAX_MIRROR_FILE_BYTES, sha256Hex } from "./disk";
import { ServiceUnreachable, type MirrorEntryKind, type MirrorRemote, type MovedEntry, type RemoteEntry, type ReplacedEntry } from "./entries";

export type TarvoFilesErrorCode = "offline" | "session" | "move" | "empty" | "foreign" | "contract" | "http";

export const TARVO_FILES_MESSAGES: Record<Exclude<TarvoFilesErrorCode, "http">, string> = {
  offline: "Sin conexión a internet.",
  session: "Iniciá sesión en Tarvo para copiar tus notas.",
  move: "La movida queda pendiente en Tarvo. Tus archivos siguen en esta computadora.",
  empty: "Una nota vacía se copia a Tarvo cuando tenga texto. Sigue en esta computadora.",
  foreign:
    "La carpeta movida tiene en Tarvo archivos que no son notas. Movelos desde Archivos de Tarvo y se terminará de copiar.",
  contract: "No se pudo leer la respuesta de Archivos de Tarvo.",
};

export function httpFailureMessage(status: number): string {
  if (status === 507) return "No queda espacio en la empresa. Tu nota sigue en esta computadora.";
  if (status === 413) return "El archivo es muy grande. Sigue en esta computadora.";
  return "No se pudo copiar a Archivos de Tarvo. Se volverá a intentar.";
}

export class TarvoFilesError extends Error {
  readonly code: TarvoFilesErrorCode;
  readonly status: number;
  constructor(code: TarvoFilesErrorCode, status = 0) {
    super(code === "http" ? httpFailureMessage(status) : TARVO_FILES_MESSAGES[code]);
    this.name = "TarvoFilesError";
    this.code = code;
    this.status = status;
  }
}

export const isTarvoFilesError = (e: unknown): e is TarvoFilesError =>
  e instanceof Error && e.name === "TarvoFilesError" && typeof (e as TarvoFilesError).code === "string";

/** The table columns of one kind of cloud row. */
export interface TarvoFilesColumns {
  table: string;
  owner: string;
  institution: string;
  category: string;
  name: string;
  parent: string;
  /** null for folders, which keep no update time. */
  updatedAt: string | null;
  /** null for folders. */
  sha256: string | null;
}

export interface TarvoFilesConfig {
  /** The service's address (https, or http on a loopback host for tests). */
  baseUrl: string;
  institutionHeader: string;
  category: string;
  columns: { file: TarvoFilesColumns; folder: TarvoFilesColumns };
  createFolderBody: (name: string, parentId: string | null) => Record<string, unknown>;
  deleteFolderPath: (id: string) => string;
  rootRenamePath: (id: string) => string;
  rootLookupPath: string;
  requireContentMetadata: boolean;
  rejectsEmptyFiles: boolean;
}

/** The slice of the hosted-database client the adapter reads the tables through. */
export interface FilesDbClient {
  auth: {
    getSession(): Promise<{
      data: { session: { access_token?: string; user?: { id?: string } } | null };
      error: unknown;
    }>;
  };
  from(table: string): { select(columns: string): FilesQuery };
}

/** The table query as the adapter chains it. */
export interface FilesQuery extends PromiseLike<{ data: unknown; error: { code?: unknown; message?: string } | null }> {
  eq(column: string, value: unknown): FilesQuery;
  order(column: string, opts: { ascending: boolean }): FilesQuery;
  range(from: number, to: number): FilesQuery;
  abortSignal(signal: AbortSignal): FilesQuery;
  setHeader(name: string, value: string): FilesQuery;
  retry(enabled: boolean): FilesQuery;
}

export interface TarvoFilesOptions {
  /** The current profile, read before every step. */
  getTarvoSession?: () => SessionProfile | null;
  getDatabaseClient?: () => Promise<FilesDbClient>;
  fetch?: typeof fetch;
  isOnline?: () => boolean;
  /** Rows per listing page: 250, bounded to 1–1,000. */
  pageSize?: number;
  /** 50 MiB, never more. */
  maxFileBytes?: number;
  /** Name or path of a cloud entry the mirror leaves alone (each reported once). */
  onIgnored?: (nameOrPath: string) => void;
}

export interface TarvoFilesRemote extends MirrorRemote {
  /** Whether a listed cloud folder (or one within it) holds entries the mirror leaves alone. */
  holdsForeign(path: string): boolean;
}

/** The service's address: the hosted platform serves the files routes beside its own. */
export const DEFAULT_FILES_BASE_URL = "https://plataforma.tarvo.vantrelle.com";

export const DEFAULT_TARVO_FILES_CONFIG: TarvoFilesConfig = {
  baseUrl: DEFAULT_FILES_BASE_URL,
  institutionHeader: "x-tarvo-institution-id",
  category: "personal",
  columns: {
    file: {
      table: "qz_files",
      owner: "created_by",
      institution: "institution_id",
      category: "category",
      name: "name",
      parent: "folder_id",
      updatedAt: "updated_at",
      sha256: "sha256",
    },
    folder: {
      table: "qz_folders",
      owner: "user_id",
      institution: "institution_id",
      category: "scope",
      name: "name",
      parent: "parent_id",
      updatedAt: null,
      sha256: null,
    },
  },
  createFolderBody: (name, parentId) => ({ name, category: "personal", parent_id: parentId }),
  deleteFolderPath: (id) => "/workspace/archivos/carpetas/" + encodeURIComponent(id),
  rootRenamePath: (id) => "/workspace/archivos/carpetas/" + encodeURIComponent(id) + "/raiz-de-notas",
  rootLookupPath: "/workspace/archivos/carpetas/raiz-de-notas",
  requireContentMetadata: true,
  rejectsEmptyFiles: true,
};


const ROOT_NAME = "Tarvo-Kelmot";
const LEGACY_ROOT_NAME = "Tarvo-Lorquenda";
const RENAME_EVERY_MS = 300_000;
const RENAME_TIMEOUT_MS = 3_000;
// eslint-disable-next-line no-control-regex
const NAME_CONTROL = /[\u0000-\u001f\u007f]/;
const HASH = /^[0-9a-fA-F]{64}$/;

export const isValidName = (v: unknown): v is string =>
  typeof v === "string" &&
  v !== "" &&
  v !== "." &&
  v !== ".." &&
  !v.includes("/") &&
  !v.includes("\\") &&
  !v.includes(":") &&
  !NAME_CONTROL.test(v);

export const isValidRelativePath = (v: unknown): v is string =>
  typeof v === "string" && v !== "" && !v.startsWith("/") && !v.includes("\\") && v.split("/").every(isValidName);

/** A row id as the service gives it; it travels in request paths, so "." and ".." are no ids. */
const isRowId = (v: unknown): v is string => typeof v === "string" && v !== "" && v !== "." && v !== "..";

export const isValidHash = (v: unknown): v is string => typeof v === "string" && HASH.test(v);

/** Milliseconds from a number or a date text (digits alone are milliseconds); NaN otherwise. */
export function parseTime(v: unknown): number {
  if (typeof v === "number") return Number.isFinite(v) ? v : NaN;
  if (typeof v !== "string" || v.trim() === "") return NaN;
  if (/^\d+$/.test(v.trim())) return Number(v.trim());
  return Date.parse(v);
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const contract = () => new TarvoFilesError("contract");
const within = (a: string, b: string) => a === b || a.startsWith(b + "/");
const parentOf = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "");
const lastSegment = (path: string) => path.slice(path.lastIndexOf("/") + 1);
const depthOf = (path: string) => path.split("/").length;

interface Decoded {
  id: string;
  name: string;
  parentId: string | null | undefined;
  time: number | undefined;
  version: string | undefined;
  conflict?: boolean;
}

/** The check of a mutation's answer: the record it names, or `contract`. */
export function decodeMutation(kind: MirrorEntryKind, answer: unknown): Decoded {
  if (!isObject(answer)) throw contract();
  if ("ok" in answer && answer.ok !== true) throw contract();
  const wrapped = kind === "file" && "archivo" in answer;
  if (wrapped && !isObject(answer.archivo)) throw contract();
  const record = (wrapped ? answer.archivo : answer) as Record<string, unknown>;
  const parentKey = kind === "file" ? "folder_id" : "parent_id";
  const categoryKey = kind === "file" ? "category" : "scope";
  if (!isRowId(record.id) || !isValidName(record.name)) throw contract();
  const parent = record[parentKey];
  if (parent !== undefined && parent !== null && typeof parent !== "string") throw contract();
  if (record[categoryKey] !== "personal") throw contract();
  if (kind === "folder") return { id: record.id, name: record.name, parentId: parent as string | null | undefined, time: undefined, version: undefined };
  const time = parseTime(record.updated_at);
  if (!isValidHash(record.sha256) || typeof record.created_by !== "string" || record.created_by === "" || !Number.isFinite(time)) {
    throw contract();
  }
  if (wrapped) {
    for (const key of ["id", "name", "folder_id", "category", "created_by", "updated_at", "sha256"]) {
      if (key in answer && answer[key] !== record[key]) throw contract();
    }
  }
  if ("conflicto" in answer && typeof answer.conflicto !== "boolean") throw contract();
  const decoded: Decoded = {
    id: record.id,
    name: record.name,
    parentId: parent as string | null | undefined,
    time,
    version: record.sha256.toLowerCase(),
  };
  if (typeof answer.conflicto === "boolean") decoded.conflict = answer.conflicto;
  return decoded;
}

/** 127.0.0.0/8, "localhost" and [::1], as a URL writes its host. */
const isLoopbackHost = (host: string) =>
  host === "localhost" || host === "[::1]" || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);

/**
 * The service's address taken with a trailing "/": https, or plain http only for the local test
 * service on a loopback host; no user information, query or fragment. Anything else is `contract`,
 * so tokens and notes never travel in the clear or to an address that hides another.
 */
export function filesBase(baseUrl: string): URL {
  let base: URL;
  try {
    base = new URL(typeof baseUrl === "string" && !baseUrl.endsWith("/") ? baseUrl + "/" : baseUrl);
  } catch {
    throw contract();
  }
  const secure = base.protocol === "https:" || (base.protocol === "http:" && isLoopbackHost(base.hostname));
  if (!secure || base.username !== "" || base.password !== "" || base.search !== "" || base.hash !== "") throw contract();
  return base;
}

/**
 * A form writes a double quote and line breaks in a file name as %22, %0D and %0A (and leaves "%"
 * alone), so a name that already holds one of these reaches the service as another name: the
 * service would keep a file under a name the mirror then brings down as a second note.
 */
const FORM_ESCAPE = /%(22|0d|0a)/i;

const contentType = (name: string) =>
  /\.md$/i.test(name) ? "text/markdown; charset=utf-8" : "application/octet-stream";

export function createTarvoFilesRemote(
  profile: SessionProfile,
  config: TarvoFilesConfig = DEFAULT_TARVO_FILES_CONFIG,
  options: TarvoFilesOptions = {},
): TarvoFilesRemote {
  const maxBytes = options.maxFileBytes ?? MAX_MIRROR_FILE_BYTES;
  if (typeof maxBytes !== "number" || !Number.isInteger(maxBytes) || maxBytes < 1) throw contract();
  const max = Math.min(maxBytes, MAX_MIRROR_FILE_BYTES);
  const asked = options.pageSize ?? 250;
  const pageSize = Number.isFinite(asked) ? Math.min(1000, Math.max(1, Math.floor(asked))) : 250;
  const getSession = options.getTarvoSession ?? readCachedProfile;
  const getDb =
    options.getDatabaseClient ??
    (async () => (await import("../account/client")).getDatabaseClient() as unknown as Promise<FilesDbClient>);
  const doFetch = options.fetch ?? ((input: RequestInfo | URL, init?: RequestInit) => fetch(input, init));
  const isOnline = options.isOnline ?? (() => typeof navigator === "undefined" || navigator.onLine !== false);
  const base = filesBase(config.baseUrl);

  const pinned = { teacherId: profile?.teacherId ?? "", institutionId: profile?.institutionId ?? "", authId: profile?.authId ?? "" };

  let rootId: string | null = null;
  let foreign = new Set<string>();
  let listing = new Map<string, { entry: RemoteEntry; parentId: string | null }>();
  let listed = false;
  let pendingList: Promise<RemoteEntry[]> | null = null;
  let pendingRoot: Promise<string> | null = null;
  const pendingFolders = new Map<string, Promise<RemoteEntry>>();
  let renameNotBefore = 0;
  const reported = new Set<string>();
  /** Whether the service answered the last request that got through to the network. */
  let answered = false;

  const report = (nameOrPath: string) => {
    if (reported.has(nameOrPath)) return;
    reported.add(nameOrPath);
    options.onIgnored?.(nameOrPath);
  };

  function guard(signal: AbortSignal): void {
    if (signal.aborted) throw signal.reason;
    if (!pinned.teacherId || !pinned.institutionId || !pinned.authId) throw new TarvoFilesError("session");
    const current = getSession();
    if (
      !current ||
      current.teacherId !== pinned.teacherId ||
      current.institutionId !== pinned.institutionId ||
      current.authId !== pinned.authId
    ) {
      throw new TarvoFilesError("session");
    }
    if (!isOnline()) throw new TarvoFilesError("offline");
  }

  async function accessToken(signal: AbortSignal): Promise<string> {
    guard(signal);
    const client = await getDb();
    guard(signal);
    const { data, error } = await client.auth.getSession();
    guard(signal);
    const token = data?.session?.access_token;
    if (error || typeof token !== "string" || token === "") throw new TarvoFilesError("session");
    if (data.session?.user?.id !== pinned.authId || tokenSubject(token) !== pinned.authId) {
      throw new TarvoFilesError("session");
    }
    return token;
  }

  async function request(path: string, init: RequestInit, signal: AbortSignal): Promise<Response> {
    const token = await accessToken(signal);
    const headers = new Headers(init.headers);
    headers.set("Authorization", "Bearer " + token);
    headers.set(config.institutionHeader, pinned.institutionId);
    const url = new URL(path, base);
    if (url.origin !== base.origin) throw contract();
    let res: Response;
    try {
      res = await doFetch(url, { ...init, headers, signal, redirect: "error" });
    } catch (e) {
      // No answer at all, and none to the request before either (or none yet): the service
      // cannot be reached, which the user is told as such rather than as a failed copy.
      const reachedBefore = answered;
      answered = false;
      if (e instanceof TypeError && !signal.aborted && !reachedBefore) throw new ServiceUnreachable(e);
      throw e;
    }
    answered = true;
    guard(signal);
    if (res.status < 200 || res.status > 299) {
      void res.body?.cancel().catch(() => {});
      throw new TarvoFilesError("http", res.status);
    }
    return res;
  }

  async function readJson(res: Response, signal: AbortSignal): Promise<unknown> {
    let value: unknown;
    try {
      value = await res.json();
    } catch (e) {
      if (signal.aborted) throw signal.reason;
      throw e instanceof TypeError && !/json/i.test(e.message) ? e : contract();
    }
    guard(signal);
    return value;
  }

  const json = (method: string, body: unknown): RequestInit => ({
    method,
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });

  // ---- table reads -------------------------------------------------------------------------

  async function readRows(kind: MirrorEntryKind, signal: AbortSignal, id?: string): Promise<Record<string, unknown>[]> {
    const c = kind === "file" ? config.columns.file : config.columns.folder;
    const columns = ["id", c.name, c.parent, ...(c.updatedAt ? [c.updatedAt] : []), ...(c.sha256 ? [c.sha256] : [])].join(",");
    const rows: Record<string, unknown>[] = [];
    for (let from = 0; ; from += pageSize) {
      const token = await accessToken(signal);
      const client = await getDb();
      guard(signal);
      let query = client
        .from(c.table)
        .select(columns)
        .eq(c.institution, pinned.institutionId)
        .eq(c.category, config.category)
        .eq(c.owner, pinned.teacherId);
      if (id !== undefined) query = query.eq("id", id);
      query = query
        .order("id", { ascending: true })
        .range(from, from + pageSize - 1)
        .setHeader("Authorization", "Bearer " + token)
        .setHeader(config.institutionHeader, pinned.institutionId)
        .abortSignal(signal)
        .retry(false);
      const { data, error } = await query;
      guard(signal);
      if (error) {
        const status = Number(error.code);
        throw new TarvoFilesError("http", Number.isFinite(status) ? status : 0);
      }
      if (!Array.isArray(data)) throw contract();
      for (const row of data) {
        if (!isObject(row)) throw contract();
        rows.push(row);
      }
      if (data.length < pageSize) return rows;
    }
  }

  function decodeRow(kind: MirrorEntryKind, row: Record<string, unknown>, path: string): RemoteEntry & { parentId: string | null } {
    const c = kind === "file" ? config.columns.file : config.columns.folder;
    const parent = row[c.parent];
    if (!isRowId(row.id) || !isValidName(row[c.name])) throw contract();
    if (parent !== null && typeof parent !== "string") throw contract();
    if (kind === "folder") return { id: row.id, path, kind, mtime: 0, version: "", parentId: parent };
    const hash = row[c.sha256!];
    const time = parseTime(row[c.updatedAt!]);
    if (!isValidHash(hash) || !Number.isFinite(time)) throw contract();
    return { id: row.id, path, kind, mtime: time, version: hash.toLowerCase(), parentId: parent };
  }

  // ---- listing -----------------------------------------------------------------------------

  async function renameRoot(id: string, signal: AbortSignal): Promise<void> {
    if (Date.now() < renameNotBefore) return;
    guard(signal);
    renameNotBefore = Date.now() + RENAME_EVERY_MS;
    const own = new AbortController();
    const stop = () => own.abort(signal.reason);
    signal.addEventListener("abort", stop, { once: true });
    const timer = setTimeout(() => own.abort(new DOMException("timeout", "TimeoutError")), RENAME_TIMEOUT_MS);
    try {
      const res = await request(
        config.rootRenamePath(id),
        json("PATCH", { category: config.category, previous_name: LEGACY_ROOT_NAME, name: ROOT_NAME }),
        own.signal,
      );
      void res.body?.cancel().catch(() => {});
    } catch {
      // a rename that fails or takes too long changes nothing else
    } finally {
      clearTimeout(timer);
      signal.removeEventListener("abort", stop);
    }
    guard(signal);
  }

  async function findCurrentRoot(current: Record<string, unknown>[], signal: AbortSignal): Promise<string | null> {
    let res: Response;
    try {
      res = await request(config.rootLookupPath, { method: "GET" }, signal);
    } catch (e) {
      if (e instanceof TarvoFilesError && e.code === "http" && (e.status === 404 || e.status === 405)) return null;
      throw e;
    }
    const answer = await readJson(res, signal);
    const id = isObject(answer) ? answer.id : undefined;
    if (!isRowId(id)) throw contract();
    if (current.filter((r) => r.id === id).length !== 1) throw contract();
    return id;
  }

  async function buildListing(signal: AbortSignal): Promise<RemoteEntry[]> {
    const fc = config.columns.folder;
    const folders = await readRows("folder", signal);
    const top = folders.filter((r) => r[fc.parent] === null || r[fc.parent] === undefined);
    const legacy = top.filter((r) => r[fc.name] === LEGACY_ROOT_NAME);
    const current = top.filter((r) => r[fc.name] === ROOT_NAME);
    let candidates: string[] = legacy.map((r) => String(r.id));
    if (candidates.length === 0 && current.length > 0) {
      const found = await findCurrentRoot(current, signal);
      candidates = found ? [found] : [];
    }
    if (candidates.length > 1) throw contract();
    const root = candidates[0] ?? null;
    if (root !== null && legacy.length > 0 && current.length === 0) await renameRoot(root, signal);

    const nextForeign = new Set<string>();
    const next = new Map<string, { entry: RemoteEntry; parentId: string | null }>();
    const folderPaths = new Map<string, string>(); // walked folder id → path ("" for the root)
    if (root !== null) {
      folderPaths.set(root, "");
      const children = new Map<string, Record<string, unknown>[]>();
      for (const r of folders) {
        const parent = r[fc.parent];
        if (typeof parent === "string") children.set(parent, [...(children.get(parent) ?? []), r]);
      }
      const queue = [root];
      const seenIds = new Set<string>([root]);
      while (queue.length > 0) {
        const parentId = queue.shift()!;
        const parentPath = folderPaths.get(parentId)!;
        for (const row of children.get(parentId) ?? []) {
          const name = row[fc.name];
          if (!isValidName(name)) {
            report(String(name));
            nextForeign.add(parentId);
            continue;
          }
          const path = parentPath === "" ? name : parentPath + "/" + name;
          if (!isCopyableSegment(name)) {
            report(path);
            nextForeign.add(parentId);
            continue;
          }
          const entry = decodeRow("folder", row, path);
          if (seenIds.has(entry.id)) throw contract();
          seenIds.add(entry.id);
          folderPaths.set(entry.id, path);
          if (!isValidRelativePath(path) || next.has(path)) throw contract();
          next.set(path, { entry: { id: entry.id, path, kind: "folder", mtime: 0, version: "" }, parentId });
          queue.push(entry.id);
        }
      }

      const filc = config.columns.file;
      for (const row of await readRows("file", signal)) {
        const folderId = row[filc.parent];
        if (typeof folderId !== "string" || !folderPaths.has(folderId)) continue;
        const name = row[filc.name];
        if (!isValidName(name)) {
          report(String(name));
          nextForeign.add(folderId);
          continue;
        }
        const folderPath = folderPaths.get(folderId)!;
        const path = folderPath === "" ? name : folderPath + "/" + name;
        const mirrored = isMirroredFile(path) && path.split("/").every(isCopyableSegment);
        if (!mirrored && !(isValidHash(row[filc.sha256!]) && Number.isFinite(parseTime(row[filc.updatedAt!])))) {
          report(path);
          nextForeign.add(folderId);
          continue;
        }
        const entry = decodeRow("file", row, path);
        if (!isValidRelativePath(path) || next.has(path)) throw contract();
        next.set(path, { entry: { id: entry.id, path, kind: "file", mtime: entry.mtime, version: entry.version }, parentId: folderId });
      }
    }

    guard(signal);
    rootId = root;
    foreign = nextForeign;
    listing = next;
    listed = true;
    const entries = [...next.values()].map((v) => v.entry);
    return [...entries.filter((e) => e.kind === "folder"), ...entries.filter((e) => e.kind === "file")];
  }

  function list(signal: AbortSignal): Promise<RemoteEntry[]> {
    pendingList ??= buildListing(signal).finally(() => {
      pendingList = null;
    });
    return pendingList;
  }

  async function ensureListed(signal: AbortSignal): Promise<void> {
    if (!listed) await list(signal);
    guard(signal);
  }

  // ---- mutations ---------------------------------------------------------------------------

  async function mutation(
    path: string,
    kind: MirrorEntryKind,
    expectedParent: string | null,
    send: () => Promise<Response>,
    previous: RemoteEntry | null,
    strict: boolean,
    signal: AbortSignal,
  ): Promise<ReplacedEntry> {
    const res = await send();
    const answer = await readJson(res, signal);
    const d = decodeMutation(kind, answer);
    const id = d.id || previous?.id;
    if (!isRowId(id) || (previous && id !== previous.id)) throw contract();
    if (d.name !== undefined && d.name !== lastSegment(path)) throw contract();
    if (d.parentId !== undefined && d.parentId !== expectedParent) throw contract();
    const time = d.time ?? (kind === "folder" ? 0 : NaN);
    if (!Number.isFinite(time)) throw contract();
    const version = kind === "file" ? (d.version ?? previous?.version ?? "") : "";
    if (kind === "file" && !isValidHash(version)) throw contract();
    if (strict && (d.version === undefined || (previous && typeof d.conflict !== "boolean"))) throw contract();
    const entry: ReplacedEntry = { id, path, kind, mtime: time, version: version.toLowerCase() };
    if (d.conflict !== undefined) entry.conflict = d.conflict;
    listing.set(path, { entry: { id, path, kind, mtime: time, version: entry.version }, parentId: expectedParent });
    return entry;
  }

  async function createRoot(signal: AbortSignal): Promise<string> {
    let res: Response;
    try {
      res = await request("/workspace/archivos/carpetas", json("POST", config.createFolderBody(LEGACY_ROOT_NAME, null)), signal);
    } catch (e) {
      // The service keeps one notes root per account: another device made it since our listing.
      // As for any folder, the answer is the one now listed.
      if (!(e instanceof TarvoFilesError && e.code === "http" && e.status === 409)) throw e;
      await list(signal);
      if (rootId !== null) return rootId;
      throw e;
    }
    const answer = await readJson(res, signal);
    if (!isObject(answer) || typeof answer.id !== "string" || answer.id === "") throw contract();
    if ("name" in answer && answer.name !== LEGACY_ROOT_NAME && answer.name !== ROOT_NAME) throw contract();
    if ("parent_id" in answer && answer.parent_id !== null) throw contract();
    if ("updated_at" in answer && !Number.isFinite(parseTime(answer.updated_at))) throw contract();
    if (answer.name !== ROOT_NAME) await renameRoot(answer.id, signal);
    rootId = answer.id;
    return answer.id;
  }

  async function theRootId(signal: AbortSignal): Promise<string> {
    await ensureListed(signal);
    if (rootId !== null) return rootId;
    pendingRoot ??= createRoot(signal).finally(() => {
      pendingRoot = null;
    });
    return pendingRoot;
  }

  async function parentIdOf(path: string, signal: AbortSignal): Promise<string> {
    const parent = parentOf(path);
    return parent === "" ? theRootId(signal) : (await mkdir(parent, signal)).id;
  }

  async function createFolder(path: string, signal: AbortSignal): Promise<RemoteEntry> {
    const parentId = await parentIdOf(path, signal);
    try {
      return await mutation(
        path,
        "folder",
        parentId,
        () => request("/workspace/archivos/carpetas", json("POST", config.createFolderBody(lastSegment(path), parentId)), signal),
        null,
        false,
        signal,
      );
    } catch (e) {
      if (!(e instanceof TarvoFilesError && e.code === "http" && e.status === 409)) throw e;
      await list(signal);
      const now = listing.get(path);
      if (now && now.entry.kind === "folder" && now.parentId === parentId) return now.entry;
      throw e;
    }
  }

  async function mkdir(path: string, signal: AbortSignal): Promise<RemoteEntry> {
    if (!isValidRelativePath(path)) throw contract();
    await ensureListed(signal);
    const known = listing.get(path);
    if (known) {
      if (known.entry.kind !== "folder") throw contract();
      return known.entry;
    }
    let pending = pendingFolders.get(path);
    if (!pending) {
      pending = createFolder(path, signal).finally(() => pendingFolders.delete(path));
      pendingFolders.set(path, pending);
    }
    return pending;
  }

  function checkBytes(bytes: Uint8Array): void {
    if (bytes.length > max) throw new TarvoFilesError("http", 413);
    if (config.rejectsEmptyFiles && bytes.length === 0) throw new TarvoFilesError("empty");
  }

  function form(name: string, bytes: Uint8Array, fields: Record<string, string>): FormData {
    const body = new FormData();
    body.append("file", new Blob([bytes as Uint8Array<ArrayBuffer>], { type: contentType(name) }), name);
    for (const [k, v] of Object.entries(fields)) body.append(k, v);
    return body;
  }

  async function upload(path: string, bytes: Uint8Array, _localTime: number, signal: AbortSignal): Promise<RemoteEntry> {
    if (!isValidRelativePath(path) || FORM_ESCAPE.test(lastSegment(path))) throw contract();
    checkBytes(bytes);
    const parentId = await parentIdOf(path, signal);
    const body = form(lastSegment(path), bytes, { category: config.category, folder_id: parentId });
    const entry = await mutation(path, "file", parentId, () => request("/workspace/archivos", { method: "POST", body }, signal), null, true, signal);
    delete entry.conflict;
    return entry;
  }

  async function replace(entry: RemoteEntry, bytes: Uint8Array, _localTime: number, signal: AbortSignal): Promise<ReplacedEntry> {
    if (entry?.kind !== "file" || !isValidHash(entry.version) || !isValidRelativePath(entry.path)) throw contract();
    checkBytes(bytes);
    const parentId = await parentIdOf(entry.path, signal);
    const body = form(lastSegment(entry.path), bytes, { version_vista: entry.version });
    const path = "/workspace/archivos/" + encodeURIComponent(entry.id);
    return mutation(entry.path, "file", parentId, () => request(path, { method: "PUT", body }, signal), entry, true, signal);
  }

  async function download(entry: RemoteEntry, signal: AbortSignal): Promise<Uint8Array> {
    if (entry?.kind !== "file") throw contract();
    const res = await request("/workspace/archivos/" + encodeURIComponent(entry.id) + "/contenido", { method: "GET" }, signal);
    const fail = (e: TarvoFilesError): never => {
      void res.body?.cancel().catch(() => {});
      throw e;
    };
    const length = res.headers.get("Content-Length");
    if (length !== null && /^\d+$/.test(length) && Number(length) > max) fail(new TarvoFilesError("http", 413));
    if (config.requireContentMetadata) {
      const hash = res.headers.get("X-Content-SHA256");
      if (!isValidHash(hash) || hash.toLowerCase() !== entry.version.toLowerCase()) fail(contract());
      const etag = (res.headers.get("ETag") ?? "").replace(/^W\//, "").replace(/^"(.*)"$/, "$1");
      if (etag === "" || etag.toLowerCase() !== hash!.toLowerCase()) fail(contract());
      const updated = parseTime(res.headers.get("X-Updated-At"));
      if (!Number.isFinite(updated) || updated !== entry.mtime) fail(contract());
    }
    const chunks: Uint8Array[] = [];
    let total = 0;
    if (res.body) {
      const reader = res.body.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        try {
          guard(signal);
        } catch (e) {
          void reader.cancel().catch(() => {});
          throw e;
        }
        if (done) break;
        total += value.length;
        if (total > max) {
          void reader.cancel().catch(() => {});
          throw new TarvoFilesError("http", 413);
        }
        chunks.push(value);
      }
    }
    const bytes = new Uint8Array(total);
    let at = 0;
    for (const c of chunks) {
      bytes.set(c, at);
      at += c.length;
    }
    const got = await sha256Hex(bytes);
    guard(signal);
    if (got !== entry.version.toLowerCase()) throw contract();
    return bytes;
  }

  /** What the listing says a folder holds, as the service hashes it (see `remove`). */
  async function folderContents(entry: RemoteEntry): Promise<string> {
    const lines: string[] = [];
    for (const { entry: e } of listing.values()) {
      if (e.path === entry.path || !within(e.path, entry.path)) continue;
      lines.push(e.kind === "folder" ? `d ${e.id}` : `f ${e.id} ${e.version.toLowerCase()}`);
    }
    return sha256Hex(new TextEncoder().encode(lines.sort().join("\n")));
  }

  // A delete names what it saw: the file's version, or everything the folder holds. The service
  // then refuses (409) to delete what another device changed or added since the listing.
  async function remove(entry: RemoteEntry, signal: AbortSignal): Promise<void> {
    const path =
      entry.kind === "folder"
        ? config.deleteFolderPath(entry.id) + "?contenido=" + (await folderContents(entry))
        : "/workspace/archivos/" + encodeURIComponent(entry.id) + "?version_vista=" + encodeURIComponent(entry.version);
    const res = await request(path, { method: "DELETE" }, signal);
    void res.body?.cancel().catch(() => {});
    for (const key of [...listing.keys()]) {
      if (entry.kind === "folder" ? within(key, entry.path) : key === entry.path) listing.delete(key);
    }
  }

  // ---- moves -------------------------------------------------------------------------------

  async function moveFile(entry: RemoteEntry, to: string, signal: AbortSignal): Promise<RemoteEntry> {
    const there = listing.get(to);
    let copy: RemoteEntry;
    if (there) {
      if (there.entry.kind !== "file" || there.entry.version !== entry.version) throw new TarvoFilesError("move");
      copy = there.entry;
    } else {
      copy = await upload(to, await download(entry, signal), 0, signal);
    }
    const rows = await readRows("file", signal, entry.id);
    if (rows.length > 1) throw contract();
    if (rows.length === 1) {
      const now = decodeRow("file", rows[0], entry.path);
      if (now.version !== entry.version || now.mtime !== entry.mtime) {
        await remove(copy, signal);
        throw new TarvoFilesError("move");
      }
      try {
        await remove(entry, signal);
      } catch (e) {
        // Changed on another device after the check: the source stays, the copy goes.
        if (!(isTarvoFilesError(e) && e.status === 409)) throw e;
        await remove(copy, signal);
        throw new TarvoFilesError("move");
      }
    }
    return copy;
  }

  const foreignWithin = (path: string) =>
    [...listing.values()].some((v) => v.entry.kind === "folder" && within(v.entry.path, path) && foreign.has(v.entry.id)) ||
    (listing.get(path) !== undefined && foreign.has(listing.get(path)!.entry.id));

  async function moveFolder(entry: RemoteEntry, to: string, signal: AbortSignal): Promise<Map<string, RemoteEntry>> {
    const made = new Map<string, RemoteEntry>();
    for (let attempt = 1; ; attempt++) {
      const here = listing.get(entry.path);
      if (!here || here.entry.kind !== "folder" || here.entry.id !== entry.id) throw new TarvoFilesError("move");
      if (foreignWithin(entry.path)) throw new TarvoFilesError("foreign");
      const inside = [...listing.values()]
        .map((v) => v.entry)
        .filter((e) => within(e.path, entry.path))
        .sort((a, b) => depthOf(a.path) - depthOf(b.path) || a.path.localeCompare(b.path));
      for (const e of inside) {
        const dest = to + e.path.slice(entry.path.length);
        made.set(dest, e.kind === "folder" ? await mkdir(dest, signal) : await moveFile(e, dest, signal));
      }
      await list(signal);
      if (foreignWithin(entry.path)) throw new TarvoFilesError("foreign");
      const left = [...listing.values()].some((v) => v.entry.kind === "file" && within(v.entry.path, entry.path));
      if (!left) break;
      if (attempt >= 3) throw new TarvoFilesError("move");
    }
    const source = listing.get(entry.path)?.entry ?? entry;
    await remove(source, signal);
    return made;
  }

  async function move(entry: RemoteEntry, to: string, signal: AbortSignal): Promise<MovedEntry> {
    guard(signal);
    if (entry.kind === "folder" && within(to, entry.path)) throw contract();
    if (!isValidRelativePath(to)) throw contract();
    await ensureListed(signal);
    const made = entry.kind === "folder" ? await moveFolder(entry, to, signal) : new Map([[to, await moveFile(entry, to, signal)]]);
    const at = listing.get(to)?.entry ?? made.get(to);
    if (!at) throw contract();
    return { ...at, relocated: [...made.values()] };
  }

  return { list, mkdir, upload, replace, download, move, remove, copiesMoves: true, holdsForeign: foreignWithin };
}
