import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['test/**/*.test.ts'],
    testTimeout: 30_000,
    hookTimeout: 90_000,
    // Each file starts its own platform; a few at a time keep a shared machine usable.
    maxWorkers: 3,
  },
});
