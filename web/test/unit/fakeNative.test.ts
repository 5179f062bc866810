// The shared file-access case table against the fake native side, so the fake
// keeps the C++ side's contract.
// @vitest-environment node
import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { FakeNative } from "../fake-native/fakeNative";
import table from "../contract/fs-cases.json";

// The native tests' own table, in the same form, when the tree has it.
const nativeTable = nodepath.resolve(import.meta.dirname, "../../../tests/casos/acceso_archivos.json");
const allCases: Case[] = [
  ...(table.cases as Case[]),
  ...(nodefs.existsSync(nativeTable) ? (JSON.parse(nodefs.readFileSync(nativeTable, "utf8")).cases as Case[]) : []),
];

type Step = Record<string, unknown>;
interface Case {
  name: string;
  window: "main" | { carpeta: string };
  notesFolder?: string;
  setup: Step[];
  cmd: string;
  args: Record<string, unknown>;
  expect: { ok?: unknown; okSorted?: { name: string }[]; error?: string };
  after?: { exists?: string; text?: string; entries?: string; link?: string; is: unknown }[];
}

const fakes: FakeNative[] = [];
afterEach(() => {
  for (const f of fakes.splice(0)) f.cleanup();
});

function expand(v: unknown, home: string, out: string): unknown {
  if (typeof v === "string") return v.replaceAll("$HOME", home).replaceAll("$OUT", out);
  if (Array.isArray(v)) return v.map((x) => expand(x, home, out));
  if (v && typeof v === "object") {
    return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, expand(x, home, out)]));
  }
  return v;
}

describe("file-access cases against the fake native side", () => {
  it.each(allCases.map((c) => [c.name, c] as const))("%s", async (_n, raw) => {
    const fake = new FakeNative();
    fakes.push(fake);
    const out = nodepath.join(fake.root, "out");
    nodefs.mkdirSync(out);
    const c = expand(raw, fake.home, out) as Case;
    for (const s of c.setup) {
      if (typeof s.mkdir === "string") nodefs.mkdirSync(s.mkdir, { recursive: true });
      for (const key of ["write", "writeBase64"] as const) {
        const p = s[key];
        if (typeof p === "string") {
          nodefs.mkdirSync(nodepath.dirname(p), { recursive: true });
          nodefs.writeFileSync(p, key === "write" ? String(s.text) : Buffer.from(String(s.data), "base64"));
        }
      }
      if (typeof s.symlink === "string") {
        nodefs.mkdirSync(nodepath.dirname(s.symlink), { recursive: true });
        nodefs.symlinkSync(String(s.to), s.symlink);
      }
    }
    let label = "main";
    if (c.window !== "main") {
      label = "carpeta-1";
      fake.addWindow(label, c.window.carpeta);
    }
    if (c.notesFolder) await fake.invoke(label, "editor_notes_folder_allow", { path: c.notesFolder });
    const got: { ok?: unknown; error?: unknown } = await fake.invoke(label, c.cmd, c.args).then(
      (v) => ({ ok: v }),
      (e: unknown) => ({ error: e }),
    );
    if (c.expect.error !== undefined) {
      expect(typeof got.error).toBe("string");
      expect(got.error).toContain(c.expect.error);
    } else if (c.expect.okSorted) {
      const list = (got as { ok: { name: string }[] }).ok;
      expect([...list].sort((a, b) => (a.name < b.name ? -1 : 1))).toEqual(c.expect.okSorted);
    } else {
      expect(got).toEqual({ ok: c.expect.ok });
    }
    for (const a of c.after ?? []) {
      if (a.exists) expect(nodefs.existsSync(a.exists)).toBe(a.is);
      if (a.text) expect(nodefs.readFileSync(a.text, "utf8")).toBe(a.is);
      if (a.entries) expect(nodefs.readdirSync(a.entries).sort()).toEqual([...(a.is as string[])].sort());
      if (a.link) expect(nodefs.readlinkSync(a.link)).toBe(a.is);
    }
  });
});
