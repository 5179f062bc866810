import { afterEach, describe, expect, it } from "vitest";
import { UPDATER_EVENT, updater, type DownloadEvent } from "./updater";

type Handler = (e: unknown) => void;
let calls: { cmd: string; args: Record<string, unknown> }[];
let handlers: Map<string, Handler>;

function bridge(answer: (cmd: string) => unknown) {
  calls = [];
  handlers = new Map();
  window.__TARVO__ = {
    label: "main",
    invoke: async (cmd, args = {}) => {
      calls.push({ cmd, args });
      // A download reports its progress while the command runs.
      if (cmd.endsWith("|download") || cmd.endsWith("|download_and_install")) {
        handlers.get(UPDATER_EVENT)?.({ payload: { event: "Started", data: { contentLength: 10 } } });
        handlers.get(UPDATER_EVENT)?.({ payload: { event: "Finished" } });
      }
      return answer(cmd);
    },
    listen: (event: string, h: Handler) => {
      handlers.set(event, h);
      return () => handlers.delete(event);
    },
  };
}

afterEach(() => {
  delete window.__TARVO__;
});

const offer = { version: "1.7.0", currentVersion: "1.6.18", date: "2026-12-01", body: "Mejoras" };

describe("the update object", () => {
  it("answers null when the running version is current", async () => {
    bridge(() => null);
    expect(await updater.check({ timeout: 5000 })).toBeNull();
    expect(calls).toEqual([{ cmd: "plugin:updater|check", args: { timeout: 5000 } }]);
  });

  it("downloads and installs the offered version, with progress only while downloading", async () => {
    bridge((cmd) => (cmd === "plugin:updater|check" ? offer : null));
    const u = (await updater.check({ timeout: 5000 }))!;
    expect([u.version, u.currentVersion, u.body]).toEqual(["1.7.0", "1.6.18", "Mejoras"]);
    const heard: DownloadEvent[] = [];
    await u.download((e) => heard.push(e));
    expect(heard.map((e) => e.event)).toEqual(["Started", "Finished"]);
    expect(handlers.size).toBe(0);
    await u.install();
    expect(calls.slice(1)).toEqual([
      { cmd: "plugin:updater|download", args: { version: "1.7.0" } },
      { cmd: "plugin:updater|install", args: { version: "1.7.0" } },
    ]);
  });

  it("a refused download rejects and stops listening", async () => {
    bridge((cmd) => {
      if (cmd === "plugin:updater|check") return offer;
      throw "the signature does not match";
    });
    const u = (await updater.check({ timeout: 5000 }))!;
    await expect(u.downloadAndInstall()).rejects.toBeTruthy();
    expect(handlers.size).toBe(0);
  });
});
