// Outline layouts of notes: the per-line level overrides live outside the note text,
// keyed by a fingerprint of the text they belong to. Tab records and the layout map
// are stored in local storage, so the fingerprint must never change its form.
import { lazyField } from "../shared/lazyField";

/** One line's outline level: `from` is the UTF-16 offset of the line start. */
export interface LevelOverride {
  from: number;
  level: number;
}

/**
 * Levels written out only when first read: the editor's list after a keystroke, whose entries
 * after the edit have only moved. Readers of a tab or record see a plain field.
 */
export interface LevelSource {
  readonly list: readonly LevelOverride[];
}

export interface LayoutRecord {
  fingerprint: string;
  indentLevels: LevelOverride[];
  /** Present, with 3, only when the levels follow the current model. */
  version?: 3;
}

/**
 * "{length}:{hash}": the length in UTF-16 code units and a 32-bit FNV-1a hash over
 * those code units (whole 16-bit units, not UTF-8 bytes), in lowercase hex.
 */
export function layoutFingerprint(text: string): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return `${text.length}:${(h >>> 0).toString(16)}`;
}

/**
 * The layout record of a text with these levels; `fingerprint`, when given, is the text's own.
 * Without it, the fingerprint is taken the first time it is read (when the record is stored
 * or compared with a file's), not when the record is made: an edit replaces the record on
 * every keystroke, and a long note must not be hashed for each of them.
 */
export function layoutRecordFor(
  text: string | (() => string),
  levels: readonly LevelOverride[] | LevelSource,
  version3: boolean,
  fingerprint?: string,
  /** The levels are never changed in place (the editor's own): kept, not copied; a source is read when first asked for. */
  shareLevels = false,
): LayoutRecord {
  const source = "list" in levels ? levels : null;
  const list = source ? null : (levels as readonly LevelOverride[]);
  const indentLevels = list ? (shareLevels ? (list as LevelOverride[]) : list.map((l) => ({ ...l }))) : [];
  let r: LayoutRecord;
  if (fingerprint !== undefined) {
    r = { fingerprint, indentLevels };
  } else {
    let known: string | undefined;
    let source: string | (() => string) | undefined = text;
    r = {
      // An own, enumerable getter: JSON and copies see a plain field in its usual place.
      get fingerprint(): string {
        if (known === undefined) {
          known = layoutFingerprint(typeof source === "function" ? source() : (source as string));
          source = undefined;
        }
        return known;
      },
      indentLevels,
    };
  }
  if (source) {
    // Same place among the fields as a plain one, so records compare and print alike.
    lazyField(r, "indentLevels", shareLevels ? () => source.list as LevelOverride[] : () => source.list.map((l) => ({ ...l })));
  }
  if (version3) r.version = 3;
  return r;
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

/** Stored overrides: only entries with a whole-number `from` and a finite `level`. */
export function readLevels(v: unknown): LevelOverride[] {
  if (!Array.isArray(v)) return [];
  const out: LevelOverride[] = [];
  for (const e of v) {
    if (!isRecord(e)) continue;
    const { from, level } = e;
    if (typeof from === "number" && Number.isInteger(from) && typeof level === "number" && Number.isFinite(level)) {
      out.push({ from, level });
    }
  }
  return out;
}

/** A layout map read back from storage: records without a string fingerprint or a level list are dropped. */
export function readLayouts(v: unknown): Record<string, LayoutRecord> {
  const out: Record<string, LayoutRecord> = {};
  if (!isRecord(v)) return out;
  for (const [path, r] of Object.entries(v)) {
    if (!isRecord(r) || typeof r.fingerprint !== "string" || !Array.isArray(r.indentLevels)) continue;
    const rec: LayoutRecord = { fingerprint: r.fingerprint, indentLevels: readLevels(r.indentLevels) };
    if (r.version === 3) rec.version = 3;
    out[path] = rec;
  }
  return out;
}

/** The stored outline levels of `text`: those of a current record made for that very text, else none. */
export function storedLevelsOf(rec: LayoutRecord | undefined, text: string): LevelOverride[] | null {
  return rec && rec.version === 3 && rec.fingerprint === layoutFingerprint(text) ? rec.indentLevels : null;
}
