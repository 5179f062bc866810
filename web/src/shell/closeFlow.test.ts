import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createCloseFlow, DESTROY_FAILED_ALERT, PERSIST_FAILED_ALERT, type CloseFlowDeps } from "./closeFlow";

let log: string[];
function deps(o: Partial<CloseFlowDeps> = {}): CloseFlowDeps {
  return {
    persist: () => {
      log.push("persist");
      return true;
    },
    saveOnClose: async () => {
      log.push("save");
    },
    destroy: async () => {
      log.push("destroy");
    },
    unsavedLeft: () => false,
    alert: (m) => log.push("alert:" + m),
    log: (m) => log.push("log:" + String(m)),
    ...o,
  };
}

beforeEach(() => {
  log = [];
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe("close flow", () => {
  it("stores, saves and destroys in that order", async () => {
    await createCloseFlow(deps())();
    expect(log).toEqual(["persist", "save", "destroy"]);
  });

  const refusals: [string, CloseFlowDeps["persist"]][] = [
    ["answers false", () => false],
    [
      "throws",
      () => {
        throw new Error("QuotaExceededError");
      },
    ],
    ["rejects", () => Promise.reject(new Error("lleno"))],
  ];

  it.each(refusals)("when storing %s and the save leaves nothing unsaved: the window closes", async (_n, persist) => {
    await createCloseFlow(deps({ persist }))();
    expect(log).toEqual(["save", "destroy"]);
  });

  it.each(refusals)("when storing %s and some text is still unsaved after the save: the alert and the window stays", async (_n, persist) => {
    let unsaved = true;
    const flow = createCloseFlow(deps({ persist, unsavedLeft: () => unsaved }));
    await flow();
    expect(log).toEqual(["save", "alert:" + PERSIST_FAILED_ALERT]);
    // Once the save got through, the next request closes.
    unsaved = false;
    log = [];
    await flow();
    expect(log).toEqual(["save", "destroy"]);
  });

  it("destroys after 2,500 ms when the save hangs", async () => {
    const flow = createCloseFlow(deps({ saveOnClose: () => new Promise(() => {}) }));
    void flow();
    await vi.advanceTimersByTimeAsync(2_499);
    expect(log).toEqual(["persist"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(log).toEqual(["persist", "destroy"]);
  });

  it("only logs a failed save and still closes", async () => {
    await createCloseFlow(deps({ saveOnClose: () => Promise.reject(new Error("disco")) }))();
    expect(log).toEqual(["persist", "log:Error al guardar al cerrar:", "destroy"]);
  });

  it("a failed destroy alerts, and the next request is handled again", async () => {
    let fail = true;
    const flow = createCloseFlow(
      deps({
        destroy: async () => {
          log.push("destroy");
          if (fail) throw new Error("gtk");
        },
      }),
    );
    await flow();
    expect(log).toEqual(["persist", "save", "destroy", "log:Error al cerrar:", "alert:" + DESTROY_FAILED_ALERT]);
    fail = false;
    log = [];
    await flow();
    expect(log).toEqual(["persist", "save", "destroy"]);
  });

  it("a request while one is handled is only held back", async () => {
    const flow = createCloseFlow(deps({ saveOnClose: () => new Promise(() => {}) }));
    void flow();
    void flow();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(log).toEqual(["persist", "destroy"]);
  });
});
