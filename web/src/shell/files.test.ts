import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type InstalledFake } from "../../test/fake-native/installFakeBridge";
import { basicFiles } from "./files";

let f: InstalledFake | null = null;
afterEach(() => {
  f?.uninstall();
  f = null;
});

describe("the shell's file operations over the fake native side", () => {
  it("writes a backup into respaldos and never over another window's copy", async () => {
    f = installFakeBridge();
    const path = await basicFiles.writeBackup("antes-de-1.0.5-x.json", "{}");
    expect(path).toBe(nodepath.join(f.fake.appData, "respaldos", "antes-de-1.0.5-x.json"));
    expect(nodefs.readFileSync(path!, "utf8")).toBe("{}");
    await expect(basicFiles.writeBackup("antes-de-1.0.5-x.json", "otro")).rejects.toMatch(/\(os error 17\)$/);
    expect(nodefs.readFileSync(path!, "utf8")).toBe("{}");
  });

  it("a folder window's backup is refused, so it is retried at the next start", async () => {
    f = installFakeBridge({ label: "carpeta-1", carpeta: "/tmp/no-importa" });
    await expect(basicFiles.writeBackup("a.json", "{}")).rejects.toMatch(/forbidden path/);
  });

  it("suggests Tarvo-Kelmot on the Desktop and makes it with its parents", async () => {
    f = installFakeBridge();
    const s = await basicFiles.suggestedFolder();
    expect(s).toEqual({ desktop: f.fake.desktop, folder: nodepath.join(f.fake.desktop, "Tarvo-Kelmot") });
    nodefs.rmSync(f.fake.desktop, { recursive: true });
    expect(await basicFiles.suggestedFolder()).toBeNull();
    const deep = nodepath.join(f.fake.home, "a", "b");
    expect(await basicFiles.ensureFolder(deep)).toBe(deep);
    expect(nodefs.statSync(deep).isDirectory()).toBe(true);
  });

  it("gives empty values outside the desktop app", async () => {
    expect(await basicFiles.writeBackup("a.json", "{}")).toBeNull();
    expect(await basicFiles.suggestedFolder()).toBeNull();
    expect(await basicFiles.homeFolder()).toBeNull();
    expect(await basicFiles.chooseNoteDialog()).toBeNull();
  });
});
