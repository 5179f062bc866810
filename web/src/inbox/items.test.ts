import { describe, expect, it } from "vitest";
import { formatDuration, isChangeMessage, readItem, searchItems, shorten, sortItems, type InboxItem } from "./items";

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
