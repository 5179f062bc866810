import { describe, expect, it } from "vitest";
import { fold, formatDuration, isChangeMessage, prepareSearch, readItem, searchItems, shorten, sortItems, type InboxItem } from "./items";

const item = (id: string, extra: Partial<InboxItem> = {}): InboxItem => readItem({ id, kind: "note", created_at: "2026-01-01T00:00:00Z", ...extra })!;

describe("inbox items", () => {
  it("sorts newest first, unparsable times as 0, ties by id", () => {
    const list = [
      item("b", { created_at: "2026-01-01T00:00:00Z" }),
      item("z", { created_at: "no es fecha" }),
      item("a", { created_at: "2026-01-01T00:00:00Z" }),
      item("c", { created_at: "2026-03-01T00:00:00Z" }),
    ];
    expect(sortItems(list).map((i) => i.id)).toEqual(["c", "a", "b", "z"]);
    // Already in order, or out of order only in the last pair or by id: the same order comes out.
    for (const ids of [["c", "a", "b", "z"], ["c", "a", "z", "b"], ["c", "b", "a", "z"], ["a", "c", "b", "z"]]) {
      const byId = new Map(list.map((i) => [i.id, i]));
      expect(sortItems(ids.map((id) => byId.get(id)!)).map((i) => i.id)).toEqual(["c", "a", "b", "z"]);
    }
  });

  it("reads a tags value that is not a list as empty", () => {
    expect(readItem({ id: 1, kind: "link", tags: "x" })!.tags).toEqual([]);
    expect(readItem({ id: 1, kind: "link", tags: ["a", 2] })!.tags).toEqual(["a"]);
  });

  it.each<[string, string[]]>([
    ["cafe", ["acento", "etiqueta"]],
    ["  CAFÉ ", ["acento", "etiqueta"]],
    ["ejemplo.com", ["enlace"]],
    ["resumen", ["enlace"]],
    ["", ["acento", "etiqueta", "enlace", "otro"]],
    ["nada", []],
  ])("search %j", (q, ids) => {
    const list = [
      item("acento", { content: "Tomar un café" }),
      item("etiqueta", { content: "x", tags: ["CAFÉ"] }),
      item("enlace", { kind: "link", url: "https://ejemplo.com", summary: "Un resumen" }),
      item("otro", { content: "te" }),
    ];
    expect(searchItems(list, q).map((i) => i.id)).toEqual(ids);
  });

  it("typing, erasing and a new list always find what a search of the whole list finds", () => {
    // Each step narrows from the last search when it can; a plain search over the whole list is
    // the reference.
    const words = ["café", "cafe", "Cañón", "canal", "CAFETERÍA", "ca", "ñandú", "https://Cafe.example", "té"];
    let seed = 7;
    const rand = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2 ** 31), seed % n);
    const make = (n: number) =>
      Array.from({ length: n }, (_, i) => item(`i${i}`, { content: `${words[rand(words.length)]} ${words[rand(words.length)]}`, tags: rand(3) ? [] : [words[rand(words.length)]] }));
    let list = make(60);
    let typed = "";
    for (let step = 0; step < 400; step++) {
      const r = rand(10);
      if (r < 6) typed += "cafeñntCÁ é"[rand(11)];
      else if (r < 9) typed = typed.slice(0, -1);
      else list = rand(2) ? make(60) : [...list.slice(1)];
      const q = fold(typed.trim());
      const expected = q ? list.filter((i) => [i.content, i.url, i.summary, ...i.tags].some((t) => t != null && fold(t).includes(q))) : list;
      expect(searchItems(list, typed).map((i) => i.id), `step ${step}: ${JSON.stringify(typed)}`).toEqual(expected.map((i) => i.id));
    }
  });

  it("folds ahead of time only while there is time left", () => {
    const list = [item("a", { content: "Él" }), item("b", { content: "b" }), item("c", { content: "c" })];
    let budget = 2;
    expect(prepareSearch(list, () => budget-- > 0)).toBe(false);
    expect(prepareSearch(list, () => true)).toBe(true);
    expect(searchItems(list, "el").map((i) => i.id)).toEqual(["a"]);
  });

  it.each<[unknown, boolean]>([
    [{ kind: "note", action: "added", id: "1" }, true],
    [{ type: "broadcast", event: "cambio", payload: { kind: "link", action: "deleted", id: "x" } }, true],
    [{ payload: { kind: "note", action: "changed", id: "" } }, false],
    [{ kind: "task", action: "added", id: "1" }, false],
    [{ kind: "note", action: "moved", id: "1" }, false],
    [{ kind: "note", action: "added", id: 1 }, false],
    [{ payload: "x" }, false],
    [null, false],
  ])("change message %j", (m, ok) => {
    expect(isChangeMessage(m)).toBe(ok);
  });

  it("shortens and formats durations", () => {
    expect(shorten("a".repeat(60))).toBe("a".repeat(60));
    expect(shorten("a".repeat(61))).toBe("a".repeat(60) + "…");
    expect(formatDuration(65_999)).toBe("1:05");
    expect(formatDuration(0)).toBe("0:00");
  });
});
