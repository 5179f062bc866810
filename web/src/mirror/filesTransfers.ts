// Transfers: making folders, uploading, replacing, downloading and deleting, each answer checked
// against what was asked and kept in the listing. A replace and a delete name what they saw, so
// the service refuses (409) to overwrite or delete what another device changed since; a download
// is capped as it arrives and checked against its hash and the listed time.
import { sha256Hex } from "./disk";
import type { MirrorEntryKind, RemoteEntry, ReplacedEntry } from "./entries";
import { decodeMutation, isRowId, isValidHash, isValidRelativePath, parseTime } from "./filesAnswers";
import type { TarvoFilesConfig } from "./filesConfig";
import { contract, TarvoFilesError } from "./filesErrors";
import type { FilesGuard } from "./filesGuard";
import { jsonRequest, type FilesHttp } from "./filesHttp";
import type { CloudListing } from "./filesListing";
import { parentOf, within } from "./state";

/**
 * A form writes a double quote and line breaks in a file name as %22, %0D and %0A (and leaves "%"
 * alone), so a name that already holds one of these reaches the service as another name: the
 * service would keep a file under a name the mirror then brings down as a second note.
 */
const FORM_ESCAPE = /%(22|0d|0a)/i;

const contentType = (name: string) =>
  /\.md$/i.test(name) ? "text/markdown; charset=utf-8" : "application/octet-stream";

const lastSegment = (path: string) => path.slice(path.lastIndexOf("/") + 1);

export interface FilesTransfers {
  mkdir(path: string, signal: AbortSignal): Promise<RemoteEntry>;
  upload(path: string, bytes: Uint8Array, localTime: number, signal: AbortSignal): Promise<RemoteEntry>;
  replace(entry: RemoteEntry, bytes: Uint8Array, localTime: number, signal: AbortSignal): Promise<ReplacedEntry>;
  download(entry: RemoteEntry, signal: AbortSignal): Promise<Uint8Array>;
  remove(entry: RemoteEntry, signal: AbortSignal): Promise<void>;
}

export function createFilesTransfers(
  config: TarvoFilesConfig,
  /** The largest file carried either way, in bytes. */
  max: number,
  guard: FilesGuard,
  http: FilesHttp,
  listing: CloudListing,
): FilesTransfers {
  const pendingFolders = new Map<string, Promise<RemoteEntry>>();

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
    const answer = await http.readJson(res, signal);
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

  async function parentIdOf(path: string, signal: AbortSignal): Promise<string> {
    const parent = parentOf(path);
    return parent === "" ? listing.rootId(signal) : (await mkdir(parent, signal)).id;
  }

  async function createFolder(path: string, signal: AbortSignal): Promise<RemoteEntry> {
    const parentId = await parentIdOf(path, signal);
    try {
      return await mutation(
        path,
        "folder",
        parentId,
        () => http.request("/workspace/archivos/carpetas", jsonRequest("POST", config.createFolderBody(lastSegment(path), parentId)), signal),
        null,
        false,
        signal,
      );
    } catch (e) {
      if (!(e instanceof TarvoFilesError && e.code === "http" && e.status === 409)) throw e;
      await listing.list(signal);
      const now = listing.get(path);
      if (now && now.entry.kind === "folder" && now.parentId === parentId) return now.entry;
      throw e;
    }
  }

  async function mkdir(path: string, signal: AbortSignal): Promise<RemoteEntry> {
    if (!isValidRelativePath(path)) throw contract();
    await listing.ensureListed(signal);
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
    const entry = await mutation(path, "file", parentId, () => http.request("/workspace/archivos", { method: "POST", body }, signal), null, true, signal);
    delete entry.conflict;
    return entry;
  }

  async function replace(entry: RemoteEntry, bytes: Uint8Array, _localTime: number, signal: AbortSignal): Promise<ReplacedEntry> {
    if (entry?.kind !== "file" || !isValidHash(entry.version) || !isValidRelativePath(entry.path)) throw contract();
    checkBytes(bytes);
    const parentId = await parentIdOf(entry.path, signal);
    const body = form(lastSegment(entry.path), bytes, { version_vista: entry.version });
    const path = "/workspace/archivos/" + encodeURIComponent(entry.id);
    return mutation(entry.path, "file", parentId, () => http.request(path, { method: "PUT", body }, signal), entry, true, signal);
  }

  async function download(entry: RemoteEntry, signal: AbortSignal): Promise<Uint8Array> {
    if (entry?.kind !== "file") throw contract();
    const res = await http.request("/workspace/archivos/" + encodeURIComponent(entry.id) + "/contenido", { method: "GET" }, signal);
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
          guard.check(signal);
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
    guard.check(signal);
    if (got !== entry.version.toLowerCase()) throw contract();
    return bytes;
  }

  /** What the listing says a folder holds, as the service hashes it (see `remove`). */
  async function folderContents(entry: RemoteEntry): Promise<string> {
    const lines: string[] = [];
    for (const e of listing.entries()) {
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
    const res = await http.request(path, { method: "DELETE" }, signal);
    void res.body?.cancel().catch(() => {});
    listing.forget(entry);
  }

  return { mkdir, upload, replace, download, remove };
}
