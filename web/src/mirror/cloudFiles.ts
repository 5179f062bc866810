// The cloud mirror's files adapter: the engine's view of "Archivos de Tarvo", the cloud files
// service. It assembles its parts: the identity guard (`filesGuard.ts`) and the service's door
// (`filesHttp.ts`); listing the folder tree below the notes root from the hosted database's
// tables, page by page (`filesTables.ts`, `filesRoot.ts`, `filesListing.ts`); and transfers
// through the service (`filesTransfers.ts`), with moves made of copies and deletes
// (`filesMoves.ts`). Every answer is checked strictly (`filesAnswers.ts`) and every problem is a
// `TarvoFilesError`.
import { readCachedProfile, type SessionProfile } from "../account/profile";
import { MAX_MIRROR_FILE_BYTES } from "./disk";
import type { MirrorRemote } from "./entries";
import { DEFAULT_TARVO_FILES_CONFIG, type FilesDbClient, type TarvoFilesConfig } from "./filesConfig";
import { contract } from "./filesErrors";
import { createFilesGuard } from "./filesGuard";
import { createFilesHttp, filesBase, type FetchFunction } from "./filesHttp";
import { createCloudListing } from "./filesListing";
import { createFilesMove } from "./filesMoves";
import { createNotesRoot } from "./filesRoot";
import { createFilesTables } from "./filesTables";
import { createFilesTransfers } from "./filesTransfers";

export { decodeMutation } from "./filesAnswers";
export {
  DEFAULT_FILES_BASE_URL,
  DEFAULT_TARVO_FILES_CONFIG,
  type FilesDbClient,
  type FilesQuery,
  type TarvoFilesColumns,
  type TarvoFilesConfig,
} from "./filesConfig";
export { isTarvoFilesError, TarvoFilesError, type TarvoFilesErrorCode } from "./filesErrors";
export { filesBase } from "./filesHttp";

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

/** The adapter for the account and institution of `profile`; it stops at its next step once they change. */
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
  const doFetch: FetchFunction = options.fetch ?? ((input: RequestInfo | URL, init?: RequestInit) => fetch(input, init));
  const isOnline = options.isOnline ?? (() => typeof navigator === "undefined" || navigator.onLine !== false);
  const base = filesBase(config.baseUrl);

  const guard = createFilesGuard(profile, getSession, getDb, isOnline);
  const http = createFilesHttp(base, config.institutionHeader, guard, doFetch);
  const tables = createFilesTables(config, pageSize, guard);
  const listing = createCloudListing(config, guard, tables, createNotesRoot(config, guard, http), options.onIgnored);
  const transfers = createFilesTransfers(config, max, guard, http, listing);
  const move = createFilesMove(guard, tables, listing, transfers);

  return { list: listing.list, ...transfers, move, copiesMoves: true, holdsForeign: listing.holdsForeign };
}
