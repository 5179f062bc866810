// Reading the files and folders tables: only the pinned user's own rows of the institution and
// category, page by page in id order, each page with a fresh token and no retries of its own.
import type { MirrorEntryKind, RemoteEntry } from "./entries";
import { isObject, isRowId, isValidHash, isValidName, parseTime } from "./filesAnswers";
import type { TarvoFilesConfig } from "./filesConfig";
import { contract, TarvoFilesError } from "./filesErrors";
import type { FilesGuard } from "./filesGuard";

export type TableRow = Record<string, unknown>;

/** A listed row as the mirror knows it, with the folder that holds it. */
export type DecodedRow = RemoteEntry & { parentId: string | null };

export interface FilesTables {
  /** Every row of one kind (or the one row of that id), all pages read. */
  readRows(kind: MirrorEntryKind, signal: AbortSignal, id?: string): Promise<TableRow[]>;
  /** A row checked as the mirror's entry at `path`, or `contract`. */
  decodeRow(kind: MirrorEntryKind, row: TableRow, path: string): DecodedRow;
}

export function createFilesTables(config: TarvoFilesConfig, pageSize: number, guard: FilesGuard): FilesTables {
  async function readRows(kind: MirrorEntryKind, signal: AbortSignal, id?: string): Promise<TableRow[]> {
    const c = kind === "file" ? config.columns.file : config.columns.folder;
    const columns = ["id", c.name, c.parent, ...(c.updatedAt ? [c.updatedAt] : []), ...(c.sha256 ? [c.sha256] : [])].join(",");
    const rows: TableRow[] = [];
    for (let from = 0; ; from += pageSize) {
      const token = await guard.accessToken(signal);
      const client = await guard.database();
      guard.check(signal);
      let query = client
        .from(c.table)
        .select(columns)
        .eq(c.institution, guard.pinned.institutionId)
        .eq(c.category, config.category)
        .eq(c.owner, guard.pinned.teacherId);
      if (id !== undefined) query = query.eq("id", id);
      query = query
        .order("id", { ascending: true })
        .range(from, from + pageSize - 1)
        .setHeader("Authorization", "Bearer " + token)
        .setHeader(config.institutionHeader, guard.pinned.institutionId)
        .abortSignal(signal)
        .retry(false);
      const { data, error } = await query;
      guard.check(signal);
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

  function decodeRow(kind: MirrorEntryKind, row: TableRow, path: string): DecodedRow {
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

  return { readRows, decodeRow };
}
