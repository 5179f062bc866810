// What the files service and its tables answer, checked strictly before the adapter believes
// it: names, paths, hashes, times, row ids, and the record a mutation answers with.
import type { MirrorEntryKind } from "./entries";
import { contract } from "./filesErrors";

// eslint-disable-next-line no-control-regex
const NAME_CONTROL = /[\u0000-\u001f\u007f]/;
const HASH = /^[0-9a-fA-F]{64}$/;

export const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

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
export const isRowId = (v: unknown): v is string => typeof v === "string" && v !== "" && v !== "." && v !== "..";

export const isValidHash = (v: unknown): v is string => typeof v === "string" && HASH.test(v);

/** Milliseconds from a number or a date text (digits alone are milliseconds); NaN otherwise. */
export function parseTime(v: unknown): number {
  if (typeof v === "number") return Number.isFinite(v) ? v : NaN;
  if (typeof v !== "string" || v.trim() === "") return NaN;
  if (/^\d+$/.test(v.trim())) return Number(v.trim());
  return Date.parse(v);
}

export interface Decoded {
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
