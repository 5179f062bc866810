import { defineConfig } from "vitest/config";

// Browser tests: Node drives Chromium; the page under test is the build that
// run.mjs made (TARVO_TEST_DIST).
export default defineConfig({
  test: {
    environment: "node",
    include: ["test/browser/**/*.test.ts"],
    testTimeout: 30_000,
    hookTimeout: 30_000,
    maxWorkers: 4,
  },
});
