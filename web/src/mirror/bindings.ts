// Which account may copy which notes folder, and which account copied each folder
// last (so a signed-out window keeps queueing for that account).
import { readStored, writeStored } from "../shared/storage";

export const BINDINGS_KEY = "tarvo-editor-mirror:bindings:v1";

export interface MirrorAccount {
  accountId: string;
  institutionId: string;
}

export interface MirrorBindings {
  version: 1;
  last: Record<string, MirrorAccount>;
  authorized: Record<string, string[]>;
}

export function emptyBindings(): MirrorBindings {
  return { version: 1, last: {}, authorized: {} };
}

/** Backslashes as "/", no trailing slash, "/" for the file-system root. */
export function normaliseFolder(folder: string): string {
  const f = folder.replace(/\\/g, "/").replace(/\/+$/, "");
  return f === "" ? "/" : f;
}

export function accountKey(a: MirrorAccount): string {
  return JSON.stringify([a.accountId, a.institutionId]);
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function parseBindings(text: string | null): MirrorBindings {
  if (text === null) return emptyBindings();
  let o: unknown;
  try {
    o = JSON.parse(text);
  } catch {
    return emptyBindings();
  }
  if (!isObject(o) || o.version !== 1 || !isObject(o.last) || !isObject(o.authorized)) return emptyBindings();
  const b = emptyBindings();
  for (const [folder, a] of Object.entries(o.last)) {
    if (!isObject(a)) continue;
    const { accountId, institutionId } = a;
    if (typeof accountId === "string" && accountId !== "" && typeof institutionId === "string" && institutionId !== "") {
      b.last[folder] = { accountId, institutionId };
    }
  }
  for (const [key, list] of Object.entries(o.authorized)) {
    if (Array.isArray(list)) b.authorized[key] = list.filter((f): f is string => typeof f === "string" && f !== "");
  }
  return b;
}

export function loadMirrorBindings(): MirrorBindings {
  return parseBindings(readStored(BINDINGS_KEY));
}

/** True when stored. */
export function saveMirrorBindings(b: MirrorBindings): boolean {
  return writeStored(BINDINGS_KEY, JSON.stringify({ version: 1, last: b.last, authorized: b.authorized }));
}
