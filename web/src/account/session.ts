// Signing in to the hosted platform, restoring the sign-in at start and signing out.
// Every failure becomes a result: a Spanish message, null or the cached profile.
import { notify } from "../events/editorEvents";
import { failureText } from "../native";
import { getDatabaseClient, type DatabaseClient } from "./client";
import { profileFromRow, readCachedProfile, writeCachedProfile, type ProfileRow, type SessionProfile } from "./profile";
import { AUTH_STORAGE_KEY, appSecretStorage, forgetSignIn, moveLegacySignIn } from "./secretStorage";

export const PROFILE_COLUMNS = "id, institution_id, name, email, role, photo, qz_institutions!inner(name)";
/** Waits before the second, third and fourth attempt of the profile query. */
export const PROFILE_RETRY_DELAYS_MS = [500, 1000, 2000] as const;

export const OFFLINE_MESSAGE = "Sin conexión a internet.";
export const NO_PROFILE_MESSAGE = "Tu cuenta no tiene un perfil de Tarvo configurado.";
export const SIGNED_IN_MESSAGE = "Sesión iniciada";
export const SIGN_OUT_NOT_FORGOTTEN =
  "No se pudo borrar la sesión guardada en el llavero de la computadora. Al abrir la app de nuevo puede volver a entrar con esta cuenta; cerrá sesión otra vez cuando el llavero responda.";

export function authMessage(error?: string | null): string {
  if (!error) return "Error de autenticación.";
  const lower = error.toLowerCase();
  if (["did not match", "load failed", "failed to fetch", "network"].some((t) => lower.includes(t))) {
    return OFFLINE_MESSAGE;
  }
  if (lower.includes("invalid login credentials")) return "Correo o contraseña incorrectos.";
  return error;
}

export interface QueryResult {
  data: ProfileRow[] | null;
  error: unknown;
}

export type SignInResult = { ok: true; message: string; session: SessionProfile } | { ok: false; message: string };

export interface AccountDeps {
  client(): Promise<DatabaseClient>;
  online(): boolean;
  /** Removes the client's stored sign-in directly (when its own sign-out failed). */
  forgetSignIn(): Promise<void>;
  /** Moves an earlier version's sign-in out of local storage (the client does it when made). */
  moveLegacySignIn?(): Promise<void>;
  /**
   * Whether a sign-in is stored for the client. Without one a restore answers "signed out"
   * as the client would, without loading the client's library or making it.
   */
  hasStoredSignIn?(): Promise<boolean>;
  /** Whether the secret store refused to remove some of the sign-in it was asked to remove. */
  signInLeft?(): boolean;
  /** Tells the user (the shell's error notice). */
  notify?(message: string): void;
}

const wait = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export function createAccount(deps: AccountDeps) {
  async function queryOnce(authId: string): Promise<QueryResult> {
    try {
      const client = await deps.client();
      const r = await client
        .from("qz_users")
        .select(PROFILE_COLUMNS)
        .eq("auth_id", authId)
        .order("created_at", { ascending: true })
        .limit(1)
        .retry(false);
      return { data: (r.data as ProfileRow[] | null) ?? null, error: r.error };
    } catch (e) {
      return { data: null, error: e };
    }
  }

  async function queryProfile(authId: string): Promise<QueryResult> {
    let result = await queryOnce(authId);
    for (const delay of PROFILE_RETRY_DELAYS_MS) {
      if (!result.error) break;
      await wait(delay);
      result = await queryOnce(authId);
    }
    return result;
  }

  async function loadProfile(accessToken: string, authId: string): Promise<SessionProfile | null> {
    const r = await queryProfile(authId);
    const row = r.error ? undefined : r.data?.[0];
    if (!row) return null;
    const profile = profileFromRow(row, accessToken);
    writeCachedProfile(profile);
    return profile;
  }

  async function signIn(email: string, password: string): Promise<SignInResult> {
    if (!deps.online()) return { ok: false, message: OFFLINE_MESSAGE };
    try {
      const client = await deps.client();
      // No earlier account may linger.
      await client.auth.signOut({ scope: "local" }).catch(() => {});
      const { data, error } = await client.auth.signInWithPassword({ email, password });
      if (error || !data.session) return { ok: false, message: authMessage(error?.message) };
      const profile = await loadProfile(data.session.access_token, data.session.user.id);
      return profile ? { ok: true, message: SIGNED_IN_MESSAGE, session: profile } : { ok: false, message: NO_PROFILE_MESSAGE };
    } catch (e) {
      return { ok: false, message: authMessage(failureText(e)) };
    }
  }

  async function restoreSession(): Promise<SessionProfile | null> {
    if (!deps.online()) {
      // No client is made offline: the earlier version's tokens leave local storage anyway.
      await deps.moveLegacySignIn?.().catch(() => {});
      return readCachedProfile();
    }
    if (deps.hasStoredSignIn) {
      await deps.moveLegacySignIn?.().catch(() => {});
      if (!(await deps.hasStoredSignIn().catch(() => true))) {
        writeCachedProfile(null);
        return null;
      }
    }
    try {
      const client = await deps.client();
      const { data } = await client.auth.getSession();
      const s = data.session;
      if (s) return await loadProfile(s.access_token, s.user.id);
      writeCachedProfile(null);
      return null;
    } catch {
      return null;
    }
  }

  async function signOut(): Promise<void> {
    try {
      const client = await deps.client();
      const { error } = await client.auth.signOut({ scope: "local" });
      if (error) throw error;
    } catch {
      await deps.forgetSignIn().catch(() => {});
    }
    writeCachedProfile(null);
    if (deps.signInLeft?.()) {
      // The store kept the tokens: one more try, then the user is told, since the next start
      // would sign them in again.
      await deps.forgetSignIn().catch(() => {});
      if (deps.signInLeft()) deps.notify?.(SIGN_OUT_NOT_FORGOTTEN);
    }
  }

  return { queryProfile, loadProfile, signIn, restoreSession, signOut };
}

const account = createAccount({
  client: getDatabaseClient,
  online: () => typeof navigator === "undefined" || navigator.onLine !== false,
  forgetSignIn: () => forgetSignIn(appSecretStorage()),
  moveLegacySignIn: () => moveLegacySignIn(appSecretStorage()),
  hasStoredSignIn: async () => (await appSecretStorage().getItem(AUTH_STORAGE_KEY)) !== null,
  signInLeft: () => appSecretStorage().unremoved().length > 0,
  notify: (message) => notify(message),
});

export const { queryProfile, loadProfile, signIn, restoreSession, signOut } = account;
