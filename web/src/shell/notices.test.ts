import { describe, expect, it } from "vitest";
import { noticeDuration, noticeFromDetail } from "./notices";

describe("notices", () => {
  it.each([
    ["a".repeat(10), 3_200],
    ["a".repeat(53), 3_200],
    ["a".repeat(54), 3_240],
    ["a".repeat(100), 6_000],
    ["a".repeat(300), 12_000],
    ["😀".repeat(50), 6_000],
  ])("a notice of %#'s length stays %d ms", (m, ms) => {
    expect(noticeDuration(m)).toBe(ms);
  });

  it.each([
    ["No pude abrir la carpeta.", { message: "No pude abrir la carpeta.", kind: "err" }],
    [{ message: "Copia guardada.", kind: "ok" }, { message: "Copia guardada.", kind: "ok" }],
    [{ message: "Sin tipo" }, { message: "Sin tipo", kind: "err" }],
    [{ message: "Raro", kind: "info" }, { message: "Raro", kind: "err" }],
    [{}, null],
    [{ message: "" }, null],
    ["", null],
    [42, null],
    [null, null],
  ])("detail %j shows %j", (d, want) => {
    expect(noticeFromDetail(d)).toEqual(want);
  });
});
