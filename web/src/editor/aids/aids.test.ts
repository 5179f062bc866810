import { CompletionContext, type Completion, type CompletionResult } from "@codemirror/autocomplete";
import { EditorState, Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { makeState } from "../testState";
import { mentionCompletions, type MentionSource } from "./mentions";
import { parseOrderedItem, renumberOrderedList } from "./ordered";
import { slashCompletions } from "./slashMenu";
import { slashCommandAtCursor } from "../slash";
import { markdownHighlight } from "./highlight";
import { pillHeaderGutter, pillHeaderMarkers } from "./gutter";
import { touchedSince } from "../structure";
import { gutterLineClass } from "@codemirror/view";

const people = [
  { id: "1", name: "Mariana Solís", email: "msolis@escuela.cr", role: "teacher" },
  { id: "2", name: "Beto", email: "ana.b@escuela.cr", role: null },
  { id: "3", name: "Carla", email: "carla@escuela.cr", avatar_color: "#f00" },
  ...Array.from({ length: 10 }, (_, i) => ({ id: `x${i}`, name: `Persona ${i}`, email: `p${i}@escuela.cr`, role: "staff" })),
];

function source(opts: { institution?: string | null; rows?: unknown[] | null; error?: unknown; throws?: boolean } = {}) {
  const calls: string[] = [];
  const s: MentionSource = {
    institutionId: () => (opts.institution === undefined ? "inst-1" : opts.institution),
    query: async (id) => {
      calls.push(id);
      if (opts.throws) throw new Error("red caída");
      return { data: opts.rows === undefined ? people : opts.rows, error: opts.error ?? null };
    },
  };
  return { s, calls };
}

function at(notation: string): { state: EditorState; pos: number } {
  const state = makeState(notation);
  return { state, pos: state.selection.main.head };
}

async function complete(src: (c: CompletionContext) => CompletionResult | null | Promise<CompletionResult | null>, notation: string) {
  const { state, pos } = at(notation);
  return src(new CompletionContext(state, pos, false));
}

const labels = (r: CompletionResult | null) => r?.options.map((o: Completion) => o.label) ?? null;

describe("mentions", () => {
  it.each([
    ["@ alone after a blank: the first 8", "hola @|", ["@Mariana Solís", "@Beto", "@Carla", "@Persona 0", "@Persona 1", "@Persona 2", "@Persona 3", "@Persona 4"]],
    ["name or e-mail, any case", "@ANA|", ["@Mariana Solís", "@Beto"]],
    ["inside a word (an e-mail address)", "correo@carl|", ["@Carla"]],
    ["letters of any script", "@Solís|", ["@Mariana Solís"]],
    ["no match", "@zzz|", null],
    ["no @ before the cursor", "ana|", null],
    ["a blank after the @ word", "@ana |", null],
  ])("%s", async (_name, notation, want) => {
    expect(labels(await complete(mentionCompletions(source().s), notation))).toEqual(want);
  });

  it("options carry the role (operational when missing) and apply as @name and a blank, unfiltered", async () => {
    const r = await complete(mentionCompletions(source().s), "x @be|");
    expect(r).toMatchObject({ from: 2, to: 5, filter: false });
    expect(r!.options[0]).toMatchObject({ label: "@Beto", detail: "operational", apply: "@Beto " });
  });

  it.each([
    ["no signed-in institution", { institution: null }],
    ["an empty institution id", { institution: "" }],
    ["a failure while loading", { throws: true }],
    ["an error answer", { error: { message: "x" } }],
    ["an empty answer", { rows: [] }],
  ])("%s offers nothing", async (_n, opts) => {
    expect(await complete(mentionCompletions(source(opts).s), "@|")).toBeNull();
  });

  it("caches the people per institution, but not an empty or failed answer", async () => {
    const good = source();
    const m = mentionCompletions(good.s);
    await complete(m, "@a|");
    await complete(m, "@b|");
    expect(good.calls).toEqual(["inst-1"]);
    const empty = source({ rows: [] });
    const e = mentionCompletions(empty.s);
    await complete(e, "@|");
    await complete(e, "@|");
    expect(empty.calls).toEqual(["inst-1", "inst-1"]);
  });
});

describe("slash completions", () => {
  const calls: [string, number][] = [];
  const slash = slashCompletions((c, p) => calls.push([c, p]));
  it.each([
    ["/ at the document start", "/|", ["/file", "/note"]],
    ["after a blank", "texto /f|", ["/file"]],
    ["after a line break", "uno\n/n|", ["/note"]],
    ["upper case", "/NO|", ["/note"]],
    ["inside a word", "a/b|", null],
    ["in a code span", "`x /f|`", null],
    ["in fenced code", "```\n/f|\n```", null],
    ["no such command", "/x|", null],
    ["not ASCII letters", "/ñ|", null],
  ])("%s", async (_n, notation, want) => {
    expect(labels(await complete(slash, notation))).toEqual(want);
  });

  it("`slashCommandAtCursor` finds a typed command outside code", () => {
    expect(slashCommandAtCursor(makeState("texto /FILE|"))).toEqual({ command: "file", from: 6 });
    expect(slashCommandAtCursor(makeState("texto/file|"))).toBeNull();
    expect(slashCommandAtCursor(makeState("`/note|`"))).toBeNull();
  });
});

describe("ordered lists", () => {
  it.each([
    ["1. a", { indent: "", value: 1, delimiter: "." }],
    ["  12) b", { indent: "  ", value: 12, delimiter: ")" }],
    ["\t3.\tc", { indent: "\t", value: 3, delimiter: "." }],
    ["3.c", null],
    ["- a", null],
  ])("parses %j", (text, want) => expect(parseOrderedItem(text)).toEqual(want));

  const renumber = (lines: string[], n: number, start: number, opts: Parameters<typeof renumberOrderedList>[5] = {}, delimiter = ".") => {
    const doc = Text.of(lines);
    const changes = renumberOrderedList(doc, n, "", delimiter, start, opts);
    return EditorState.create({ doc }).update({ changes }).state.doc.toJSON();
  };

  it.each([
    ["the caller's new item 2 pushes the rest on", ["1. a", "2. b", "3. c"], 1, 3, { previousValue: 1 }, ["1. a", "3. b", "4. c"]],
    ["another delimiter ends the list", ["1. a", "1) x", "2. b"], 1, 2, {}, ["1. a", "1) x", "2. b"]],
    ["a deeper bullet is left alone", ["1. a", "5. b", "   - sub", "9. c"], 1, 2, {}, ["1. a", "2. b", "   - sub", "3. c"]],
    ["after a blank, the next or the same number continues", ["1. a", "2. b", "", "3. c"], 1, 5, { previousValue: 1 }, ["1. a", "5. b", "", "6. c"]],
    ["after a blank, another number ends it", ["1. a", "2. b", "", "7. c"], 1, 5, { previousValue: 1 }, ["1. a", "5. b", "", "7. c"]],
    ["a blank without a previous value ends it", ["1. a", "", "2. b"], 1, 5, {}, ["1. a", "", "2. b"]],
    ["indented content after a blank continues", ["1. a", "2. b", "", "   more", "3. c"], 1, 7, { previousValue: 1 }, ["1. a", "7. b", "", "   more", "8. c"]],
    ["up to the last line", ["1. a", "2. b", "3. c"], 1, 9, { lastLine: 2 }, ["1. a", "9. b", "3. c"]],
    ["stops before a skipped line", ["1. a", "2. b", "3. c"], 1, 9, { skipLine: (l: number) => l === 3 }, ["1. a", "9. b", "3. c"]],
    ["a paragraph ends it", ["1. a", "texto", "2. b"], 1, 5, {}, ["1. a", "texto", "2. b"]],
  ])("%s", (_n, lines, n, start, opts, want) => expect(renumber(lines, n, start, opts)).toEqual(want));

  it("a tab counts to the next even column", () => {
    const doc = Text.of([" 1. a", "\t2. b", "3. c"]);
    // The tab line (2 columns) is deeper than " " (1 column): nested content, passed over.
    expect(renumberOrderedList(doc, 1, " ", ".", 7)).toEqual([]);
  });
});

describe("look", () => {
  it("colours headings and code through the look's variables", () => {
    const rules = markdownHighlight.module?.getRules() ?? "";
    for (const v of ["var(--heading-1, #3a9cb5)", "var(--heading-5, #dc789b)", "var(--code-fg)", "var(--accent)", "line-through"]) expect(rules).toContain(v);
  });

  it("marks the gutter rows of pill headers", () => {
    const state = EditorState.create({ doc: "a\n:::pill [ ] T\n  body\n", extensions: [pillHeaderGutter] });
    const set = state.facet(gutterLineClass)[0];
    const at: number[] = [];
    set.between(0, state.doc.length, (from, _to, m) => void (m.elementClass === "cm-pill-header-gutter" && at.push(from)));
    expect(at).toEqual([2]);
  });

  it("keeps the pill header rows equal to a rebuild as keys are typed, mostly only moving them", () => {
    let seed = 11;
    const r = () => (seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648;
    const KEYS = ["a", " ", ":", "`", "[", "x", "\n", ""];
    const rows = (set: ReturnType<typeof pillHeaderMarkers>, doc: Text) => {
      const out: number[] = [];
      for (let it = set.iter(); it.value; it.next()) out.push(doc.lineAt(it.from).number, it.from - doc.lineAt(it.from).from);
      return out;
    };
    let moved = 0;
    for (let round = 0; round < 6; round++) {
      const lines = Array.from({ length: 60 }, (_, i) => (i % 9 === 0 ? ":::pill [ ] Título" : i % 9 === 1 ? "  cuerpo" : i % 13 === 0 ? "```" : `línea ${i}`));
      let s = EditorState.create({ doc: lines.join("\n"), extensions: [pillHeaderGutter] });
      for (let step = 0; step < 60; step++) {
        const line = s.doc.line(1 + Math.floor(r() * s.doc.lines));
        const at = line.from + Math.floor(r() * (line.length + 1));
        const key = KEYS[Math.floor(r() * KEYS.length)];
        s = s.update({ changes: key ? { from: at, insert: key } : { from: Math.max(0, at - 1), to: at } }).state;
        if (touchedSince(s.doc)) moved++;
        expect(rows(s.field(pillHeaderGutter), s.doc), `round ${round}, step ${step}`).toEqual(rows(pillHeaderMarkers(Text.of(s.doc.toString().split("\n"))), s.doc));
      }
    }
    expect(moved).toBeGreaterThan(100);
  });
});
