// A pass over 10,000 unchanged notes against the two listings it cannot do without (the
// disk adapter's snapshot, hashes remembered, and the cloud listing), alternated over
// several rounds in one run; and the memory of a state of 10,000 records.
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, it } from "vitest";
import { createMirrorDisk } from "../../src/mirror/disk";
import { MirrorEngine } from "../../src/mirror/engine";
import { emptyMirrorState, parseMirrorState, serializeMirrorState, stateKey } from "../../src/mirror/state";
import { CTX, FakeRemote, MemoryStorage, nodeDiskIo } from "../../src/mirror/testing";

const NOTES = 10_000;
const ROUNDS = Number(process.env.MIRROR_BENCH_ROUNDS ?? 7);

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const spread = (xs: number[]) => `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)}`;

it("a pass over unchanged notes, against the listings alone", async () => {
  const root = mkdtempSync(join(tmpdir(), "tarvo-mirror-bench-"));
  try {
    for (let d = 0; d < 100; d++) {
      mkdirSync(join(root, `carpeta ${d}`));
      for (let i = 0; i < NOTES / 100; i++) writeFileSync(join(root, `carpeta ${d}`, `nota ${i}.md`), `# Nota ${d}-${i}\n\n${"texto ".repeat(40)}\n`);
    }
    // Unchanged notes are not ones written a moment ago: the snapshot re-hashes a file changed
    // within the last two seconds (a same-size rewrite in one file-time tick looks unchanged).
    await new Promise((resolve) => setTimeout(resolve, 2500));
    const plainDisk = createMirrorDisk(root, { io: nodeDiskIo() });
    // The pass's own snapshot and listing are timed, so what the engine adds shows apart.
    let inListings = 0;
    const timed = async <T,>(run: () => Promise<T>): Promise<T> => {
      const t = performance.now();
      try {
        return await run();
      } finally {
        inListings += performance.now() - t;
      }
    };
    const disk = { ...plainDisk, snapshot: () => timed(() => plainDisk.snapshot()) };
    const remote = new (class extends FakeRemote {
      override list(signal: AbortSignal) {
        return timed(() => super.list(signal));
      }
    })(true);
    const storage = new MemoryStorage();
    const ctx = { ...CTX, root };
    const engine = new MirrorEngine({
      disk,
      remote,
      persistence: storage,
      onNotice: (m) => console.log("aviso:", m),
      provisional: { isProvisional: () => false, revision: () => 0 },
    });
    // The folder starts in step: each entry in the cloud and recorded as agreed.
    const state = emptyMirrorState();
    for (const e of await disk.snapshot()) {
      const r = e.kind === "folder" ? remote.putFolder(e.path) : remote.put(e.path, readFileSync(join(root, e.path), "utf8"));
      state.records[e.path] = { local: e, remote: { id: r.id, path: e.path, kind: r.kind, mtime: r.mtime, version: r.version } };
    }
    storage.save(stateKey(ctx), serializeMirrorState(state));
    engine.setContext(ctx, true);
    await engine.idle();
    expect(remote.paths().length).toBe(NOTES + 100);

    const pass: number[] = [];
    const listings: number[] = [];
    const engineOwn: number[] = [];
    const signal = new AbortController().signal;
    for (let r = 0; r < ROUNDS; r++) {
      let t = performance.now();
      await disk.snapshot();
      await remote.list(signal);
      listings.push(performance.now() - t);
      remote.log.length = 0;
      t = performance.now();
      inListings = 0;
      await engine.sync();
      pass.push(performance.now() - t);
      engineOwn.push(pass[r] - inListings);
      expect(remote.log).toEqual(["list"]);
    }
    const ratio = pass.map((p, i) => p / listings[i]);
    console.log(
      `mirror pass over ${NOTES} unchanged notes: median ${median(pass).toFixed(0)} ms (${spread(pass)}); ` +
        `listings alone ${median(listings).toFixed(0)} ms (${spread(listings)}); ` +
        `ratio median ${median(ratio).toFixed(2)} (${Math.min(...ratio).toFixed(2)}–${Math.max(...ratio).toFixed(2)}) over ${ROUNDS} rounds; ` +
        `the pass's own work beside its snapshot and listing ${median(engineOwn).toFixed(0)} ms (${spread(engineOwn)})`,
    );

    const text = storage.data.get(stateKey(ctx)) as string;
    const held: number[] = [];
    for (let r = 0; r < 5; r++) {
      (globalThis as { gc?: () => void }).gc?.();
      const before = process.memoryUsage().heapUsed;
      const copy = parseMirrorState(text);
      (globalThis as { gc?: () => void }).gc?.();
      held.push((process.memoryUsage().heapUsed - before) / 1e6);
      expect(Object.keys(copy.records).length).toBe(NOTES + 100);
    }
    console.log(
      `state of ${NOTES + 100} records: stored text ${(text.length / 1e6).toFixed(2)} MB (UTF-16 ${((2 * text.length) / 1e6).toFixed(2)} MB); ` +
        `parsed in memory median ${median(held).toFixed(2)} MB (${Math.min(...held).toFixed(2)}–${Math.max(...held).toFixed(2)})`,
    );
    engine.dispose();
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
