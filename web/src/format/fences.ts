/**
 * Fenced code, read line by line (used by the pill finder and the link scanner).
 *
 * `FenceTracker.line(text)` takes the next line and says whether it is code: the opening line, the
 * lines inside and the closing line all are.
 * A fence opens on up to 3 spaces, then 3 or more "`" or 3 or more "~" (a backtick fence whose rest
 * holds a backtick is no fence); it closes on up to 3 spaces, then at least as many of the same
 * character, then only spaces and tabs.
 */

const OPENING = /^ {0,3}(`{3,}|~{3,})(.*)$/;
const CLOSING = /^ {0,3}(`{3,}|~{3,})[ \t]*$/;

export class FenceTracker {
  private char = "";
  private length = 0;

  get open(): boolean {
    return this.length > 0;
  }

  line(text: string): boolean {
    if (this.length > 0) {
      const close = CLOSING.exec(text);
      if (close && close[1][0] === this.char && close[1].length >= this.length) this.length = 0;
      return true;
    }
    let i = 0;
    while (i < 3 && text.charCodeAt(i) === 32) i++;
    const first = text.charCodeAt(i);
    if (first !== 96 && first !== 126) return false;
    const open = OPENING.exec(text);
    if (!open || (open[1][0] === "`" && open[2].includes("`"))) return false;
    this.char = open[1][0];
    this.length = open[1].length;
    return true;
  }

  /** `line` for the line `doc[from, to)`, copying only lines that can open or close a fence. */
  lineIn(doc: string, from: number, to: number): boolean {
    let i = from;
    while (i < from + 3 && i < to && doc.charCodeAt(i) === 32) i++;
    const first = i < to ? doc.charCodeAt(i) : -1;
    if (first !== 96 && first !== 126) return this.length > 0;
    return this.line(doc.slice(from, to));
  }
}
