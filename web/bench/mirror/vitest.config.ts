import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The mirror's benchmarks; kept out of the normal test run.
export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  test: {
    include: ["bench/mirror/**/*.bench.test.ts"],
    testTimeout: 600_000,
    // The adapters' benchmark starts a local platform first.
    hookTimeout: 120_000,
  },
});
