// @vitest-environment node
// The mirror against the local platform: the real disk adapter on a temporary folder, the real
// files adapter against the files service and its tables on a private PostgreSQL.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startPlatform, type Platform } from "../../../platform/testing/instance.mjs";
import { CORE_ROWS, mirrorWorld, removeTempRoots } from "./coreRows";
import { serviceAccount, serviceCloud } from "./serviceCloud";

let p: Platform;

beforeAll(async () => {
  p = await startPlatform({ accessTtlSeconds: 600 });
}, 120_000);
afterAll(() => p?.stop());
afterEach(async () => {
  removeTempRoots();
  await p.admin.clearFaults();
});

// A shared machine under load: each row makes an account and a dozen requests.
describe("reconciliation against the local files service", { timeout: 60_000 }, () => {
  it.each(CORE_ROWS)("%s", async (_n, run) => {
    const a = await serviceAccount(p);
    await run(await mirrorWorld(serviceCloud(a), { accountId: a.profile.teacherId, institutionId: a.profile.institutionId }));
    // Every request went to the service's own address.
    expect(a.urls.filter((u) => !u.startsWith(p.url + "/"))).toEqual([]);
  });
});
