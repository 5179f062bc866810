// @vitest-environment node
// Cloud mirror files adapter, measured against a baseline taken in the same run, alternating the
// two sides over the rounds (the machine is shared): medians and spread are printed.
//   npm run bench:mirror [-- rounds via MIRROR_BENCH_ROUNDS]
// Uploading 100 notes of 10 KB to the local files service (target ≤ 2 s), one after another
// and with at most BOUND on their way at once, beside the same number of bare requests to the
// service. (The disk adapter's snapshot is measured inside the real program, through its native
// file operations: bench/espejo/instantanea.py, which `npm run bench:mirror` runs next.)
import { createClient } from "@supabase/supabase-js";
import { afterAll, beforeAll, it } from "vitest";
import { startPlatform, type Platform } from "../../../platform/testing/instance.mjs";
import { createTarvoFilesRemote, DEFAULT_TARVO_FILES_CONFIG, type FilesDbClient } from "../../src/mirror/cloudFiles";

const ROUNDS = Number(process.env.MIRROR_BENCH_ROUNDS ?? 5);
/** Uploads on their way at once in the bounded run. */
const BOUND = 8;
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const spread = (xs: number[]) => `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)} ms`;

let platform: Platform;
beforeAll(async () => {
  platform = await startPlatform({ accessTtlSeconds: 3600 });
});
afterAll(async () => {
  await platform?.stop();
});

async function timed(f: () => Promise<unknown>): Promise<number> {
  const t = performance.now();
  await f();
  return performance.now() - t;
}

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
  const parallel: number[] = [];
  const oneRound = async (r: number) => {
    const remote = make();
    await remote.mkdir(`r${r}`, signal);
    uploads.push(await timed(async () => {
      for (let i = 0; i < 100; i++) await remote.upload(`r${r}/N${i}.md`, note(r, i), 0, signal);
    }));
    // The same through one adapter with at most BOUND uploads on their way at once.
    await remote.mkdir(`p${r}`, signal);
    parallel.push(await timed(async () => {
      let next = 0;
      const worker = async () => {
        while (next < 100) {
          const i = next++;
          await remote.upload(`p${r}/N${i}.md`, note(r, i), 0, signal);
        }
      };
      await Promise.all(Array.from({ length: BOUND }, worker));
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
    `100 uploads of 10 KB one after another: median ${median(uploads).toFixed(0)} ms (${spread(uploads)}); ` +
      `${BOUND} at a time: median ${median(parallel).toFixed(0)} ms (${spread(parallel)}), target ≤ 2000 ms; ` +
      `100 bare requests: median ${median(bare).toFixed(0)} ms (${spread(bare)}); load ${(await import("node:os")).loadavg().map((x) => x.toFixed(1)).join(" ")}`,
  );
});
