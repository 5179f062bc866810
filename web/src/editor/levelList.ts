// The outline's override list as the editor keeps it from state to state. Typing inside a line
// moves every entry after that line by the same length; the list records that as one offset
// from an index on, instead of a new list of moved entries per keystroke, and writes the moved
// entries out the first time someone reads the list whole (a save, a level change, undo).

/** One line's override: `from` is the offset of the line start. */
export interface LevelOverride {
  from: number;
  level: number;
}

export class LevelList {
  private whole: readonly LevelOverride[] | null;

  private constructor(
    private readonly base: readonly LevelOverride[],
    /** Entries from this index on stand `delta` further on than `base` says. */
    private readonly shiftAt: number,
    private readonly delta: number,
  ) {
    this.whole = delta === 0 ? base : null;
  }

  /** A list of sorted entries, kept as given (never changed in place). */
  static of(list: readonly LevelOverride[]): LevelList {
    return new LevelList(list, list.length, 0);
  }

  static readonly empty = LevelList.of(Object.freeze([]));

  get length(): number {
    return this.base.length;
  }

  /** Where entry `i` stands. */
  from(i: number): number {
    return i >= this.shiftAt ? this.base[i].from + this.delta : this.base[i].from;
  }

  level(i: number): number {
    return this.base[i].level;
  }

  /** The index of the first entry at or after `from`. */
  indexFrom(from: number): number {
    let lo = 0;
    let hi = this.base.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.from(mid) < from) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  /** The override of the line starting at `from`, if it has one. */
  at(from: number): number | undefined {
    const i = this.indexFrom(from);
    return i < this.base.length && this.from(i) === from ? this.base[i].level : undefined;
  }

  /** The entries, written out once (entries before the shift are shared, never copied). */
  get list(): readonly LevelOverride[] {
    if (!this.whole) {
      const out = this.base.slice(0, this.shiftAt);
      for (let i = this.shiftAt; i < this.base.length; i++) out.push({ from: this.base[i].from + this.delta, level: this.base[i].level });
      this.whole = out;
    }
    return this.whole;
  }

  /** This list with every entry from index `at` on moved by `delta`. */
  shifted(at: number, delta: number): LevelList {
    if (delta === 0 || at >= this.base.length) return this;
    // Keys typed on the same line add up to one offset; a new line of typing writes the last one out.
    if (this.delta === 0 || at === this.shiftAt) return new LevelList(this.base, at, this.delta + delta);
    return new LevelList(this.list, at, delta);
  }
}
