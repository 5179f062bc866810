// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import type { DownloadEvent } from "../native";
import { fallbackDownloadUrl } from "./fallback";
import { createGate, percentage, TEXTS, type CheckResult, type GateDeps, type GateUpdate } from "./gate";

function update(version = "1.7.0", events: DownloadEvent[] = [], fail = false): GateUpdate & { calls: number } {
  const u = {
    version,
    calls: 0,
    async downloadAndInstall(onEvent: (e: DownloadEvent) => void) {
      u.calls++;
      for (const e of events) onEvent(e);
      if (fail) throw "firma inválida";
    },
  };
  return u;
}

function deps(o: Partial<GateDeps> & { answers?: CheckResult[] } = {}) {
  const answers = o.answers ?? [{ kind: "current" }];
  const log: string[] = [];
  let clock = 0;
  const d: GateDeps & { log: string[]; tick(ms: number): void } = {
    log,
    tick: (ms) => (clock += ms),
    check: async () => {
      log.push("check");
      return answers.length > 1 ? answers.shift()! : answers[0];
    },
    hasOtherWindows: async () => false,
    closeOtherWindows: async () => {
      log.push("close-others");
      return true;
    },
    persist: () => {
      log.push("persist");
      return true;
    },
    relaunch: async () => {
      log.push("relaunch");
    },
    now: () => clock,
    rememberFocus: () => log.push("remember-focus"),
    ...o,
  };
  return d;
}

describe("the gate at start", () => {
  it.each<[string, CheckResult]>([
    ["no update", { kind: "current" }],
    ["no network or a bad answer", { kind: "unavailable" }],
  ])("%s: the notes show with no message", async (_, answer) => {
    const g = createGate(deps({ answers: [answer] }));
    expect(g.view()).toMatchObject({ state: "checking", shown: false });
    await g.check(true);
    expect(g.view()).toMatchObject({ state: "idle", shown: true, firstOffer: false, failure: "" });
  });

  it("a check that throws counts as unavailable", async () => {
    const g = createGate(deps({ check: () => Promise.reject(new Error("x")) }));
    await g.check(true);
    expect(g.view()).toMatchObject({ state: "idle", shown: true });
  });

  it("an update with only the main window installs at once, without persisting the unshown notes", async () => {
    const u = update("1.7.0", [
      { event: "Started", data: { contentLength: 200 } },
      { event: "Progress", data: { chunkLength: 50 } },
      { event: "Progress", data: { chunkLength: 50 } },
      { event: "Finished" },
    ]);
    const d = deps({ answers: [{ kind: "available", update: u }] });
    const seen: string[] = [];
    const g = createGate(d);
    g.subscribe(() => seen.push(`${g.view().state}:${g.view().received}/${g.view().total}`));
    await g.check(true);
    expect(d.log).toEqual(["check", "close-others", "relaunch"]);
    expect(seen).toContain("downloading:100/200");
    expect(g.view()).toMatchObject({ state: "installing", shown: false, version: "1.7.0" });
  });

  it("an update with a folder window open is offered, with the first-offer button", async () => {
    const u = update();
    const d = deps({ answers: [{ kind: "available", update: u }], hasOtherWindows: async () => true });
    const g = createGate(d);
    await g.check(true);
    expect(g.view()).toMatchObject({ state: "available", shown: false, firstOffer: true, version: "1.7.0" });
    expect(d.log).toEqual(["check", "remember-focus"]);
    expect(u.calls).toBe(0);
    g.later();
    expect(g.view()).toMatchObject({ state: "idle", shown: true, firstOffer: false });
  });
});

describe("installing", () => {
  async function offered(o: Partial<GateDeps> = {}, u: GateUpdate & { calls?: number } = update()) {
    const d = deps({ answers: [{ kind: "current" }, { kind: "available", update: u }], ...o });
    const g = createGate(d);
    await g.check(true);
    await g.check(false);
    expect(g.view().state).toBe("available");
    return { g, d, u };
  }

  it("a shown interface is persisted first; when that fails nothing is installed", async () => {
    const { g, d, u } = await offered({ persist: () => false });
    await g.install();
    expect(g.view()).toMatchObject({ state: "failed", failure: TEXTS.persistFailed });
    expect(u.calls).toBe(0);
    expect(d.log).not.toContain("close-others");
  });

  it("a folder window that cannot save keeps the installation from starting", async () => {
    const { g, u } = await offered({ closeOtherWindows: async () => false });
    await g.install();
    expect(g.view()).toMatchObject({ state: "failed", failure: TEXTS.otherWindow, shown: true });
    expect(u.calls).toBe(0);
  });

  it("a failed download or install ends in the card with the retry, and the retry can succeed", async () => {
    let fail = true;
    const u: GateUpdate = {
      version: "1.7.0",
      downloadAndInstall: async () => {
        if (fail) throw "cortado";
      },
    };
    const { g, d } = await offered({}, u);
    await g.install();
    expect(g.view()).toMatchObject({ state: "failed", failure: TEXTS.installFailed, shown: true });
    expect(d.log).not.toContain("relaunch");
    fail = false;
    await g.install();
    expect(d.log.at(-1)).toBe("relaunch");
    expect(g.view().failure).toBe("");
  });

  it("a package without a size keeps the percentage unknown", async () => {
    const seen: (number | null)[] = [];
    const u = update("1.7.0", [{ event: "Started", data: {} }, { event: "Progress", data: { chunkLength: 10 } }]);
    const { g } = await offered({}, u);
    g.subscribe(() => seen.push(percentage(g.view().received, g.view().total)));
    await g.install();
    expect(seen.every((p) => p === null)).toBe(true);
  });
});

describe("later checks", () => {
  it("run only when idle, one at a time, never while installing, and focus waits 5 minutes", async () => {
    let release: (r: CheckResult) => void = () => {};
    const d = deps();
    const g = createGate(d);
    await g.check(true);
    d.check = () => {
      d.log.push("check");
      return new Promise((r) => (release = r));
    };
    d.log.length = 0;
    g.focused(); // the start check just ended: too soon
    expect(d.log).toEqual([]);
    d.tick(300_000);
    g.focused();
    g.focused(); // one at a time
    void g.check(false);
    expect(d.log).toEqual(["check"]);
    release({ kind: "available", update: update("1.8.0") });
    await vi.waitFor(() => expect(g.view().state).toBe("available"));
    expect(g.view()).toMatchObject({ version: "1.8.0", firstOffer: false });
    // "Más tarde", and a later check finds nothing new: the card stays closed.
    g.later();
    release = () => {};
    d.check = async () => ({ kind: "current" });
    await g.check(false);
    expect(g.view().state).toBe("idle");
  });

  it("a later check that fails changes nothing", async () => {
    const d = deps({ answers: [{ kind: "current" }, { kind: "unavailable" }] });
    const g = createGate(d);
    await g.check(true);
    await g.check(false);
    expect(g.view()).toMatchObject({ state: "idle", shown: true, failure: "" });
  });
});

describe("progress and fallback", () => {
  it.each([
    [0, 0, null],
    [50, 0, null],
    [0, 200, 0],
    [1, 200, 1],
    [100, 200, 50],
    [333, 1000, 33],
    [205, 200, 100],
  ])("%i of %i bytes: %s", (received, total, pct) => {
    expect(percentage(received, total)).toBe(pct);
  });

  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "/downloads/windows/Tarvo_Kelmot_latest_x64-setup.exe"],
    ["something WIN32", "/downloads/windows/Tarvo_Kelmot_latest_x64-setup.exe"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "/downloads/mac/Tarvo_Kelmot_latest_universal.dmg"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "/downloads/linux/Tarvo_Kelmot_latest_linux-x86_64.tar.gz"],
  ])("%s", (ua, path) => {
    expect(fallbackDownloadUrl(ua, "https://sitio")).toBe(`https://sitio${path}`);
  });
});

