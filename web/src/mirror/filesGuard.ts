// The identity guard: the files adapter acts only for the account and institution it was made
// for. Before and after every awaited step it checks that the same user is still signed in and
// online, and every token it sends must name that user; otherwise it stops at that step.
import { tokenSubject, type SessionProfile } from "../account/profile";
import type { FilesDbClient } from "./filesConfig";
import { TarvoFilesError } from "./filesErrors";

/** Who the adapter acts for, as it was made. */
export interface PinnedIdentity {
  teacherId: string;
  institutionId: string;
  authId: string;
}

export interface FilesGuard {
  readonly pinned: PinnedIdentity;
  /** Throws when the step must not go on: aborted, another user (or none) signed in, offline. */
  check(signal: AbortSignal): void;
  /** The signed-in user's access token, once it is known to be the pinned user's. */
  accessToken(signal: AbortSignal): Promise<string>;
  database(): Promise<FilesDbClient>;
}

export function createFilesGuard(
  profile: SessionProfile,
  getSession: () => SessionProfile | null,
  database: () => Promise<FilesDbClient>,
  isOnline: () => boolean,
): FilesGuard {
  const pinned: PinnedIdentity = {
    teacherId: profile?.teacherId ?? "",
    institutionId: profile?.institutionId ?? "",
    authId: profile?.authId ?? "",
  };

  function check(signal: AbortSignal): void {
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
    check(signal);
    const client = await database();
    check(signal);
    const { data, error } = await client.auth.getSession();
    check(signal);
    const token = data?.session?.access_token;
    if (error || typeof token !== "string" || token === "") throw new TarvoFilesError("session");
    if (data.session?.user?.id !== pinned.authId || tokenSubject(token) !== pinned.authId) {
      throw new TarvoFilesError("session");
    }
    return token;
  }

  return { pinned, check, accessToken, database };
}
