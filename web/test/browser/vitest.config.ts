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
    // The note editor comes in its own chunk after the page's first frame; with four
    // browsers at work that can take longer than a poll's default second.
    expect: { poll: { timeout: 5_000 } },
  },
});
