// @vitest-environment node
// The files adapter's answer checks and refusals, with a fake service: each malformed answer
// fails with its error kind, and nothing is sent for what the adapter refuses up front.
import { describe, expect, it, vi } from "vitest";
import type { SessionProfile } from "../account/profile";
import {
  createTarvoFilesRemote,
  decodeMutation,
  DEFAULT_TARVO_FILES_CONFIG,
  filesBase,
  TarvoFilesError,
  type FilesDbClient,
  type FilesQuery,
} from "./cloudFiles";

const H = "a".repeat(64);
const file = { id: "f1", name: "N.md", folder_id: "d1", category: "personal", created_by: "t1", updated_at: "2026-01-01T00:00:00.000Z", sha256: H };

const withoutParent: Record<string, unknown> = { ...file };
delete withoutParent.folder_id;

describe("mutation answers", () => {
  it.each([
    ["not an object", "file", [1]],
    ["ok false", "file", { ...file, ok: false }],
    ["no id", "file", { ...file, id: "" }],
    ["an id that is a path step", "file", { ...file, id: ".." }],
    ["an id that is the path's own step", "folder", { id: ".", name: "A", scope: "personal" }],
    ["a name with ':'", "file", { ...file, name: "a:b" }],
    ["a parent that is a number", "file", { ...file, folder_id: 3 }],
    ["another category", "file", { ...file, category: "institucional" }],
    ["no hash", "file", { ...file, sha256: "xyz" }],
    ["no owner", "file", { ...file, created_by: "" }],
    ["a time that is no time", "file", { ...file, updated_at: "ayer" }],
    ["a conflict that is not a boolean", "file", { ...file, conflicto: "sí" }],
    ["a wrapped record that is not an object", "file", { ok: true, archivo: "x" }],
    ["a top level that contradicts the record", "file", { ok: true, archivo: file, id: "otro" }],
    ["a top-level parent the record leaves out", "file", { ok: true, archivo: withoutParent, folder_id: "d1" }],
    ["a folder without its scope", "folder", { id: "d1", name: "A", parent_id: null }],
  ] as const)("%s → contract", (_name, kind, answer) => {
    expect(() => decodeMutation(kind, answer)).toThrow(expect.objectContaining({ code: "contract" }));
  });

  it("takes the record plain or wrapped, and the hash in lowercase", () => {
    expect(decodeMutation("file", { ...file, sha256: H.toUpperCase(), conflicto: true })).toEqual({
      id: "f1",
      name: "N.md",
      parentId: "d1",
      time: Date.parse(file.updated_at),
      version: H,
      conflict: true,
    });
    expect(decodeMutation("file", { ok: true, archivo: file, id: "f1" }).id).toBe("f1");
    expect(decodeMutation("folder", { id: "d1", name: "A", scope: "personal" }).parentId).toBeUndefined();
  });
});

const profile: SessionProfile = {
  teacherId: "t1",
  institutionId: "i1",
  institutionName: "",
  name: "",
  email: "",
  role: "operational",
  photo: null,
  authId: "u1",
};
const token = ["x", btoa(JSON.stringify({ sub: "u1" })), "y"].join(".");

/** A database client over fixed rows, and a fetch that answers as told and counts calls. */
type Answer = (url: URL, init: RequestInit) => Response | Promise<Response>;

function fakes(rows: { qz_folders: unknown[]; qz_files: unknown[] }, answer: Answer) {
  const calls: string[] = [];
  const db: FilesDbClient = {
    auth: { getSession: async () => ({ data: { session: { access_token: token, user: { id: "u1" } } }, error: null }) },
    from(table) {
      return {
        select() {
          let range = [0, 1000];
          const q: FilesQuery = {
            eq: () => q,
            order: () => q,
            range: (a, b) => ((range = [a, b]), q),
            abortSignal: () => q,
            setHeader: () => q,
            retry: () => q,
            then: (ok, bad) =>
              Promise.resolve({ data: (rows[table as keyof typeof rows] ?? []).slice(range[0], range[1] + 1), error: null }).then(ok, bad),
          };
          return q;
        },
      };
    },
  };
  const fetch = (async (input: URL, init: RequestInit) => {
    calls.push(`${init.method} ${input.pathname}`);
    return answer(input, init);
  }) as unknown as typeof globalThis.fetch;
  return { db, fetch, calls };
}

const root = { id: "r", name: "Tarvo-Kelmot", parent_id: null };
const lookup = (url: URL) =>
  url.pathname.endsWith("raiz-de-notas") ? Response.json({ id: "r" }) : new Response("{}", { status: 500 });

function remote(rows: { qz_folders: unknown[]; qz_files: unknown[] }, answer: Answer = lookup, extra: object = {}) {
  const f = fakes(rows, answer);
  const r = createTarvoFilesRemote(profile, { ...DEFAULT_TARVO_FILES_CONFIG, baseUrl: "https://archivos.test" }, {
    getTarvoSession: () => profile,
    getDatabaseClient: async () => f.db,
    fetch: f.fetch,
    ...extra,
  });
  return { r, calls: f.calls };
}

const signal = new AbortController().signal;

describe("refusals and downloads", () => {
  it("sends nothing for an empty file or one over the limit", async () => {
    const { r, calls } = remote({ qz_folders: [root], qz_files: [] }, lookup, { maxFileBytes: 4 });
    await r.list(signal);
    calls.length = 0;
    await expect(r.upload("N.md", new Uint8Array(0), 0, signal)).rejects.toMatchObject({ code: "empty" });
    await expect(r.upload("N.md", new Uint8Array(5), 0, signal)).rejects.toMatchObject({ code: "http", status: 413 });
    expect(calls).toEqual([]);
    expect(() => createTarvoFilesRemote(profile, DEFAULT_TARVO_FILES_CONFIG, { maxFileBytes: 0 })).toThrow(TarvoFilesError);
  });

  it("takes any whole size limit of at least 1 and holds it to 50 MiB", async () => {
    for (const bad of [0, -1, 1.5, Number.NaN, Number.POSITIVE_INFINITY]) {
      expect(() => createTarvoFilesRemote(profile, DEFAULT_TARVO_FILES_CONFIG, { maxFileBytes: bad })).toThrow(
        expect.objectContaining({ code: "contract" }),
      );
    }
    const { r, calls } = remote({ qz_folders: [root], qz_files: [] }, lookup, { maxFileBytes: 2 ** 60 });
    await r.list(signal);
    calls.length = 0;
    await expect(r.upload("N.md", new Uint8Array(52_428_801), 0, signal)).rejects.toMatchObject({ code: "http", status: 413 });
    expect(calls).toEqual([]);
  });

  const entry = { id: "f1", path: "N.md", kind: "file" as const, mtime: Date.parse(file.updated_at), version: "" };
  const good = new TextEncoder().encode("hola");
  const hash = "b221d9dbb083a7f33428d7c2a3c3198ae925614d70210e28716ccaa7cd4ddb79";
  const headers = { "X-Content-SHA256": hash, ETag: `W/"${hash}"`, "X-Updated-At": file.updated_at };

  it.each([
    ["a weak ETag in quotes", headers, good, null],
    ["a hash that is not the entry's", { ...headers, "X-Content-SHA256": H }, good, "contract"],
    ["an ETag of another content", { ...headers, ETag: `"${H}"` }, good, "contract"],
    ["no ETag", { "X-Content-SHA256": hash, "X-Updated-At": file.updated_at }, good, "contract"],
    ["another update time", { ...headers, "X-Updated-At": "2026-01-02T00:00:00Z" }, good, "contract"],
    ["bytes of another hash", headers, new TextEncoder().encode("chau"), "contract"],
    ["a length over the limit", { ...headers, "Content-Length": "99999999999" }, good, "http"],
  ] as const)("download with %s", async (_name, h, body, code) => {
    const { r } = remote({ qz_folders: [root], qz_files: [] }, () => new Response(body, { headers: h }));
    const got = r.download({ ...entry, version: hash }, signal);
    if (code === null) expect(new TextDecoder().decode(await got)).toBe("hola");
    else await expect(got).rejects.toMatchObject({ code });
  });

  it("stops with 'session' when the account changes while a download's bytes are being checked", async () => {
    let who = profile;
    const { r } = remote({ qz_folders: [root], qz_files: [] }, () => new Response(good, { headers }), { getTarvoSession: () => who });
    const digest = crypto.subtle.digest.bind(crypto.subtle);
    const spy = vi.spyOn(crypto.subtle, "digest").mockImplementation(async (algorithm, data) => {
      who = { ...profile, teacherId: "t2" };
      return digest(algorithm, data);
    });
    try {
      await expect(r.download({ ...entry, version: hash }, signal)).rejects.toMatchObject({ code: "session" });
    } finally {
      spy.mockRestore();
    }
  });

  it("stops with 'session' once the signed-in account changes, and with 'offline' when offline", async () => {
    let who = profile;
    let online = true;
    const { r } = remote({ qz_folders: [root], qz_files: [] }, lookup, { getTarvoSession: () => who, isOnline: () => online });
    await r.list(signal);
    who = { ...profile, teacherId: "t2" };
    await expect(r.list(signal)).rejects.toMatchObject({ code: "session" });
    who = profile;
    online = false;
    await expect(r.list(signal)).rejects.toMatchObject({ code: "offline" });
  });

  it("reads in whole pages whatever page size it is given", async () => {
    const folders = [root, { id: "a", name: "A", parent_id: "r" }, { id: "b", name: "B", parent_id: "r" }];
    for (const pageSize of [Number.NaN, Number.POSITIVE_INFINITY, 0, 2.5, 5000]) {
      const { r } = remote({ qz_folders: folders, qz_files: [] }, lookup, { pageSize });
      expect((await r.list(signal)).map((e) => e.path)).toEqual(["A", "B"]);
    }
  });

  it("refuses two roots, and takes none when the notes-root lookup answers 404 or 405", async () => {
    const legacy = { id: "l", name: "Tarvo-Lorquenda", parent_id: null };
    await expect(remote({ qz_folders: [legacy, { ...legacy, id: "l2" }], qz_files: [] }).r.list(signal)).rejects.toMatchObject({
      code: "contract",
    });
    for (const status of [404, 405]) {
      const { r } = remote({ qz_folders: [root], qz_files: [{ ...file, folder_id: "r" }] }, () => new Response("", { status }));
      expect(await r.list(signal)).toEqual([]);
    }
  });

  it("refuses a listed row whose id is a path step (ids go into request paths)", async () => {
    const f = { ...file, id: "..", folder_id: "r" };
    await expect(remote({ qz_folders: [root], qz_files: [f] }).r.list(signal)).rejects.toMatchObject({ code: "contract" });
    const d = { id: ".", name: "A", parent_id: "r" };
    await expect(remote({ qz_folders: [root, d], qz_files: [] }).r.list(signal)).rejects.toMatchObject({ code: "contract" });
  });

  it("among several current roots takes the one the service names, and refuses a name that is none of them", async () => {
    const folders = [root, { ...root, id: "r2" }, { id: "a", name: "A", parent_id: "r2" }];
    const names = (id: string) => (url: URL) =>
      url.pathname.endsWith("raiz-de-notas") ? Response.json({ id }) : new Response("{}", { status: 500 });
    expect((await remote({ qz_folders: folders, qz_files: [] }, names("r2")).r.list(signal)).map((e) => e.path)).toEqual(["A"]);
    await expect(remote({ qz_folders: folders, qz_files: [] }, names("otra")).r.list(signal)).rejects.toMatchObject({ code: "contract" });
  });
});

describe("the earlier root's new name", () => {
  const legacy = { id: "l", name: "Tarvo-Lorquenda", parent_id: null };
  const rows = { qz_folders: [legacy, { id: "a", name: "A", parent_id: "l" }], qz_files: [] };

  it("is asked for at most once every 5 minutes, with the body the service expects", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      const bodies: string[] = [];
      const { r, calls } = remote(rows, (_url, init) => {
        bodies.push(String(init.body));
        return Response.json({});
      });
      expect((await r.list(signal)).map((e) => e.path)).toEqual(["A"]);
      vi.advanceTimersByTime(299_000);
      await r.list(signal);
      expect(calls).toEqual(["PATCH /workspace/archivos/carpetas/l/raiz-de-notas"]);
      expect(JSON.parse(bodies[0])).toEqual({ category: "personal", previous_name: "Tarvo-Lorquenda", name: "Tarvo-Kelmot" });
      vi.advanceTimersByTime(1_000);
      await r.list(signal);
      expect(calls).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["fails", () => new Response("{}", { status: 500 })],
    ["is refused on the way", () => Promise.reject(new TypeError("Load failed"))],
  ])("changes nothing else when it %s", async (_name, answer) => {
    const { r } = remote(rows, answer);
    expect((await r.list(signal)).map((e) => e.path)).toEqual(["A"]);
  });

  it("is given up after 3 seconds without an answer, and the listing goes on", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      let aborted = false;
      const { r } = remote(
        rows,
        (_url, init) =>
          new Promise<Response>((_ok, fail) =>
            init.signal!.addEventListener("abort", () => {
              aborted = true;
              fail(init.signal!.reason);
            }),
          ),
      );
      const listing = r.list(signal);
      await vi.advanceTimersByTimeAsync(2_999);
      expect(aborted).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect((await listing).map((e) => e.path)).toEqual(["A"]);
      expect(aborted).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the service's address", () => {
  it.each([
    ["https://archivos.tarvo.test", true],
    ["https://archivos.tarvo.test:8443/base", true],
    ["http://127.0.0.1:4310", true],
    ["http://127.8.9.10", true],
    ["http://localhost:4310", true],
    ["http://[::1]:4310/", true],
    ["http://archivos.tarvo.test", false],
    ["http://128.0.0.1", false],
    ["http://127.0.0.1.archivos.test", false],
    ["http://localhost.archivos.test", false],
    ["http://10.0.0.1", false],
    ["ws://127.0.0.1", false],
    ["file:///tmp/archivos", false],
    ["https://usuario:clave@archivos.tarvo.test", false],
    ["https://archivos.tarvo.test/?x=1", false],
    ["https://archivos.tarvo.test/#x", false],
    ["", false],
    ["archivos.tarvo.test", false],
  ])("%s → %s", (url, ok) => {
    if (ok) expect(filesBase(url).href.endsWith("/")).toBe(true);
    else expect(() => filesBase(url)).toThrow(expect.objectContaining({ code: "contract" }));
    const make = () => createTarvoFilesRemote(profile, { ...DEFAULT_TARVO_FILES_CONFIG, baseUrl: url }, { getTarvoSession: () => profile });
    if (ok) expect(make).not.toThrow();
    else expect(make).toThrow(TarvoFilesError);
  });
});
