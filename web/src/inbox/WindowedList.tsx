// A list that draws only the rows near the scrolled view, so a thousand items open and filter as
// fast as a screenful. Rows may differ in height: each drawn row is measured and remembered by
// its key, and rows not yet drawn count with an estimate. Spacers above and below keep the
// scroll bar's size and position.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";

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
}

export function WindowedList<T>({ items, keyOf, renderRow, scroller, estimate, gap, overscan = 600 }: WindowedListProps<T>) {
  const heights = useRef(new Map<string, number>());
  const list = useRef<HTMLUListElement>(null);
  const [view, setView] = useState({ top: 0, height: typeof window === "undefined" ? 800 : window.innerHeight, width: 0 });
  const [, setMeasured] = useState(0);
  // The first draw fills only the view, so the list shows as soon as it can; the margins beyond
  // it are drawn just after.
  const [opened, setOpened] = useState(false);
  useEffect(() => {
    const t = setTimeout(() => setOpened(true), 0);
    return () => clearTimeout(t);
  }, []);

  // After the commit, when the scroller's own ref (an ancestor's) is attached.
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const read = () =>
      setView((v) => {
        const next = { top: el.scrollTop, height: el.clientHeight || v.height, width: el.clientWidth };
        return next.top === v.top && next.height === v.height && next.width === v.width ? v : next;
      });
    read();
    el.addEventListener("scroll", read, { passive: true });
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(read);
    resized?.observe(el);
    return () => {
      el.removeEventListener("scroll", read);
      resized?.disconnect();
    };
  }, [scroller]);

  // A new width wraps rows anew: the heights measured before no longer hold.
  const width = useRef(view.width);
  if (width.current !== view.width) {
    width.current = view.width;
    heights.current.clear();
  }

  const heightOf = (item: T) => heights.current.get(keyOf(item)) ?? estimate;
  const margin = opened ? overscan : 0;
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

  // Measures the drawn rows after every draw; a changed height draws again with the right spacers.
  // The rows themselves sit where the page's flow puts them, so only the spacers and the choice of
  // rows wait for that second draw, which comes after this one is on screen.
  const again = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(again.current), []);
  useLayoutEffect(() => {
    const ul = list.current;
    if (!ul) return;
    let changed = false;
    for (const li of Array.from(ul.children) as HTMLElement[]) {
      const key = li.dataset.rowKey;
      if (key === undefined) continue;
      const h = li.offsetHeight;
      if (h > 0 && heights.current.get(key) !== h) {
        heights.current.set(key, h);
        changed = true;
      }
    }
    if (changed && again.current === undefined) {
      again.current = setTimeout(() => {
        again.current = undefined;
        setMeasured((n) => n + 1);
      }, 0);
    }
  });

  return (
    <ul ref={list} style={{ paddingTop: firstTop, paddingBottom: rest }}>
      {drawn.map(renderRow)}
    </ul>
  );
}
