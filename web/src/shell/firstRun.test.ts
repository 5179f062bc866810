import { describe, expect, it } from "vitest";
import {
  chooseAnotherFolder,
  createSuggestedFolder,
  HOME_RULE_MESSAGE,
  isInsideHome,
  readFirstRunChoice,
  type FolderChoiceDeps,
} from "./firstRun";

describe("first-run choice", () => {
  it.each([
    ["elegida", "elegida"],
    ["despues", "despues"],
    ["x", null],
    [null, null],
  ])("stored %j reads %j", (v, want) => {
    expect(readFirstRunChoice({ getItem: () => v })).toBe(want);
  });

  it("unreadable storage counts as later", () => {
    expect(
      readFirstRunChoice({
        getItem: () => {
          throw new Error("no");
        },
      }),
    ).toBe("despues");
  });
});

describe("inside-home test", () => {
  it.each<[string, string | null, boolean]>([
    ["/home/ana/notas", "/home/ana", true],
    ["/home/ana", "/home/ana", true],
    ["/home/ana2", "/home/ana", false],
    ["/home/ana/notas", "/home/ana/", true],
    ["/media/usb/notas", "/home/ana", false],
    ["c:\\users\\ana\\x", "C:\\Users\\Ana", true],
    ["C:\\Users\\Anabel", "C:\\Users\\Ana", false],
    ["\\\\srv\\home\\ana\\x", "\\\\SRV\\home\\Ana", true],
    ["/Home/Ana/x", "/home/ana", false],
    ["/en/cualquier/lado", null, true],
  ])("%s inside %s: %s", (p, home, want) => {
    expect(isInsideHome(p, home)).toBe(want);
  });
});

function deps(o: Partial<FolderChoiceDeps> = {}) {
  const calls: string[] = [];
  const d: FolderChoiceDeps = {
    desktop: true,
    home: async () => "/home/ana",
    suggestedFolder: async () => ({ desktop: "/home/ana/Escritorio", folder: "/home/ana/Escritorio/Tarvo-Kelmot" }),
    ensureFolder: async (p) => {
      calls.push("ensure:" + p);
      return p;
    },
    chooseFolderDialog: async (opts) => {
      calls.push("dialog:" + opts.title + "|" + (opts.defaultPath ?? ""));
      return "/home/ana/Documentos/Notas";
    },
    log: (m) => calls.push("log:" + String(m)),
    ...o,
  };
  return { d, calls };
}

describe("folder choices", () => {
  it("makes or reuses the suggested folder without asking", async () => {
    const { d, calls } = deps();
    expect(await createSuggestedFolder(d)).toBe("/home/ana/Escritorio/Tarvo-Kelmot");
    expect(calls).toEqual(["ensure:/home/ana/Escritorio/Tarvo-Kelmot"]);
  });

  it("falls back to the dialog on the Desktop when making it fails", async () => {
    const { d, calls } = deps({
      ensureFolder: async () => {
        throw "Permission denied (os error 13)";
      },
    });
    expect(await createSuggestedFolder(d)).toBe("/home/ana/Documentos/Notas");
    expect(calls).toEqual([
      "log:No pude crear la carpeta sugerida:",
      "dialog:Creá o elegí la carpeta «Tarvo-Kelmot» en el Escritorio|/home/ana/Escritorio",
    ]);
  });

  it("a folder outside home raises the home rule", async () => {
    const { d } = deps({ chooseFolderDialog: async () => "/media/usb/Notas" });
    await expect(chooseAnotherFolder(d)).rejects.toThrow(HOME_RULE_MESSAGE);
  });

  it("a cancelled dialog answers nothing, and outside the desktop app nothing is asked", async () => {
    const { d } = deps({ chooseFolderDialog: async () => null });
    expect(await chooseAnotherFolder(d)).toBeNull();
    const b = deps({ desktop: false });
    expect(await createSuggestedFolder(b.d)).toBeNull();
    expect(b.calls).toEqual([]);
  });
});
