// What opening a note computes in shortcuts must equal the plain whole reading: seeded random
// notes and stored level lists (each failure names its seed).
import { EditorState, Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { headingGutterClasses } from "./decorations";
import { effectiveLevels, levelReader, migrateIndentLevels, outlineState, type LevelOverride } from "./outline";
import { lineStartingAt, structureOf } from "./structure";

const LINES = ["# Título", "## Dos", "   ### tres", "####### no", "texto", "", ":::pill [ ] Píldora", "  cuerpo", "  - item", "```", "# en código", "```", "- [ ] tarea", "  sangría", "fin de línea"];

function randomNote(seed: number): { text: string; stored: unknown[] } {
  const random = () => (seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648;
  const lines = Array.from({ length: 1 + Math.floor(random() * 120) }, () => LINES[Math.floor(random() * LINES.length)]);
  const text = lines.join("\n");
  const stored: unknown[] = [];
  for (let i = Math.floor(random() * 80); i > 0; i--) {
    const r = random();
    const from = Math.floor(random() * (text.length + 3)) - 1;
    // Line starts mostly; also inside lines, past the end, non-integers, odd levels and junk.
    const start = text.lastIndexOf("\n", from - 1) + 1;
    if (r < 0.6) stored.push({ from: start, level: Math.floor(random() * 8) - 1 });
    else if (r < 0.75) stored.push({ from, level: 1 + random() * 4 });
    else if (r < 0.85) stored.push({ from: start + 0.5, level: 2 });
    else if (r < 0.9) stored.push({ from: start, level: Number.NaN });
    else if (r < 0.95) stored.push({ from: String(start), level: 1 });
    else stored.push(null);
  }
  return { text, stored };
}

/** The whole reading: every entry checked with the document's own line lookup. */
function wholeMigration(text: string, stored: unknown[]): LevelOverride[] {
  const doc = Text.of(text.split("\n"));
  const { heading } = structureOf(doc);
  const valid = new Map<number, number>();
  for (const e of stored) {
    if (!e || typeof e !== "object") continue;
    const { from, level } = e as { from?: unknown; level?: unknown };
    if (typeof from !== "number" || !Number.isInteger(from) || from < 0 || from > doc.length) continue;
    if (typeof level !== "number" || !Number.isFinite(level)) continue;
    const line = doc.lineAt(from);
    if (line.from !== from || heading[line.number]) continue;
    valid.set(line.from, Math.max(0, Math.min(5, Math.trunc(level))));
  }
  return [...valid].map(([from, level]) => ({ from, level }));
}

describe("opening a note", () => {
  it("reads the stored levels as the whole reading does", () => {
    for (let seed = 1; seed <= 300; seed++) {
      const { text, stored } = randomNote(seed);
      const doc = EditorState.create({ doc: text }).doc;
      const got = migrateIndentLevels(doc, stored, 3);
      const want = wholeMigration(text, stored);
      // Order of first appearance is kept; compare as sets of lines and levels.
      expect([...got].sort((a, b) => a.from - b.from), `seed ${seed}`).toEqual(want.sort((a, b) => a.from - b.from));
      // Each line's level: the one the overrides give, read with and without the line starts.
      const state = EditorState.create({ doc, extensions: outlineState(got) });
      const carried = Text.of(text.split("\n"));
      const noStarts = { ...structureOf(carried), starts: undefined };
      // Read line by line before any whole reading (what the first screen does), then whole.
      const fresh = EditorState.create({ doc: Text.of(text.split("\n")), extensions: outlineState(got) });
      const readOne = levelReader(fresh);
      const lineByLine = [0, ...Array.from({ length: doc.lines }, (_, i) => readOne(i + 1))];
      const backwards = Array.from({ length: doc.lines }, (_, i) => readOne(doc.lines - i)).reverse();
      const levels = Array.from(effectiveLevels(state).levels);
      const byLine = Array.from(structureOf(doc).heading);
      for (const o of want) byLine[doc.lineAt(o.from).number] = o.level;
      expect(levels, `seed ${seed}`).toEqual(byLine);
      expect(lineByLine, `seed ${seed}`).toEqual(byLine);
      expect([0, ...backwards], `seed ${seed}`).toEqual(byLine);
      // The heading rows of the gutter: one at each heading's line start.
      const rows: number[] = [];
      EditorState.create({ doc, extensions: headingGutterClasses })
        .field(headingGutterClasses)
        .between(0, doc.length, (from) => void rows.push(from));
      const heading = structureOf(carried).heading;
      const headings: number[] = [];
      for (let n = 1; n <= doc.lines; n++) if (heading[n]) headings.push(doc.line(n).from);
      expect(rows, `seed ${seed}`).toEqual(headings);
      for (let from = -1; from <= text.length + 1; from += 1 + Math.floor(Math.max(0, from) / 7)) {
        const line = from >= 0 && from <= doc.length ? doc.lineAt(from) : null;
        const want = line && line.from === from ? line.number : 0;
        expect(lineStartingAt(doc, structureOf(doc), from), `seed ${seed} at ${from}`).toBe(want);
        expect(lineStartingAt(carried, noStarts, from), `seed ${seed} at ${from}`).toBe(want);
      }
    }
  });
});
