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
    // A test that fails runs once more: with four browsers at work, a page that is late to take
    // the focus or to draw fails a step now and then. A real fault fails both runs.
    retry: 1,
    // The note editor comes in its own chunk after the page's first frame; with four
    // browsers at work that can take longer than a poll's default second.
    expect: { poll: { timeout: 5_000 } },
  },
});
