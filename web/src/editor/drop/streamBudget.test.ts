// @vitest-environment node
import { afterEach, describe, expect, it } from "vitest";
import { makeDocxBomb } from "../../../test/fixtures/hostile.mjs";
import { endBudget, grow, installStreamBudget, overBudget, startBudget, STREAM_LIMIT, TOTAL_LIMIT } from "./streamBudget";

const MiB = 1 << 20;
afterEach(endBudget);

describe("what a PDF reading may unpack", () => {
  it("stops a stream past its limit and the reading past the total", () => {
    startBudget();
    expect(() => grow(STREAM_LIMIT, 0)).not.toThrow();
    expect(() => grow(STREAM_LIMIT + 1, STREAM_LIMIT)).toThrow();
    expect(overBudget()).toBe(true);
    startBudget();
    for (let used = 0; used + 16 * MiB <= TOTAL_LIMIT; used += 16 * MiB) grow(16 * MiB, 0);
    expect(overBudget()).toBe(false);
    expect(() => grow(1, 0)).toThrow();
  });

  it("counts nothing outside a reading", () => {
    startBudget();
    endBudget();
    expect(() => grow(10 * STREAM_LIMIT, 0)).not.toThrow();
    expect(overBudget()).toBe(false);
  });

  it("the engine's inflater stops soon after the limit even when handed the whole bomb at once", async () => {
    const scope = { DecompressionStream } as unknown as Parameters<typeof installStreamBudget>[0];
    installStreamBudget(scope);
    const zip = makeDocxBomb(1024);
    const deflated = zip.subarray(30 + "word/document.xml".length, zip.length - 46 - "word/document.xml".length - 22);
    startBudget();
    const stream = new (scope.DecompressionStream as typeof DecompressionStream)("deflate-raw");
    const writer = stream.writable.getWriter();
    void writer.write(deflated as Uint8Array<ArrayBuffer>).catch(() => {});
    const reader = stream.readable.getReader();
    let out = 0;
    await expect(
      (async () => {
        for (;;) {
          const { done, value } = await reader.read();
          if (done) return;
          out += value.length;
        }
      })(),
    ).rejects.toThrow();
    expect(out).toBeLessThanOrEqual(STREAM_LIMIT);
    expect(overBudget()).toBe(true);
  });
});
