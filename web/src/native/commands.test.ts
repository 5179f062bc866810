import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { COMMAND_NAMES, commands } from "./commands";

const nativeSources = resolve(import.meta.dirname, "../../../src");

/** Every command name the native side's own sources (not its tests) spell. */
function nativeCommandNames(dir: string): Set<string> {
  const names = new Set<string>();
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, e.name);
    if (e.isDirectory()) for (const n of nativeCommandNames(p)) names.add(n);
    else if (/\.(cpp|h)$/.test(e.name) && !/_test\.cpp$/.test(e.name)) {
      for (const m of readFileSync(p, "utf8").matchAll(/"(editor_[a-z_]+)"/g)) names.add(m[1]);
    }
  }
  return names;
}

afterEach(() => {
  delete window.__TARVO__;
});

describe("the page's table of native commands", () => {
  it("names exactly the commands of the native table", () => {
    const native = nativeCommandNames(nativeSources);
    expect(native.size).toBeGreaterThanOrEqual(25);
    expect(new Set(Object.values(COMMAND_NAMES))).toEqual(native);
  });

  it("each function calls its own command", async () => {
    const sent: { cmd: string; args: unknown }[] = [];
    window.__TARVO__ = {
      invoke: async (cmd, args) => (sent.push({ cmd, args }), null),
      listen: () => () => {},
    };
    const call = commands as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>;
    for (const [fn, name] of Object.entries(COMMAND_NAMES)) {
      sent.length = 0;
      await call[fn]("x", "y");
      expect(sent.map((s) => s.cmd), fn).toEqual([name]);
    }
  });
});
