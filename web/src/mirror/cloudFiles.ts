// The cloud mirror's files adapter: the engine's view of "Archivos de Tarvo", the cloud files
// service. It lists one folder tree below the notes root (from the hosted database's file and
// folder tables), makes folders, uploads, replaces, downloads and deletes files through the
// service, and moves by copying and deleting. Every answer is checked strictly and every
// problem is a `TarvoFilesError`; it acts only for the account and institution it was made
// for and stops at its next step once the signed-in user changes.
import type { SessionProfile } from "../account/profile";
import type { MirrorRemote } from "./entries";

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
  // The table builder of the client (select, eq, order, range, abortSignal, setHeader).
  from(table: string): unknown;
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

export type TarvoFilesRemote = MirrorRemote;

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

export function createTarvoFilesRemote(
  profile: SessionProfile,
  config: TarvoFilesConfig = DEFAULT_TARVO_FILES_CONFIG,
  options: TarvoFilesOptions = {},
): TarvoFilesRemote {
  void profile;
  void config;
  void options;
  // Filled in by the next change; until then every call fails as an unreadable answer.
  const fail = () => Promise.reject(new TarvoFilesError("contract"));
  return { list: fail, mkdir: fail, upload: fail, replace: fail, download: fail, move: fail, remove: fail, copiesMoves: true };
}
