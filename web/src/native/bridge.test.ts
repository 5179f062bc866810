import { afterEach, describe, expect, it } from "vitest";
import { failureText, invoke, isDesktop, listenUntil, userSentence } from "./bridge";

afterEach(() => {
  delete window.__TARVO__;
});

describe("the native door", () => {
  it.each([
    [new Error("Ya hay algo"), "Ya hay algo"],
    ["texto", "texto"],
    [{ message: "objeto" }, "objeto"],
    [42, ""],
    [null, ""],
  ])("failure text of %j is %j", (e, want) => {
    expect(failureText(e)).toBe(want);
  });

  it.each([
    ["No encontré el archivo de destino.", "No encontré el archivo de destino."],
    [new Error("Ya hay algo con ese nombre ahí."), "Ya hay algo con ese nombre ahí."],
    ["conectar|Iniciá sesión en ChatGPT.", "conectar|Iniciá sesión en ChatGPT."],
    ["forbidden path: /etc/hostname", "—"],
    ["file is too large to read: over 64 MiB", "—"],
    ["not a regular file", "—"],
    ["No such file or directory (os error 2)", "—"],
    ["stream did not contain valid UTF-8", "—"],
    ["invalid args `path` for command `open_path`", "—"],
    ["unknown command `x`", "—"],
    [new TypeError("Failed to fetch"), "—"],
    [new DOMException("Document is not focused.", "NotAllowedError"), "—"],
    ["", "—"],
    [undefined, "—"],
  ])("the sentence shown for %j is %j", (e, want) => {
    expect(userSentence(e, "—")).toBe(want);
  });

  it("rejects with the plain string even when the bridge rejects with an Error", async () => {
    window.__TARVO__ = {
      invoke: async () => {
        throw new Error("No se pudo mandar a la Papelera. No se borró nada.");
      },
      listen: () => () => {},
    };
    expect(isDesktop()).toBe(true);
    await expect(invoke("editor_trash_entry")).rejects.toBe("No se pudo mandar a la Papelera. No se borró nada.");
  });

  it("outside the desktop app rejects with the desktop sentence", async () => {
    expect(isDesktop()).toBe(false);
    await expect(invoke("editor_ventana_otras")).rejects.toBe("Disponible en la aplicación de escritorio");
  });

  it("hands the listener the event's payload", async () => {
    let h!: (e: unknown) => void;
    window.__TARVO__ = { invoke: async () => null, listen: (_e, f) => ((h = f), () => {}) };
    const got: unknown[] = [];
    listenUntil("editor-menu", (p) => got.push(p));
    await Promise.resolve();
    h({ event: "editor-menu", payload: "find" });
    expect(got).toEqual(["find"]);
  });

  it("a listener stopped before its registration completed is removed once it does", async () => {
    let removed = 0;
    let resolve!: (u: () => void) => void;
    const handlers: ((p: unknown) => void)[] = [];
    window.__TARVO__ = {
      invoke: async () => null,
      listen: (_e, h) => {
        handlers.push(h);
        return new Promise((r) => (resolve = r));
      },
    };
    const got: unknown[] = [];
    const stop = listenUntil("editor-menu", (p) => got.push(p));
    stop();
    resolve(() => removed++);
    await Promise.resolve();
    await Promise.resolve();
    expect(removed).toBe(1);
    handlers[0]({ event: "editor-menu", payload: "new" });
    expect(got).toEqual([]);
  });
});
