import { afterEach, describe, expect, it } from "vitest";
import { confirmDelete } from "./confirmDelete";

afterEach(() => {
  document.body.innerHTML = "";
});

const dialog = () => document.querySelector<HTMLElement>(".delete-entry-dialog");
const button = (t: string) =>
  [...document.querySelectorAll<HTMLButtonElement>(".delete-entry-dialog button")].find((b) => b.textContent === t)!;

describe("delete confirmation", () => {
  it("shows a hostile name as text, focuses Cancelar, and the first answer wins", async () => {
    const answer = confirmDelete({ isDir: false, name: '<img src=x onerror="alert(1)">' });
    expect(dialog()?.querySelector("img")).toBeNull();
    expect(dialog()?.querySelector("h2")?.textContent).toBe('¿Borrar la nota «<img src=x onerror="alert(1)">»?');
    expect(dialog()?.getAttribute("aria-label")).toBe("Borrar nota");
    expect(document.activeElement?.textContent).toBe("Cancelar");
    const del = button("Borrar");
    expect(del.className).toBe("btn-outline btn-danger");
    del.click();
    button("Cancelar")?.click();
    expect(await answer).toBe(true);
    expect(dialog()).toBeNull();
  });

  it("Escape keeps the entry", async () => {
    const answer = confirmDelete({ isDir: true, name: "Carpeta", notes: 3 });
    dialog()!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(await answer).toBe(false);
    expect(dialog()).toBeNull();
  });
});
