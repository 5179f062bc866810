import { describe, expect, it } from "vitest";
import { deleteTexts } from "./deleteTexts";
import { enterAction, findStatus } from "./find";

describe("find bar", () => {
  it.each([
    [undefined, undefined],
    [{ count: 0, index: -1 }, "Sin resultados"],
    [{ count: 1, index: -1 }, "1 resultado"],
    [{ count: 3, index: -1 }, "3 resultados"],
    [{ count: 3, index: 0 }, "1 de 3"],
    [{ count: 3, index: 1 }, "2 de 3"],
  ])("result %j reads %j", (r, want) => {
    expect(findStatus(r)).toBe(want);
  });

  it.each([
    ["plan", null, false, "find"],
    ["plan", "plan", false, "next"],
    ["plan", "plano", false, "find"],
    ["plan", "plan", true, "all"],
  ] as const)("Enter on %s after %s (Alt %s) → %s", (q, last, alt, want) => {
    expect(enterAction(q, last, alt)).toBe(want);
  });
});

describe("delete confirmation texts", () => {
  it.each([
    [{ isDir: false, name: "Plan" }, "¿Borrar la nota «Plan»?", "Va a la Papelera de tu computadora. Desde ahí la podés recuperar."],
    [{ isDir: true, name: "Viejo", notes: 0 }, "¿Borrar la carpeta «Viejo»?", "Está vacía. Va a la Papelera de tu computadora y desde ahí la podés recuperar."],
    [{ isDir: true, name: "C", notes: 1 }, "¿Borrar la carpeta «C»?", "Va a la Papelera de tu computadora con todo lo que tiene adentro (1 nota). Desde ahí la podés recuperar."],
    [{ isDir: true, name: "C", notes: 5 }, "¿Borrar la carpeta «C»?", "Va a la Papelera de tu computadora con todo lo que tiene adentro (5 notas). Desde ahí la podés recuperar."],
    [{ isDir: true, name: "C", notes: 999 }, "¿Borrar la carpeta «C»?", "Va a la Papelera de tu computadora con todo lo que tiene adentro (999 notas). Desde ahí la podés recuperar."],
    [{ isDir: true, name: "C", notes: 1000 }, "¿Borrar la carpeta «C»?", "Va a la Papelera de tu computadora con todo lo que tiene adentro (más de 1000 notas). Desde ahí la podés recuperar."],
    [{ isDir: true, name: "C", notes: 1500 }, "¿Borrar la carpeta «C»?", "Va a la Papelera de tu computadora con todo lo que tiene adentro (más de 1000 notas). Desde ahí la podés recuperar."],
  ])("%j", (input, title, text) => {
    const t = deleteTexts(input);
    expect([t.title, t.text, t.label]).toEqual([title, text, input.isDir ? "Borrar carpeta" : "Borrar nota"]);
  });
});
