import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  closeOtherWindows,
  filesOpenElsewhere,
  folderOfWindow,
  hasOtherWindows,
  isFolderWindow,
  reportMainFolder,
  reportOpenFiles,
  resetWindowModeMemory,
  routeFile,
  takeFile,
  windowLabel,
} from "./windowMode";

type Answer = (cmd: string, args: Record<string, unknown>) => unknown;
let calls: { cmd: string; args: Record<string, unknown> }[];

function bridge(answer: Answer, label?: unknown) {
  calls = [];
  window.__TARVO__ = {
    label,
    invoke: async (cmd, args = {}) => {
      calls.push({ cmd, args });
      return answer(cmd, args);
    },
    listen: () => () => {},
  };
}

beforeEach(() => resetWindowModeMemory());
afterEach(() => {
  delete window.__TARVO__;
  delete window.__TARVO_VENTANA__;
  vi.useRealTimers();
});

const reject = () => {
  throw "falla";
};

describe("window mode", () => {
  it.each([
    [{ carpeta: "/home/ana/Otra" }, "/home/ana/Otra"],
    [{ carpeta: "" }, null],
    [{ carpeta: 5 }, null],
    [{}, null],
    [undefined, null],
  ])("folder global %j gives %j", (g, folder) => {
    window.__TARVO_VENTANA__ = g === undefined ? undefined : Object.freeze(g);
    expect(folderOfWindow()).toBe(folder);
    expect(isFolderWindow()).toBe(folder !== null);
  });

  it.each([
    ["carpeta-3", "carpeta-3"],
    ["", "main"],
    [7, "main"],
    [undefined, "main"],
  ])("label %j reads as %j", (l, want) => {
    bridge(() => null, l);
    expect(windowLabel()).toBe(want);
  });
});

describe("window claims", () => {
  it.each<[string, Answer, string]>([
    ["false", () => false, "otra"],
    ["otra", () => "otra", "otra"],
    ["falta", () => "falta", "falta"],
    ["aqui", () => "aqui", "aqui"],
    ["42", () => 42, "aqui"],
    ["a failure", reject, "aqui"],
  ])("routeFile with the answer %s gives %s", async (_n, a, want) => {
    bridge(a);
    expect(await routeFile("/n/a.md")).toBe(want);
    expect(calls).toEqual([{ cmd: "editor_ventana_reclamar", args: { ruta: "/n/a.md" } }]);
  });

  it.each<[string, Answer, boolean]>([
    ["false", () => false, false],
    ['"false"', () => "false", true],
    ["null", () => null, true],
    ["a failure", reject, true],
  ])("takeFile with the answer %s keeps the file: %s", async (_n, a, want) => {
    bridge(a);
    expect(await takeFile("/n/a.md")).toBe(want);
  });

  it("reportOpenFiles sends one set once, in code-unit order, and resends after a failure", async () => {
    let fail = false;
    bridge(() => (fail ? reject() : ["/n/b.md", 3, null, "/n/a.md"]));
    expect(await reportOpenFiles(["/n/b.md", "/n/a.md", "/n/b.md", "/n/Z.md"])).toEqual(["/n/b.md", "/n/a.md"]);
    expect(calls[0].args).toEqual({ rutas: ["/n/Z.md", "/n/a.md", "/n/b.md"] });
    expect(await reportOpenFiles(["/n/a.md", "/n/Z.md", "/n/b.md"])).toEqual([]);
    expect(calls).toHaveLength(1);
    fail = true;
    expect(await reportOpenFiles(["/n/a.md"])).toEqual([]);
    fail = false;
    await reportOpenFiles(["/n/a.md"]);
    expect(calls.map((c) => c.args)).toEqual([
      { rutas: ["/n/Z.md", "/n/a.md", "/n/b.md"] },
      { rutas: ["/n/a.md"] },
      { rutas: ["/n/a.md"] },
    ]);
  });

  it("reportMainFolder skips repeats, sends null after a folder and resends after a failure", async () => {
    let fail = false;
    bridge(() => (fail ? reject() : null));
    await reportMainFolder("/n");
    await reportMainFolder("/n");
    await reportMainFolder(null);
    fail = true;
    await reportMainFolder("/m");
    fail = false;
    await reportMainFolder("/m");
    expect(calls.map((c) => c.args.carpeta)).toEqual(["/n", null, "/m", "/m"]);
    expect(calls[0].cmd).toBe("editor_ventana_principal");
  });

  it.each<[string, Answer, boolean]>([
    ["1", () => 1, true],
    ["0", () => 0, false],
    ['"1"', () => "1", false],
    ["a failure", reject, false],
  ])("hasOtherWindows with %s answers %s", async (_n, a, want) => {
    bridge(a);
    expect(await hasOtherWindows()).toBe(want);
  });

  it("filesOpenElsewhere keeps only strings", async () => {
    bridge(() => ["/a.md", {}, "/b.md"]);
    expect(await filesOpenElsewhere()).toEqual(["/a.md", "/b.md"]);
    bridge(reject);
    expect(await filesOpenElsewhere()).toEqual([]);
  });

  it("closeOtherWindows answers true at the first check when the other window closed within 150 ms", async () => {
    vi.useFakeTimers();
    let others = 1;
    bridge((cmd) => {
      if (cmd === "editor_ventana_cerrar_otras") setTimeout(() => (others = 0), 150);
      return cmd === "editor_ventana_otras" ? others : null;
    });
    let done: boolean | undefined;
    void closeOtherWindows().then((r) => (done = r));
    await vi.advanceTimersByTimeAsync(199);
    expect(done).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });

  it("closeOtherWindows answers false after about 8 s when a window refuses, and false when the command fails", async () => {
    vi.useFakeTimers();
    bridge((cmd) => (cmd === "editor_ventana_otras" ? 1 : null));
    let done: boolean | undefined;
    void closeOtherWindows().then((r) => (done = r));
    await vi.advanceTimersByTimeAsync(7_800);
    expect(done).toBeUndefined();
    await vi.advanceTimersByTimeAsync(400);
    expect(done).toBe(false);
    bridge((cmd) => (cmd === "editor_ventana_otras" ? 1 : reject()));
    expect(await closeOtherWindows()).toBe(false);
  });

  it("outside the desktop app every wrapper answers its fixed value and calls nothing", async () => {
    expect(await routeFile("/a.md")).toBe("aqui");
    expect(await takeFile("/a.md")).toBe(true);
    expect(await reportOpenFiles(["/a.md"])).toEqual([]);
    expect(await filesOpenElsewhere()).toEqual([]);
    expect(await hasOtherWindows()).toBe(false);
    expect(await closeOtherWindows()).toBe(true);
    expect(windowLabel()).toBe("main");
  });
});
