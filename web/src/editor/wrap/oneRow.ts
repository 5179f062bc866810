// Lines that certainly take one row. A line of plain text whose every character, counted as wide
// as the widest letter of its style, still fits the room of its first row, is as tall as any
// other one-row line drawn with the same styles: only the first of them is copied and measured
// off screen, so a long note's short lines (most of its lines) cost no layout of their own.
import type { CopyPart } from "../offScreen";

/** Text drawn from the editor's own font, without tabs: printable ASCII and Latin-1. */
const PLAIN = /^[\x20-\x7e\xa1-\xff]*$/;
/** The widest of those characters in common fonts: a style's advance is the widest of them. */
const WIDE = ["W", "M", "@", "%", "m", "w", "Æ", "Ð", "©", "®", "¼", "½", "¾"];
/** Each wide character is laid out this many times over (its advance is the run's width over it). */
const REPEAT = 3;
/** Room left over for rounding, in pixels. */
const SLACK = 2;

/** A line read as plain text: its line attributes (and their key), and its text runs with their classes. */
export interface PlainLine {
  lineKey: string;
  attributes: readonly [string, string][];
  runs: readonly { length: number; cls: string }[];
}

export const isPlainText = (text: string): boolean => PLAIN.test(text);

interface Probe {
  lineKey: string;
  cls: string;
  copy: { attributes: readonly [string, string][]; parts: CopyPart[] };
}

export class OneRow {
  /** The room of the first row, by line key. */
  private readonly room = new Map<string, number>();
  /** The widest character's advance, by line key and class. */
  private readonly advance = new Map<string, number>();
  /** The height of a one-row line, by line key and the classes of its runs. */
  private readonly heights = new Map<string, number>();
  private readonly probes = new Map<string, Probe>();

  /**
   * The key of the one-row lines like this one when it certainly fits one row; null when it may
   * not, or when the measures of its styles are still to be taken (they are asked for).
   */
  rowKey(line: PlainLine): string | null {
    const room = this.room.get(line.lineKey);
    let width = 0;
    let missing = room === undefined;
    for (const run of line.runs) {
      const advance = this.advance.get(line.lineKey + "\u0004" + run.cls);
      if (advance === undefined) {
        missing = true;
        this.ask(line, run.cls);
      } else width += run.length * advance;
    }
    if (missing) {
      if (room === undefined) this.ask(line, "");
      return null;
    }
    if (width > room! - SLACK) return null;
    return line.lineKey + "\u0003" + [...new Set(line.runs.map((r) => r.cls))].sort().join(" ");
  }

  height(rowKey: string): number | undefined {
    return this.heights.get(rowKey);
  }

  remember(rowKey: string, height: number): void {
    this.heights.set(rowKey, height);
  }

  private ask(line: PlainLine, cls: string) {
    const key = line.lineKey + "\u0004" + cls;
    if (this.advance.has(key) || this.probes.has(key)) return;
    const parts = WIDE.map((ch) => ({ text: ch.repeat(REPEAT), cls }));
    this.probes.set(key, { lineKey: line.lineKey, cls, copy: { attributes: line.attributes, parts } });
  }

  /** The copies that take the measures asked for (each a line of wide characters in one style). */
  takeProbes(): Probe[] {
    const out = [...this.probes.values()];
    this.probes.clear();
    return out;
  }

  /** Reads a probe's line element laid out off screen, `scale` the editor's horizontal scale. */
  read(probe: Probe, el: HTMLElement, scale: number): void {
    const style = getComputedStyle(el);
    const room = el.getBoundingClientRect().width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - (parseFloat(style.textIndent) || 0);
    this.room.set(probe.lineKey, room / scale);
    let advance = 0;
    for (const span of el.children) advance = Math.max(advance, span.getBoundingClientRect().width / REPEAT);
    this.advance.set(probe.lineKey + "\u0004" + probe.cls, advance / scale);
  }
}
