// A browser harness beside a real local platform service (a private PostgreSQL per test file),
// with the page's policy letting it reach that service over HTTP and its realtime socket.
import { afterAll, beforeAll } from "vitest";
import { startPlatform, type Platform } from "../../../platform/testing/instance.mjs";
import { startHarness } from "./harness";

export interface PlatformHarness {
  platform: Platform;
  h: Awaited<ReturnType<typeof startHarness>>;
}

/** Starts the service and the harness before the file's tests and stops both after them. */
export function usePlatformHarness(): PlatformHarness {
  const ctx = {} as PlatformHarness;
  beforeAll(async () => {
    ctx.platform = await startPlatform();
    const origin = new URL(ctx.platform.url).origin;
    ctx.h = await startHarness({ connect: [origin, origin.replace(/^http/, "ws")] });
  }, 120_000);
  afterAll(async () => {
    await ctx.h?.close();
    await ctx.platform?.stop();
  });
  return ctx;
}
