import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Benchmarks of the format modules; kept out of the normal test run.
export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  test: {
    include: ["bench/format/**/*.bench.test.ts"],
    testTimeout: 120_000,
  },
});
