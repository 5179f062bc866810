import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DatabaseClient } from "./client";
import { sharedCreation } from "./client";
import { parseCachedProfile, readCachedProfile, SESSION_KEY, tokenSubject, writeCachedProfile, type SessionProfile } from "./profile";
import { moveLegacySignIn, secretStorage, forgetSignIn, type SecretDoor } from "./secretStorage";
import { authMessage, createAccount, NO_PROFILE_MESSAGE, OFFLINE_MESSAGE, PROFILE_COLUMNS } from "./session";

/** A token whose payload is the given claims (unsigned: only the subject is read). */
function token(claims: object): string {
  const utf8 = String.fromCharCode(...new TextEncoder().encode(JSON.stringify(claims)));
  const b64 = btoa(utf8).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  return `eyJhbGciOiJIUzI1NiJ9.${b64}.firma`;
}

const ROW = {
  id: "u-1",
  institution_id: "i-1",
  name: "Ana",
  email: "ana@escuela.edu",
  role: "teacher",
  photo: null,
  qz_institutions: { name: "Escuela Norte" },
};

type Answer = { data: unknown; error: unknown } | Error;

/** A client that answers the profile query from a list of answers and records what it was asked. */
function fakeClient(opts: { answers?: Answer[]; signIn?: { data: unknown; error: unknown }; session?: unknown; signOutError?: unknown }) {
  const answers = [...(opts.answers ?? [])];
  const calls: string[] = [];
  const query: Record<string, unknown[]> = {};
  const builder = {
    select: (c: string) => ((query.select = [c]), builder),
    eq: (k: string, v: string) => ((query.eq = [k, v]), builder),
    order: (k: string, o: object) => ((query.order = [k, o]), builder),
    limit: (n: number) => ((query.limit = [n]), builder),
    retry: (on: boolean) => {
      query.retry = [on];
      calls.push("query");
      const a = answers.length > 1 ? answers.shift()! : answers[0];
      return a instanceof Error ? Promise.reject(a) : Promise.resolve(a);
    },
  };
  const client = {
    from: (t: string) => ((query.from = [t]), builder),
    auth: {
      signOut: async () => (calls.push("signOut"), { error: opts.signOutError ?? null }),
      signInWithPassword: async (c: object) => (calls.push("signIn:" + JSON.stringify(c)), opts.signIn!),
      getSession: async () => (calls.push("getSession"), { data: { session: opts.session ?? null }, error: null }),
    },
  };
  return { client: client as unknown as DatabaseClient, calls, query };
}

function accountWith(c: ReturnType<typeof fakeClient>, online = true, forget = vi.fn(async () => {})) {
  return createAccount({ client: async () => c.client, online: () => online, forgetSignIn: forget });
}

const session = (sub: string) => ({ access_token: token({ sub }), user: { id: sub } });

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe("authMessage", () => {
  it.each([
    [undefined, "Error de autenticación."],
    ["", "Error de autenticación."],
    ["Invalid login credentials", "Correo o contraseña incorrectos."],
    ["INVALID LOGIN CREDENTIALS", "Correo o contraseña incorrectos."],
    ["TypeError: Failed to fetch", OFFLINE_MESSAGE],
    ["Load failed", OFFLINE_MESSAGE],
    ["The string did not match the expected pattern.", OFFLINE_MESSAGE],
    ["NetworkError when attempting to fetch resource.", OFFLINE_MESSAGE],
    ["Email not confirmed", "Email not confirmed"],
  ])("%j → %s", (text, want) => {
    expect(authMessage(text)).toBe(want);
  });
});

describe("cached profile", () => {
  const profile: SessionProfile = {
    teacherId: "u-1",
    institutionId: "i-1",
    institutionName: "Escuela Norte",
    name: "Ana",
    email: "ana@escuela.edu",
    role: "teacher",
    photo: null,
    authId: "a-1",
    accessToken: token({ sub: "a-1" }),
  };

  it("is written without the access token and read back", () => {
    writeCachedProfile(profile);
    const raw = localStorage.getItem(SESSION_KEY)!;
    expect(raw).not.toContain("accessToken");
    expect(raw).not.toContain(profile.accessToken!);
    const stored: Partial<SessionProfile> = { ...profile };
    delete stored.accessToken;
    expect(readCachedProfile()).toEqual(stored);
  });

  it("takes an older record's user id from its token, drops the token and rewrites the record at once", () => {
    const old = { teacherId: "u-9", email: "viejo@x.y", accessToken: token({ sub: "auth-9" }) };
    localStorage.setItem(SESSION_KEY, JSON.stringify(old));
    const p = readCachedProfile()!;
    expect(p.authId).toBe("auth-9");
    expect(p).not.toHaveProperty("accessToken");
    expect(p.role).toBe("operational");
    expect(localStorage.getItem(SESSION_KEY)).not.toContain(old.accessToken);
    expect(JSON.parse(localStorage.getItem(SESSION_KEY)!).authId).toBe("auth-9");
  });

  it.each([
    ["not json", null],
    ["[1]", null],
    ["null", null],
    ['{"authId": 5, "accessToken": "x.bm90IGpzb24.y"}', ""],
  ])("reads %j leniently", (raw, authId) => {
    const p = parseCachedProfile(raw);
    expect(p === null ? null : p.authId).toBe(authId);
  });

  it.each([
    [token({ sub: "abc" }), "abc"],
    [token({ sub: 7 }), ""],
    ["solo-una-parte", ""],
    [token({ sub: "ñandú-✓" }), "ñandú-✓"],
  ])("subject of %s is %j", (t, want) => {
    expect(tokenSubject(t)).toBe(want);
  });

  it("writing null removes the record", () => {
    writeCachedProfile(profile);
    writeCachedProfile(null);
    expect(localStorage.getItem(SESSION_KEY)).toBeNull();
  });
});

describe("profile query", () => {
  it("asks for the user's first row with the institution joined and the client's retry off", async () => {
    const c = fakeClient({ answers: [{ data: [ROW], error: null }] });
    await accountWith(c).queryProfile("a-1");
    expect(c.query).toEqual({
      from: ["qz_users"],
      select: [PROFILE_COLUMNS],
      eq: ["auth_id", "a-1"],
      order: ["created_at", { ascending: true }],
      limit: [1],
      retry: [false],
    });
  });

  it("retries after 500, 1,000 and 2,000 ms and answers the attempt that worked", async () => {
    vi.useFakeTimers();
    const fail = { data: null, error: { message: "boom" } };
    const c = fakeClient({ answers: [fail, new Error("red"), fail, { data: [ROW], error: null }] });
    const done = accountWith(c).queryProfile("a-1");
    await vi.advanceTimersByTimeAsync(0);
    expect(c.calls).toEqual(["query"]);
    await vi.advanceTimersByTimeAsync(499);
    expect(c.calls.length).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(c.calls.length).toBe(2);
    await vi.advanceTimersByTimeAsync(999);
    expect(c.calls.length).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(c.calls.length).toBe(3);
    await vi.advanceTimersByTimeAsync(2000);
    expect(c.calls.length).toBe(4);
    expect((await done).data).toEqual([ROW]);
  });

  it("stops after four attempts and answers the last failure; the cache stays as it was", async () => {
    vi.useFakeTimers();
    writeCachedProfile(parseCachedProfile('{"authId":"a-1","name":"Guardada"}'));
    const c = fakeClient({ answers: [{ data: null, error: { message: "caído" } }] });
    const done = accountWith(c).loadProfile(token({ sub: "a-1" }), "a-1");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await done).toBeNull();
    expect(c.calls.length).toBe(4);
    expect(readCachedProfile()?.name).toBe("Guardada");
  });
});

/** An online account whose sign-in is kept in `storage`; `made` counts the clients made. */
function onlineAccountOver(storage: ReturnType<typeof secretStorage>, client: ReturnType<typeof fakeClient>["client"]) {
  const made = vi.fn(async () => client);
  const account = createAccount({
    client: made,
    online: () => true,
    forgetSignIn: async () => {},
    moveLegacySignIn: () => moveLegacySignIn(storage),
    hasStoredSignIn: async () => (await storage.getItem("qz_auth_session")) !== null,
  });
  return { made, account };
}

describe("signIn, restoreSession, signOut", () => {
  it("answers offline without touching the client", async () => {
    const c = fakeClient({});
    expect(await accountWith(c, false).signIn("a@b.c", "x")).toEqual({ ok: false, message: OFFLINE_MESSAGE });
    expect(c.calls).toEqual([]);
  });

  it("signs out locally first, then in, and caches the profile without the token", async () => {
    const s = session("a-1");
    const c = fakeClient({ signIn: { data: { session: s }, error: null }, answers: [{ data: [ROW], error: null }] });
    const r = await accountWith(c).signIn("ana@escuela.edu", " clave ");
    expect(c.calls.slice(0, 2)).toEqual(["signOut", 'signIn:{"email":"ana@escuela.edu","password":" clave "}']);
    expect(r).toMatchObject({ ok: true, message: "Sesión iniciada", session: { teacherId: "u-1", institutionName: "Escuela Norte", authId: "a-1", accessToken: s.access_token } });
    expect(localStorage.getItem(SESSION_KEY)).not.toContain(s.access_token);
  });

  it.each([
    [{ data: { session: null }, error: { message: "Invalid login credentials" } }, "Correo o contraseña incorrectos."],
    [{ data: { session: null }, error: null }, "Error de autenticación."],
  ])("a failed sign-in answers its message", async (answer, want) => {
    const c = fakeClient({ signIn: answer });
    expect(await accountWith(c).signIn("a@b.c", "x")).toEqual({ ok: false, message: want });
  });

  it("a user without a profile row gets the no-profile message", async () => {
    const c = fakeClient({ signIn: { data: { session: session("a-2") }, error: null }, answers: [{ data: [], error: null }] });
    expect(await accountWith(c).signIn("a@b.c", "x")).toEqual({ ok: false, message: NO_PROFILE_MESSAGE });
    expect(localStorage.getItem(SESSION_KEY)).toBeNull();
  });

  it("restores offline from the cache, and without a client session clears it", async () => {
    writeCachedProfile(parseCachedProfile('{"authId":"a-1","name":"Ana"}'));
    const c = fakeClient({});
    expect((await accountWith(c, false).restoreSession())?.name).toBe("Ana");
    expect(c.calls).toEqual([]);
    expect(await accountWith(c).restoreSession()).toBeNull();
    expect(localStorage.getItem(SESSION_KEY)).toBeNull();
  });

  it("an offline restore still moves an earlier version's sign-in out of local storage", async () => {
    localStorage.setItem("qz_auth_session", '{"refresh_token":"r-3"}');
    const storage = secretStorage(null);
    const c = fakeClient({});
    const account = createAccount({
      client: async () => c.client,
      online: () => false,
      forgetSignIn: async () => {},
      moveLegacySignIn: () => moveLegacySignIn(storage),
    });
    await account.restoreSession();
    expect(localStorage.getItem("qz_auth_session")).toBeNull();
    expect(await storage.getItem("qz_auth_session")).toBe('{"refresh_token":"r-3"}');
    expect(c.calls).toEqual([]);
  });

  it.each([
    ["nothing stored", null, [], null],
    ["a stored sign-in", '{"refresh_token":"r-4"}', ["getSession"], "Ana"],
  ])("an online restore with %s asks the client only then", async (_, stored, calls, name) => {
    writeCachedProfile(parseCachedProfile('{"authId":"a-1","name":"Ana"}'));
    const storage = secretStorage(null);
    if (stored) await storage.setItem("qz_auth_session", stored);
    const c = fakeClient({ session: stored ? session("a-1") : undefined, answers: [{ data: [{ ...ROW, name: "Ana" }], error: null }] });
    const { made, account } = onlineAccountOver(storage, c.client);
    expect((await account.restoreSession())?.name ?? null).toBe(name);
    expect(c.calls.slice(0, 1)).toEqual(calls);
    expect(made.mock.calls.length > 0).toBe(stored !== null);
    if (!stored) expect(localStorage.getItem(SESSION_KEY)).toBeNull();
  });

  it("an earlier version's sign-in in local storage counts as stored", async () => {
    localStorage.setItem("qz_auth_session", '{"refresh_token":"r-5"}');
    const storage = secretStorage(null);
    const c = fakeClient({});
    const { made, account } = onlineAccountOver(storage, c.client);
    await account.restoreSession();
    expect(made).toHaveBeenCalledOnce();
    expect(c.calls).toEqual(["getSession"]);
  });

  it("a failing sign-out removes the stored sign-in directly and clears the cache", async () => {
    writeCachedProfile(parseCachedProfile('{"authId":"a-1"}'));
    const forget = vi.fn(async () => {});
    const c = fakeClient({ signOutError: { message: "Failed to fetch" } });
    await accountWith(c, true, forget).signOut();
    expect(forget).toHaveBeenCalledOnce();
    expect(localStorage.getItem(SESSION_KEY)).toBeNull();
  });
});

describe("client creation and its storage", () => {
  it("concurrent and later calls share one creation, and a failed one is not tried again", async () => {
    let made = 0;
    const get = sharedCreation(async () => ({ n: ++made }));
    const [a, b] = await Promise.all([get(), get()]);
    expect(a).toBe(b);
    expect(await get()).toBe(a);
    expect(made).toBe(1);

    let tries = 0;
    const failing = sharedCreation(async () => {
      tries++;
      throw new Error("no carga");
    });
    await expect(failing()).rejects.toThrow("no carga");
    await expect(failing()).rejects.toThrow("no carga");
    expect(tries).toBe(1);
  });

  function memoryDoor(fail = false): SecretDoor & { data: Map<string, string> } {
    const data = new Map<string, string>();
    const no = async () => {
      throw "sin servicio";
    };
    return {
      data,
      read: fail ? no : async (k) => data.get(k) ?? null,
      write: fail ? no : async (k, v) => void data.set(k, v),
      remove: fail ? no : async (k) => void data.delete(k),
    };
  }

  it.each([false, true])("moves an earlier version's sign-in out of local storage (door failing: %s)", async (fail) => {
    localStorage.setItem("qz_auth_session", '{"refresh_token":"r-1"}');
    localStorage.setItem("qz_auth_session-code-verifier", "v-1");
    localStorage.setItem("otra", "queda");
    const door = memoryDoor(fail);
    const storage = secretStorage(door);
    await moveLegacySignIn(storage);
    expect(localStorage.getItem("qz_auth_session")).toBeNull();
    expect(localStorage.getItem("qz_auth_session-code-verifier")).toBeNull();
    expect(localStorage.getItem("otra")).toBe("queda");
    expect(await storage.getItem("qz_auth_session")).toBe('{"refresh_token":"r-1"}');
    expect(door.data.get("qz_auth_session")).toBe(fail ? undefined : '{"refresh_token":"r-1"}');
    await forgetSignIn(storage);
    expect(await storage.getItem("qz_auth_session")).toBeNull();
    expect(door.data.size).toBe(0);
  });

  it("follows the shared store when another window signs out", async () => {
    const door = memoryDoor();
    const mine = secretStorage(door);
    const other = secretStorage(door);
    await mine.setItem("qz_auth_session", '{"refresh_token":"r-2"}');
    expect(await other.getItem("qz_auth_session")).toBe('{"refresh_token":"r-2"}');
    await other.removeItem("qz_auth_session");
    expect(await mine.getItem("qz_auth_session")).toBeNull();

    // A write the store refused (while it still reads) keeps this window's own copy.
    const picky = { ...door, write: async () => Promise.reject("demasiado grande") };
    const alone = secretStorage(picky);
    await alone.setItem("qz_auth_session", '{"refresh_token":"r-4"}');
    expect(await alone.getItem("qz_auth_session")).toBe('{"refresh_token":"r-4"}');
    await alone.removeItem("qz_auth_session");
    expect(await alone.getItem("qz_auth_session")).toBeNull();
  });
});
