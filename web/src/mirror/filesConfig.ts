// The files adapter's settings: the service's address and routes, the tables and columns the
// listing reads, and the slice of the hosted-database client it reads them through.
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
