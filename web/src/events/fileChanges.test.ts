import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  emitFileChange,
  finishProvisional,
  getProvisionalRevision,
  isProvisional,
  markProvisional,
  onFileChange,
  resetFileChangeBus,
  unmarkProvisional,
  type FileChange,
} from "./fileChanges";

beforeEach(() => resetFileChangeBus());

describe("file change bus", () => {
  it("grows the revision only on real changes", () => {
    markProvisional("/n/Nueva");
    markProvisional("/n/Nueva");
    expect(getProvisionalRevision()).toBe(1);
    unmarkProvisional("/n/otra");
    expect(getProvisionalRevision()).toBe(1);
    unmarkProvisional("/n/Nueva/");
    expect(getProvisionalRevision()).toBe(2);
  });

  it.each([
    ["/n/Nueva", true],
    ["/n/Nueva/a.md", true],
    ["\\n\\Nueva\\b.md", true],
    ["/n/Nueva/", true],
    ["/n/Nueva2", false],
    ["/n", false],
  ])("with /n/Nueva provisional, %s is provisional: %s", (p, want) => {
    markProvisional("\\n\\Nueva\\\\");
    expect(isProvisional(p)).toBe(want);
  });

  it("calls listeners in order, past one that throws, and finishes a provisional entry", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: string[] = [];
    onFileChange(() => seen.push("a"));
    onFileChange(() => {
      throw new Error("mal");
    });
    const stop = onFileChange((c: FileChange) => seen.push("c:" + c.kind + ":" + ("path" in c ? c.path : "")));
    markProvisional("/n/Sin título.md");
    finishProvisional("/n/Sin título.md", "/n/Plan.md");
    expect(isProvisional("/n/Sin título.md")).toBe(false);
    expect(seen).toEqual(["a", "c:changed:/n/Plan.md"]);
    stop();
    emitFileChange({ kind: "opened", path: "/n/x.md" });
    expect(seen).toEqual(["a", "c:changed:/n/Plan.md", "a"]);
  });
});
