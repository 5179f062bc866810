import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DbResult } from "../hosted/client";
import type { ChatCommands } from "./chat";
import { makeInboxPanel } from "./InboxPanel";
import { fakeDb } from "./testClient";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const session = { teacherId: "p", institutionId: "i", accessToken: "t" };
const ok = (data: unknown): DbResult => ({ data, error: null });
const chat: ChatCommands = { kelmotChat: async () => "", kelmotChatReady: async () => null, kelmotChatCancel: async () => null };
let unmount: (() => void) | null = null;

afterEach(() => {
  act(() => unmount?.());
  unmount = null;
  document.body.innerHTML = "";
});

async function render(rows: unknown[], withSession = true) {
  const db = fakeDb();
  db.answer("kelmot_yo", ok([{ user_id: "u", institution_id: "i" }]));
  db.answer("kelmot_listar", ok(rows));
  const opened: string[] = [];
  const Panel = makeInboxPanel({
    getClient: db.get,
    useSession: () => (withSession ? session : null),
    openUrl: async (u) => void opened.push(u),
    chat,
  });
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const signIn = vi.fn();
  await act(async () => root.render(<Panel onSignIn={signIn} />));
  await act(async () => new Promise((r) => setTimeout(r, 10)));
  unmount = () => root.unmount();
  return { host, opened, signIn, db };
}

describe("inbox panel", () => {
  it("asks to sign in when nobody is signed in", async () => {
    const { host, signIn } = await render([], false);
    expect(host.textContent).toContain("Entrá con tu cuenta de Tarvo para ver en Mis notas");
    const button = [...host.querySelectorAll("button")].find((b) => b.textContent === "Entrar con mi cuenta de Tarvo")!;
    act(() => button.click());
    expect(signIn).toHaveBeenCalled();
  });

  it("shows outside text as text and opens only web addresses", async () => {
    const evil = '<img src=x onerror="window.__pwned=1">';
    const { host, opened } = await render([
      { id: "1", kind: "note", content: evil, tags: [evil], created_at: "2026-01-02T00:00:00Z", duration_ms: 65_000 },
      { id: "2", kind: "link", content: "Guía", url: "https://ejemplo.com/" + "a".repeat(80), summary: evil, created_at: "2026-01-01T00:00:00Z" },
      { id: "3", kind: "link", content: "Peligro", url: "javascript:alert(1)", created_at: "2025-01-01T00:00:00Z" },
      { id: "4", kind: "link", content: null, url: null, created_at: "2024-01-01T00:00:00Z" },
    ]);
    expect(host.querySelector("img")).toBeNull();
    expect(host.textContent).toContain(evil);
    const rows = [...host.querySelectorAll(".kelmot-item")];
    expect(rows.map((r) => r.getAttribute("data-kelmot-item"))).toEqual(["note", "link", "link", "link"]);
    expect(rows[0].textContent).toContain("Nota de voz · 1:05");
    expect(host.querySelector(".kelmot-count")!.textContent).toBe("4 elementos");
    expect(host.querySelectorAll("a")).toHaveLength(0);
    const buttons = [...host.querySelectorAll(".kelmot-link-open")] as HTMLButtonElement[];
    expect(buttons.map((b) => b.textContent)).toEqual(["Guía"]);
    expect(rows[1].querySelector(".kelmot-url")!.textContent).toBe(("https://ejemplo.com/" + "a".repeat(80)).slice(0, 60) + "…");
    expect(rows[2].querySelector(".kelmot-link-text")!.textContent).toBe("Peligro");
    act(() => buttons[0].click());
    expect(opened).toEqual(["https://ejemplo.com/" + "a".repeat(80)]);
  });

  it("shows the empty inbox and its hint", async () => {
    const { host } = await render([]);
    expect(host.textContent).toContain("Todavía no hay nada en Mis notas");
    expect(host.querySelector(".kelmot-count")!.textContent).toBe("0 elementos");
    expect(host.querySelector(".kelmot-chat")?.getAttribute("aria-label")).toBe("Chat sobre tus notas");
  });

  it("draws only the rows near the view of a long list, and follows the scroll and the search", async () => {
    const rows = Array.from({ length: 1000 }, (_, i) => ({
      id: `n${i}`,
      kind: "note",
      content: i === 990 ? "la aguja del pajar" : `nota ${i}`,
      created_at: new Date(Date.UTC(2026, 0, 1) - i * 60_000).toISOString(),
    }));
    const { host } = await render(rows);
    const texts = () => [...host.querySelectorAll(".kelmot-text")].map((p) => p.textContent);
    expect(host.querySelector(".kelmot-count")!.textContent).toBe("1000 elementos");
    const first = texts();
    expect(first[0]).toBe("nota 0");
    expect(first.length).toBeGreaterThan(5);
    expect(first.length).toBeLessThan(60);
    // The spacer below stands for every row not drawn.
    const ul = host.querySelector(".kelmot-list ul") as HTMLElement;
    expect(parseFloat(ul.style.paddingBottom)).toBeGreaterThan((1000 - first.length) * 50);

    // No layout here: the list's scroll position is what the test says it is.
    const list = host.querySelector(".kelmot-list") as HTMLElement;
    let scrolled = 0;
    Object.defineProperty(list, "scrollTop", { get: () => scrolled, set: (v: number) => void (scrolled = v) });
    await act(async () => {
      list.scrollTop = 500 * (84 + 8);
      list.dispatchEvent(new Event("scroll"));
    });
    const middle = texts();
    expect(middle).toContain("nota 500");
    expect(middle).not.toContain("nota 0");
    expect(parseFloat(ul.style.paddingTop)).toBeGreaterThan(400 * 84);

    const search = host.querySelector(".kelmot-search") as HTMLInputElement;
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(search, "aguja");
      search.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => {
      list.scrollTop = 0;
      list.dispatchEvent(new Event("scroll"));
    });
    expect(texts()).toEqual(["la aguja del pajar"]);
  });
  it("after a search key draws the rows in view, and the margins beyond it once the typing pauses", async () => {
    const rows = Array.from({ length: 1000 }, (_, i) => ({
      id: `n${i}`,
      kind: "note",
      content: `nota ${i}`,
      created_at: new Date(Date.UTC(2026, 0, 1) - i * 60_000).toISOString(),
    }));
    const { host } = await render(rows);
    const drawn = () => host.querySelectorAll(".kelmot-item").length;
    const wait = (ms: number) => act(async () => new Promise((r) => setTimeout(r, ms)));
    await wait(50);
    const withMargins = drawn();
    const search = host.querySelector(".kelmot-search") as HTMLInputElement;
    const type = (text: string) =>
      act(async () => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(search, text);
        search.dispatchEvent(new Event("input", { bubbles: true }));
      });
    // Every row still matches, so only the margins differ; erasing back to the search whose
    // margins were drawn is a new search too.
    await type("n");
    const inView = drawn();
    expect(inView).toBeGreaterThan(3);
    expect(inView).toBeLessThan(withMargins - 3);
    for (const text of ["no", "n", ""]) {
      await type(text);
      expect(drawn()).toBe(inView);
    }
    await wait(300);
    expect(drawn()).toBe(withMargins);
  });
});
