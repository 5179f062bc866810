import { describe, expect, it } from "vitest";
import { parseBindings } from "./bindings";
import { parseMirrorState, relativeToRoot, serializeMirrorState, stateKey } from "./state";

const rec = (path: string, over: Record<string, unknown> = {}) => ({
  local: { path, kind: "file", mtime: 1, size: 3, sha256: "ab", ...((over.local as object) ?? {}) },
  remote: { id: "r", path, kind: "file", mtime: 2, version: "ab", ...((over.remote as object) ?? {}) },
});
const state = (o: Record<string, unknown>) => JSON.stringify({ version: 1, serial: 0, records: {}, queue: [], distinct: {}, ...o });

describe("reading a stored state", () => {
  it.each([
    ["not JSON", "{", "invalid metadata"],
    ["another version", state({ version: 2 }), "invalid metadata"],
    ["queue not a list", state({ queue: {} }), "invalid metadata"],
    ["records missing", JSON.stringify({ version: 1, queue: [] }), "invalid metadata"],
    ["record path differs from key", state({ records: { "a.md": rec("a.md", { remote: { path: "b.md" } }) } }), "invalid metadata"],
    ["record key not a mirror path", state({ records: { "../a.md": rec("../a.md") } }), "invalid metadata"],
    ["remote id not text", state({ records: { "a.md": rec("a.md", { remote: { id: 4 } }) } }), "invalid metadata"],
    ["local time not finite", state({ records: { "a.md": rec("a.md", { local: { mtime: null } }) } }), "invalid metadata"],
    ["queue id not whole", state({ queue: [{ id: 1.5, type: "change", path: "a.md" }] }), "invalid queue"],
    ["queue type unknown", state({ queue: [{ id: 1, type: "copy", path: "a.md" }] }), "invalid queue"],
    ["move into itself", state({ queue: [{ id: 1, type: "move", path: "a", to: "a/b" }] }), "invalid queue"],
    ["carried key without slash", state({ queue: [{ id: 1, type: "move", path: "a", to: "b", carried: { x: { version: "v", mtime: 1 } } }] }), "invalid queue"],
    ["queue path with a colon", state({ queue: [{ id: 1, type: "change", path: "a:b.md" }] }), "invalid queue"],
  ])("%s is refused", (_n, text, message) => {
    expect(() => parseMirrorState(text)).toThrow(message);
  });

  it("rebuilds the serial, keeps only the known fields and drops bad marks", () => {
    const s = parseMirrorState(
      state({
        serial: 9,
        records: { "a.md": rec("a.md", { local: { sha256: "", extra: 1 } }) },
        queue: [
          { id: 12, type: "change", path: "a.md", replaceUnknown: true, unconfirmed: true },
          { id: 3, type: "remove", path: "b", directory: true, replaceUnknown: true, blocked: 1 },
          { id: 7, type: "move", path: "c.md", to: "d.md", blocked: true, unconfirmed: true, carried: { "": { version: "v", mtime: 5 } } },
        ],
        distinct: { "a.md": "x", "/bad": "y", "c.md": 3 },
      }),
    );
    expect(s.serial).toBe(12);
    expect(s.records["a.md"].local).toEqual({ path: "a.md", kind: "file", mtime: 1, size: 3 });
    expect(s.queue).toEqual([
      { id: 12, type: "change", path: "a.md", directory: false, blocked: false, replaceUnknown: true },
      { id: 3, type: "remove", path: "b", directory: true, blocked: false, replaceUnknown: false },
      { id: 7, type: "move", path: "c.md", to: "d.md", directory: false, blocked: true, unconfirmed: true, carried: { "": { version: "v", mtime: 5 } } },
    ]);
    expect(s.distinct).toEqual({ "a.md": "x" });
    expect(parseMirrorState(state({ serial: 40 })).serial).toBe(0);
    expect(parseMirrorState(null)).toEqual({ version: 1, serial: 0, records: {}, queue: [], distinct: {} });
  });

  it("keeps records and marks named as properties every object has, and reads them back the same", () => {
    // The JSON text as stored: "__proto__" is a key like any other there.
    const r = (path: string) => JSON.stringify(rec(path));
    const text =
      `{"version":1,"serial":0,"records":{"__proto__":${r("__proto__")},"constructor":${r("constructor")}},` +
      `"queue":[],"distinct":{"toString":"x","__proto__":"y"}}`;
    const s = parseMirrorState(text);
    expect(Object.keys(s.records).sort()).toEqual(["__proto__", "constructor"]);
    expect(s.records["__proto__"].remote.path).toBe("__proto__");
    expect(Object.entries(s.distinct).sort()).toEqual([["__proto__", "y"], ["toString", "x"]]);
    // Nothing inherited answers for a name with no record.
    const empty = parseMirrorState(state({}));
    expect([empty.records["toString"], empty.records["constructor"], empty.distinct["valueOf"]]).toEqual([undefined, undefined, undefined]);
    expect(parseMirrorState(serializeMirrorState(s))).toEqual(s);
    expect(Object.keys(JSON.parse(serializeMirrorState(s)).records).sort()).toEqual(["__proto__", "constructor"]);
  });

  it("writes the fields in the record's order, under the context's own key", () => {
    const s = parseMirrorState(state({ records: { "a.md": rec("a.md") } }));
    expect(Object.keys(JSON.parse(serializeMirrorState(s)))).toEqual(["version", "serial", "records", "queue", "distinct"]);
    expect(stateKey({ accountId: "t", institutionId: "i", root: "/n/" })).toBe('tarvo-editor-mirror:v1:["t","i","/n/"]');
  });
});

describe("bindings", () => {
  it.each([
    [null, { last: {}, authorized: {} }],
    ["{", { last: {}, authorized: {} }],
    [JSON.stringify({ version: 2, last: {}, authorized: {} }), { last: {}, authorized: {} }],
    [JSON.stringify({ version: 1, last: {} }), { last: {}, authorized: {} }],
    [
      JSON.stringify({
        version: 1,
        last: { "/a": { accountId: "t", institutionId: "i" }, "/b": { accountId: "", institutionId: "i" } },
        authorized: { '["t","i"]': ["/a", "", 3, "/c"], x: "no" },
      }),
      { last: { "/a": { accountId: "t", institutionId: "i" } }, authorized: { '["t","i"]': ["/a", "/c"] } },
    ],
  ])("%s", (text, want) => {
    expect(parseBindings(text)).toEqual({ version: 1, ...want });
  });
});

describe("relativeToRoot", () => {
  it.each([
    ["/notas", "/notas/a.md", "a.md"],
    ["/notas/", "/notas/d/a.md", "d/a.md"],
    ["C:\\notas", "C:\\notas\\d\\a.md", "d/a.md"],
    ["/notas", "/notas", null],
    ["/notas", "/notas/", null],
    ["/notas", "/notasx/a.md", null],
    ["/notas", "/otra/a.md", null],
    ["/notas", "/notas/../a.md", null],
    ["/notas", "/notas/d//a.md", null],
    ["/notas", "/notas/./a.md", null],
  ])("%s + %s", (folder, path, want) => {
    expect(relativeToRoot(folder, path)).toBe(want);
  });
});
