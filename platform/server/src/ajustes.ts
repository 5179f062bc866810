// The service's settings. Every secret comes from the environment or from the instance's own
// folder; the only built-in value is the development client key, which is public by nature.

/** The public client key of a local development platform (a setting: KELMOT_ANON_KEY). */
export const DEV_ANON_KEY = 'sb_publishable_kelmot_local_desarrollo_0000001';

export interface Settings {
  /** Address the service listens on. */
  host: string;
  port: number;
  /** The public address clients use (issuer of the tokens). */
  publicUrl: string;
  anonKey: string;
  jwtSecret: string;
  /** Lifetime of an access token in seconds. */
  accessTtl: number;
  /** How long an exchanged refresh token may be exchanged again (two windows refreshing at once). */
  refreshReuseSeconds: number;
  database: {
    host: string;
    port: number;
    user: string;
    password: string;
    database: string;
  };
  /** Where the files service keeps file contents. */
  carpetaArchivos: string;
  /** Test instances only: the admin endpoints and the key that opens them. */
  adminKey: string | null;
}

export function validAnonKey(key: string): boolean {
  return /^[A-Za-z0-9_]{46}$/.test(key);
}
