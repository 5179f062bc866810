export interface SeededUser {
  authId: string;
  /** The profile row's id (null with profile: false). */
  userId: string | null;
  institutionId: string | null;
  email: string;
  password: string;
}

export interface FaultRule {
  method?: string;
  /** Calls whose path starts with this. */
  path: string;
  /** The first matching call that fails (1 = the next one). */
  nth?: number;
  times?: number;
  action?: 'status' | 'drop' | 'delay' | 'redirect' | 'headers' | 'truncate' | 'corrupt' | 'edit';
  status?: number;
  body?: unknown;
  delayMs?: number;
}

export interface LoggedRequest {
  at: string;
  method: string;
  path: string;
  query: string;
  status: number;
  sub: string | null;
}

export interface PlatformAdmin {
  createInstitution(name: string): Promise<{ id: string; name: string }>;
  seedUser(fields?: {
    email?: string;
    password?: string;
    name?: string;
    role?: string;
    enabled?: boolean;
    photo?: string;
    avatarColor?: string;
    createdAt?: string;
    institutionId?: string;
    institutionName?: string;
    institution?: null;
    profile?: false;
  }): Promise<SeededUser>;
  addProfile(fields: { authId: string; institutionId: string | null; name?: string; email?: string; createdAt?: string; enabled?: boolean }): Promise<{ userId: string }>;
  signInElsewhere(authId: string): Promise<{ access_token: string; refresh_token: string; expires_at: number; user: { id: string } }>;
  insertRows(
    table: 'kelmot_items' | 'notes_chat_messages' | 'assistant_notes' | 'qz_files' | 'qz_folders',
    rows: Record<string, unknown>[],
  ): Promise<Record<string, any>[]>;
  readRows(table: 'kelmot_items' | 'notes_chat_messages' | 'assistant_notes' | 'qz_files' | 'qz_folders'): Promise<Record<string, any>[]>;
  addFault(rule: FaultRule): Promise<FaultRule & { id: number }>;
  clearFaults(): Promise<null>;
  setFilesMode(mode: { folderDelete?: 'cascade' | 'refuse'; wrapAnswers?: boolean; weakEtag?: boolean }): Promise<unknown>;
  /** What the files service keeps on disk: every content by hash, and how many uploads are being received. */
  storedContents(): Promise<{ stored: string[]; incoming: number }>;
  requests(): Promise<LoggedRequest[]>;
  clearRequests(): Promise<null>;
  setClockOffset(offsetMs: number): Promise<{ offsetMs: number }>;
  broadcast(userId: string, payload: unknown): Promise<{ delivered: number }>;
}

export interface Platform {
  url: string;
  anonKey: string;
  /** The service's process (for measuring it). */
  pid: number;
  /** The service's own database login (no rights until it takes a role), for tests of the row policies. */
  database: { host: string; port: number; user: string; password: string; database: string };
  admin: PlatformAdmin;
  stop(): Promise<void>;
}

export function startPlatform(options?: { accessTtlSeconds?: number; env?: Record<string, string> }): Promise<Platform>;
