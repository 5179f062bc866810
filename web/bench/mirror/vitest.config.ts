import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Benchmarks of the cloud mirror's adapters; kept out of the normal test run.
export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  test: {
    include: ["bench/mirror/**/*.bench.test.ts"],
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
});
