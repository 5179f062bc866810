// The notes root: the account's one top folder the mirror keeps the notes folder in. It was
// once named "Tarvo-Lorquenda" and is now "Tarvo-Kelmot": a root under the old name is renamed
// (tried at most every five minutes, and never holding a step up for long); one under the new
// name is asked of the service, since other top folders may share that name.
import { isObject, isRowId, parseTime } from "./filesAnswers";
import type { TarvoFilesConfig } from "./filesConfig";
import { contract, TarvoFilesError } from "./filesErrors";
import type { FilesGuard } from "./filesGuard";
import { jsonRequest, type FilesHttp } from "./filesHttp";
import type { TableRow } from "./filesTables";

const ROOT_NAME = "Tarvo-Kelmot";
const LEGACY_ROOT_NAME = "Tarvo-Lorquenda";
const RENAME_EVERY_MS = 300_000;
const RENAME_TIMEOUT_MS = 3_000;

export interface NotesRoot {
  /** The root's id among the folder rows; null when the account has none yet. */
  pick(folders: TableRow[], signal: AbortSignal): Promise<string | null>;
  /** Makes the root; when another device made it meanwhile, `relisted` answers the one now listed. */
  create(signal: AbortSignal, relisted: (signal: AbortSignal) => Promise<string | null>): Promise<string>;
}

export function createNotesRoot(config: TarvoFilesConfig, guard: FilesGuard, http: FilesHttp): NotesRoot {
  let renameNotBefore = 0;

  async function rename(id: string, signal: AbortSignal): Promise<void> {
    if (Date.now() < renameNotBefore) return;
    guard.check(signal);
    renameNotBefore = Date.now() + RENAME_EVERY_MS;
    const own = new AbortController();
    const stop = () => own.abort(signal.reason);
    signal.addEventListener("abort", stop, { once: true });
    const timer = setTimeout(() => own.abort(new DOMException("timeout", "TimeoutError")), RENAME_TIMEOUT_MS);
    try {
      const res = await http.request(
        config.rootRenamePath(id),
        jsonRequest("PATCH", { category: config.category, previous_name: LEGACY_ROOT_NAME, name: ROOT_NAME }),
        own.signal,
      );
      void res.body?.cancel().catch(() => {});
    } catch {
      // a rename that fails or takes too long changes nothing else
    } finally {
      clearTimeout(timer);
      signal.removeEventListener("abort", stop);
    }
    guard.check(signal);
  }

  async function findCurrent(current: TableRow[], signal: AbortSignal): Promise<string | null> {
    let res: Response;
    try {
      res = await http.request(config.rootLookupPath, { method: "GET" }, signal);
    } catch (e) {
      if (e instanceof TarvoFilesError && e.code === "http" && (e.status === 404 || e.status === 405)) return null;
      throw e;
    }
    const answer = await http.readJson(res, signal);
    const id = isObject(answer) ? answer.id : undefined;
    if (!isRowId(id)) throw contract();
    if (current.filter((r) => r.id === id).length !== 1) throw contract();
    return id;
  }

  async function pick(folders: TableRow[], signal: AbortSignal): Promise<string | null> {
    const fc = config.columns.folder;
    const top = folders.filter((r) => r[fc.parent] === null || r[fc.parent] === undefined);
    const legacy = top.filter((r) => r[fc.name] === LEGACY_ROOT_NAME);
    const current = top.filter((r) => r[fc.name] === ROOT_NAME);
    let candidates: string[] = legacy.map((r) => String(r.id));
    if (candidates.length === 0 && current.length > 0) {
      const found = await findCurrent(current, signal);
      candidates = found ? [found] : [];
    }
    if (candidates.length > 1) throw contract();
    const root = candidates[0] ?? null;
    if (root !== null && legacy.length > 0 && current.length === 0) await rename(root, signal);
    return root;
  }

  async function create(signal: AbortSignal, relisted: (signal: AbortSignal) => Promise<string | null>): Promise<string> {
    let res: Response;
    try {
      res = await http.request("/workspace/archivos/carpetas", jsonRequest("POST", config.createFolderBody(LEGACY_ROOT_NAME, null)), signal);
    } catch (e) {
      // The service keeps one notes root per account: another device made it since our listing.
      // As for any folder, the answer is the one now listed.
      if (!(e instanceof TarvoFilesError && e.code === "http" && e.status === 409)) throw e;
      const listed = await relisted(signal);
      if (listed !== null) return listed;
      throw e;
    }
    const answer = await http.readJson(res, signal);
    if (!isObject(answer) || typeof answer.id !== "string" || answer.id === "") throw contract();
    if ("name" in answer && answer.name !== LEGACY_ROOT_NAME && answer.name !== ROOT_NAME) throw contract();
    if ("parent_id" in answer && answer.parent_id !== null) throw contract();
    if ("updated_at" in answer && !Number.isFinite(parseTime(answer.updated_at))) throw contract();
    if (answer.name !== ROOT_NAME) await rename(answer.id, signal);
    return answer.id;
  }

  return { pick, create };
}
