// The signed-in account's profile and its copy in local storage, which lets the account
// show at once on the next start (also offline). The copy never holds a token.
import { readStored, writeStored } from "../shared/storage";

export const SESSION_KEY = "tarvo_editor_session";

export interface SessionProfile {
  teacherId: string;
  institutionId: string;
  institutionName: string;
  name: string;
  email: string;
  role: string;
  photo: string | null;
  /** The hosted-database user id: the "sub" claim of the access token that built the record. */
  authId: string;
  /** In memory only; never written to storage. */
  accessToken?: string;
}

/** The "sub" claim of a token (its second dot-separated part, base64url JSON), else "". */
export function tokenSubject(token: unknown): string {
  if (typeof token !== "string") return "";
  const part = token.split(".")[1];
  if (!part) return "";
  try {
    const b64 = part.replace(/-/g, "+").replace(/_/g, "/");
    const bin = atob(b64 + "=".repeat((4 - (b64.length % 4)) % 4));
    const bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0));
    const claims: unknown = JSON.parse(new TextDecoder().decode(bytes));
    const sub = claims && typeof claims === "object" ? (claims as { sub?: unknown }).sub : undefined;
    return typeof sub === "string" ? sub : "";
  } catch {
    return "";
  }
}

const text = (v: unknown, fallback: string): string => (typeof v === "string" ? v : fallback);

/** The stored record as a profile, leniently; null when it is not a record. */
export function parseCachedProfile(raw: string | null): SessionProfile | null {
  if (raw === null) return null;
  let o: unknown;
  try {
    o = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!o || typeof o !== "object" || Array.isArray(o)) return null;
  const r = o as Record<string, unknown>;
  // A record of an earlier version kept the access token: take the user id from it.
  const authId = typeof r.authId === "string" ? r.authId : tokenSubject(r.accessToken);
  return {
    teacherId: text(r.teacherId, ""),
    institutionId: text(r.institutionId, ""),
    institutionName: text(r.institutionName, ""),
    name: text(r.name, ""),
    email: text(r.email, ""),
    role: text(r.role, "operational"),
    photo: typeof r.photo === "string" ? r.photo : null,
    authId,
  };
}

export function readCachedProfile(): SessionProfile | null {
  const raw = readStored(SESSION_KEY);
  const profile = parseCachedProfile(raw);
  // An older record that still holds a token is rewritten at once, so the token
  // leaves storage now rather than at the next sign-in.
  if (profile && raw !== null && raw.includes('"accessToken"')) writeCachedProfile(profile);
  return profile;
}

export function writeCachedProfile(profile: SessionProfile | null): void {
  if (profile === null) {
    try {
      window.localStorage.removeItem(SESSION_KEY);
    } catch {
      // storage errors are ignored
    }
    return;
  }
  const { teacherId, institutionId, institutionName, name, email, role, photo, authId } = profile;
  writeStored(SESSION_KEY, JSON.stringify({ teacherId, institutionId, institutionName, name, email, role, photo, authId }));
}

/** One row of the profile query. */
export interface ProfileRow {
  id?: unknown;
  institution_id?: unknown;
  name?: unknown;
  email?: unknown;
  role?: unknown;
  photo?: unknown;
  qz_institutions?: unknown;
}

export function profileFromRow(row: ProfileRow, accessToken: string): SessionProfile {
  const inst = Array.isArray(row.qz_institutions) ? row.qz_institutions[0] : row.qz_institutions;
  const instName = inst && typeof inst === "object" ? (inst as { name?: unknown }).name : undefined;
  return {
    teacherId: String(row.id ?? ""),
    institutionId: typeof row.institution_id === "string" ? row.institution_id : "",
    institutionName: typeof instName === "string" ? instName : "",
    name: typeof row.name === "string" ? row.name : "",
    email: typeof row.email === "string" ? row.email : "",
    role: typeof row.role === "string" ? row.role : "operational",
    photo: typeof row.photo === "string" ? row.photo : null,
    authId: tokenSubject(accessToken),
    accessToken,
  };
}
