// @vitest-environment node
// Cloud mirror adapters, measured against baselines taken in the same run, alternating the two
// sides over the rounds (the machine is shared): medians and spread are printed.
//   npm run bench:mirror [-- rounds via MIRROR_BENCH_ROUNDS]
// 1. A second snapshot of 10,000 unchanged notes (hashes remembered) against a plain link-status
//    walk of the same folder through the same file operations (target ≤ 1.5×).
// 2. Uploading 100 notes of 10 KB to the local files service (target ≤ 2 s), beside the same
//    number of bare requests to the service.
import { promises as fsp } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createClient } from "@supabase/supabase-js";
import { afterAll, beforeAll, it } from "vitest";
import { startPlatform, type Platform } from "../../../platform/testing/instance.mjs";
import { createTarvoFilesRemote, DEFAULT_TARVO_FILES_CONFIG, type FilesDbClient } from "../../src/mirror/cloudFiles";
import { createMirrorDisk, type DiskIo } from "../../src/mirror/disk";

const ROUNDS = Number(process.env.MIRROR_BENCH_ROUNDS ?? 5);
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const spread = (xs: number[]) => `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)} ms`;

const io: DiskIo = {
  async lstat(path) {
    const s = await fsp.lstat(path);
    return { isFile: s.isFile(), isDirectory: s.isDirectory(), isSymlink: s.isSymbolicLink(), size: s.size, mtime: Math.floor(s.mtimeMs), dev: s.dev, ino: s.ino, birthtime: s.birthtimeMs || null, ctime: s.ctimeMs };
  },
  async readDir(path) {
    return (await fsp.readdir(path, { withFileTypes: true })).map((d) => ({ name: d.name, isDirectory: d.isDirectory(), isFile: d.isFile(), isSymlink: d.isSymbolicLink() }));
  },
  readFile: async (path) => new Uint8Array(await fsp.readFile(path)),
  writeFile: async (path, data) => fsp.writeFile(path, data),
  mkdir: async (path) => fsp.mkdir(path),
};

async function plainWalk(dir: string): Promise<number> {
  let n = 0;
  for (const e of await io.readDir(dir)) {
    const s = await io.lstat(join(dir, e.name!));
    n++;
    if (s.isDirectory) n += await plainWalk(join(dir, e.name!));
  }
  return n;
}

let folder: string;
let platform: Platform;
beforeAll(async () => {
  folder = await fsp.mkdtemp(join(tmpdir(), "espejo-banco-"));
  for (let d = 0; d < 100; d++) {
    await fsp.mkdir(join(folder, `c${d}`));
    for (let i = 0; i < 100; i++) await fsp.writeFile(join(folder, `c${d}`, `Nota ${i}.md`), `# Nota ${d}/${i}\n` + "texto ".repeat(200));
  }
  platform = await startPlatform({ accessTtlSeconds: 3600 });
});
afterAll(async () => {
  await fsp.rm(folder, { recursive: true, force: true });
  await platform?.stop();
});

async function timed(f: () => Promise<unknown>): Promise<number> {
  const t = performance.now();
  await f();
  return performance.now() - t;
}

it("second snapshot of 10,000 unchanged notes against a plain link-status walk", async () => {
  const disk = createMirrorDisk(folder, { io });
  await disk.snapshot();
  const snap: number[] = [];
  const walk: number[] = [];
  for (let r = 0; r < ROUNDS; r++) {
    if (r % 2 === 0) {
      snap.push(await timed(() => disk.snapshot()));
      walk.push(await timed(() => plainWalk(folder)));
    } else {
      walk.push(await timed(() => plainWalk(folder)));
      snap.push(await timed(() => disk.snapshot()));
    }
  }
  const ratios = snap.map((s, i) => s / walk[i]);
  console.log(
    `snapshot median ${median(snap).toFixed(0)} ms (${spread(snap)}), walk median ${median(walk).toFixed(0)} ms (${spread(walk)}), ` +
      `ratio median ${median(ratios).toFixed(2)} (${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)}), target ≤ 1.5`,
  );
});

it("uploading 100 notes of 10 KB to the local files service", async () => {
  const user = await platform.admin.seedUser({ name: "Banco" });
  const client = createClient(platform.url, platform.anonKey, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: class {} as never },
  });
  await client.auth.signInWithPassword({ email: user.email, password: user.password });
  const profile = { teacherId: user.userId!, institutionId: user.institutionId!, institutionName: "", name: "", email: "", role: "", photo: null, authId: user.authId };
  const make = () =>
    createTarvoFilesRemote(profile, { ...DEFAULT_TARVO_FILES_CONFIG, baseUrl: platform.url }, {
      getTarvoSession: () => profile,
      getDatabaseClient: async () => client as unknown as FilesDbClient,
    });
  const signal = new AbortController().signal;
  const note = (r: number, i: number) => new TextEncoder().encode(`${r}-${i} `.padEnd(10_240, "x"));
  const uploads: number[] = [];
  const bare: number[] = [];
  const { data } = await client.auth.getSession();
  const headers = { authorization: `Bearer ${data.session!.access_token}`, "x-tarvo-institution-id": user.institutionId! };
  const oneRound = async (r: number) => {
    const remote = make();
    await remote.mkdir(`r${r}`, signal);
    uploads.push(await timed(async () => {
      for (let i = 0; i < 100; i++) await remote.upload(`r${r}/N${i}.md`, note(r, i), 0, signal);
    }));
  };
  const bareRound = async () =>
    bare.push(await timed(async () => {
      for (let i = 0; i < 100; i++) await (await fetch(`${platform.url}/workspace/archivos/carpetas/raiz-de-notas`, { headers })).text();
    }));
  for (let r = 0; r < ROUNDS; r++) {
    if (r % 2 === 0) {
      await oneRound(r);
      await bareRound();
    } else {
      await bareRound();
      await oneRound(r);
    }
  }
  console.log(
    `100 uploads of 10 KB: median ${median(uploads).toFixed(0)} ms (${spread(uploads)}), target ≤ 2000 ms; ` +
      `100 bare requests: median ${median(bare).toFixed(0)} ms (${spread(bare)}); load ${(await import("node:os")).loadavg().map((x) => x.toFixed(1)).join(" ")}`,
  );
});
