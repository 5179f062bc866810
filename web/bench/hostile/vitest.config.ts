import { defineConfig } from "vitest/config";

// The hostile files bench runs once, alone, in Node (it drives Chromium itself).
export default defineConfig({
  test: { environment: "node", include: ["bench/hostile/hostile.run.ts"], testTimeout: 3_600_000, maxWorkers: 1, reporters: ["default"] },
});
