// The core rows of the reconciliation table again, with the real disk adapter on a
// temporary folder and the in-memory cloud.
import { afterEach, describe, it } from "vitest";
import { CORE_ROWS, fakeCloud, mirrorWorld, removeTempRoots } from "./coreRows.testing";

afterEach(removeTempRoots);

describe("reconciliation on a real folder", () => {
  it.each(CORE_ROWS)("%s", async (_n, run) => {
    await run(await mirrorWorld(fakeCloud()));
  });
});
