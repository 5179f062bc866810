// The fake bridge of the unit tests has the shape of the app's own, which the native side
// defines in framework/puente.cpp.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, expect, it } from "vitest";
import { installFakeBridge, type InstalledFake } from "../fake-native/installFakeBridge";

let h: InstalledFake | undefined;
afterEach(() => h?.uninstall());

it("the fake bridge has the app's keys, frozen, and the window's label", () => {
  const script = readFileSync(resolve(import.meta.dirname, "../../../framework/puente.cpp"), "utf8");
  const api = /const api = \{([^}]*)\}/.exec(script);
  expect(api).not.toBeNull();
  const appKeys = api![1].split(",").map((k) => k.split(":")[0].trim()).sort();
  expect(appKeys).toContain("label");

  h = installFakeBridge({ label: "carpeta-2", carpeta: "/tmp" });
  expect(Object.keys(window.__TARVO__!).sort()).toEqual(appKeys);
  expect(Object.isFrozen(window.__TARVO__)).toBe(true);
  expect(window.__TARVO__!.label).toBe("carpeta-2");
});
