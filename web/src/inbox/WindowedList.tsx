// A list that draws only the rows near the scrolled view, so a thousand items open and filter as
// fast as a screenful. Rows may differ in height: each drawn row is measured and remembered by
// its key, and rows not yet drawn count with an estimate. Spacers above and below keep the
// scroll bar's size and position.
//
// Nothing is read from the page while a draw is being made: sizes are read once that draw is on
// screen, when the layout is already done, and a changed size draws again after it.
import { useCallback, useEffect, useRef, useState, type ReactNode, type RefObject } from "react";

interface WindowedListProps<T> {
  items: readonly T[];
  keyOf(item: T): string;
  /** One row: an element with React key and `data-row-key` both `keyOf(item)`, for measuring. */
  renderRow(item: T): ReactNode;
  /** The element that scrolls (the list's own box). */
  scroller: RefObject<HTMLElement | null>;
  /** Height guessed for a row never drawn, in pixels. */
  estimate: number;
  /** Space between rows, as the list's style sets it. */
  gap: number;
  /** Pixels drawn beyond each edge of the view. */
  overscan?: number;
  /**
   * When this value changes (a new search), only the rows in view are drawn, and the margins
   * beyond it once the value has stayed for a moment. On the list's first draw the margins
   * follow as soon as the view's rows are on screen.
   */
  viewFirst?: unknown;
}

/** Runs `f` once the next frame has been drawn (soon, where there are no frames); answers a cancel. */
function afterFrame(f: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  if (typeof requestAnimationFrame !== "function") {
    timer = setTimeout(f, 0);
    return () => clearTimeout(timer);
  }
  const frame = requestAnimationFrame(() => void (timer = setTimeout(f, 0)));
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

// Before the list's first draw no margins have been drawn.
const NOTHING_YET = -1;
const TYPING_PAUSE_MS = 200;

export function WindowedList<T>({ items, keyOf, renderRow, scroller, estimate, gap, overscan = 600, viewFirst }: WindowedListProps<T>) {
  const heights = useRef(new Map<string, number>());
  const width = useRef(-1);
  const list = useRef<HTMLUListElement>(null);
  const [view, setView] = useState(() => ({ top: 0, height: typeof window === "undefined" ? 800 : window.innerHeight }));
  const [, setMeasured] = useState(0);
  // Every new value of `viewFirst` counts as a new one, even one seen before (a letter typed
  // and erased): the margins are drawn for one of these counts.
  const round = useRef({ value: viewFirst, count: 0 });
  if (!Object.is(round.current.value, viewFirst)) round.current = { value: viewFirst, count: round.current.count + 1 };
  const count = round.current.count;
  const [filledFor, setFilledFor] = useState(NOTHING_YET);
  const filled = filledFor === count;
  const filledRef = useRef(filledFor);
  filledRef.current = filledFor;
  // After a search key the margins wait until the typing pauses: drawn after every key they
  // would be thrown away by the next one, and their work would stand in its way.
  useEffect(() => {
    if (filled || filledFor === NOTHING_YET) return;
    let cancel = () => {};
    const t = setTimeout(() => void (cancel = afterFrame(() => setFilledFor(count))), TYPING_PAUSE_MS);
    return () => {
      clearTimeout(t);
      cancel();
    };
  }, [filled, filledFor, count]);

  /** Reads the view and the drawn rows' heights; draws again only when one of them changed. */
  const measure = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    let changed = false;
    // A new width wraps rows anew: the heights measured before no longer hold.
    if (el.clientWidth !== width.current) {
      width.current = el.clientWidth;
      changed = heights.current.size > 0;
      heights.current.clear();
    }
    for (const li of Array.from(list.current?.children ?? []) as HTMLElement[]) {
      const key = li.dataset.rowKey;
      if (key === undefined) continue;
      const h = li.offsetHeight;
      if (h > 0 && heights.current.get(key) !== h) {
        heights.current.set(key, h);
        changed = true;
      }
    }
    const top = el.scrollTop;
    const height = el.clientHeight;
    setView((v) => (top === v.top && (height === v.height || !height) ? v : { top, height: height || v.height }));
    if (changed) setMeasured((n) => n + 1);
  }, [scroller]);

  // After every draw, once it is on screen, its sizes are read (and after the list's first draw
  // its margins added, in the same draw). One such step waits at a time and reads the latest
  // draw; the first margins wait for a frame that showed the latest draw.
  const latest = useRef(count);
  latest.current = count;
  const draws = useRef(0);
  const pending = useRef<(() => void) | null>(null);
  const settle = useCallback(() => {
    const seen = draws.current;
    pending.current = afterFrame(() => {
      pending.current = null;
      measure();
      if (draws.current !== seen) settle();
      else if (filledRef.current === NOTHING_YET) setFilledFor(latest.current);
    });
  }, [measure]);
  useEffect(() => {
    draws.current += 1;
    if (!pending.current) settle();
  });
  useEffect(() => () => pending.current?.(), []);

  // The view follows the scroll at once, and a new size of the scroller after its frame.
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    el.addEventListener("scroll", measure, { passive: true });
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => pending.current ?? settle());
    resized?.observe(el);
    return () => {
      el.removeEventListener("scroll", measure);
      resized?.disconnect();
    };
  }, [scroller, measure, settle]);

  const heightOf = (item: T) => heights.current.get(keyOf(item)) ?? estimate;
  const margin = filled ? overscan : 0;
  const from = view.top - margin;
  const to = view.top + view.height + margin;
  let offset = 0;
  let first = items.length;
  let firstTop = 0;
  let last = items.length;
  for (let i = 0; i < items.length; i++) {
    const bottom = offset + heightOf(items[i]);
    if (first === items.length && bottom >= from) {
      first = i;
      firstTop = offset;
    }
    if (offset > to) {
      last = i;
      break;
    }
    offset = bottom + gap;
  }
  let rest = 0;
  for (let i = last; i < items.length; i++) rest += heightOf(items[i]) + gap;
  const drawn = items.slice(first, last);

  return (
    <ul ref={list} style={{ paddingTop: firstTop, paddingBottom: rest }}>
      {drawn.map(renderRow)}
    </ul>
  );
}
