// Which window buttons the top bar draws, and on which side: the desktop's layout off a Mac, the
// Mac's own order (close, minimize, maximize at the left) on a Mac or when no layout is known.
import { isMacHost } from "../shared/desktopWords";

export type WindowButton = "close" | "minimize" | "maximize";

export interface WindowButtonSides {
  left: WindowButton[];
  right: WindowButton[];
}

export const MAC_LAYOUT = "close,minimize,maximize:";

const BUTTONS: readonly string[] = ["close", "minimize", "maximize"];

/**
 * GTK's decoration layout: the names before the colon go at the left, those after it at the
 * right; names other than the three buttons (icon, menu, appmenu, spacer) take no room here, and a
 * button named twice is drawn once, where it comes first. No colon: everything at the left.
 */
export function parseDecorationLayout(layout: string): WindowButtonSides {
  const colon = layout.indexOf(":");
  const [left, right] = colon < 0 ? [layout, ""] : [layout.slice(0, colon), layout.slice(colon + 1)];
  const seen = new Set<string>();
  const pick = (side: string) =>
    side
      .split(",")
      .map((n) => n.trim())
      .filter((n) => BUTTONS.includes(n) && !seen.has(n) && seen.add(n)) as WindowButton[];
  const l = pick(left);
  return { left: l, right: pick(right) };
}

/** The layout the top bar follows: the desktop's off a Mac, when the app was handed one. */
export function effectiveLayout(desktopLayout: string | null, mac: boolean = isMacHost()): string {
  return mac || desktopLayout === null ? MAC_LAYOUT : desktopLayout;
}

/** The room (px) a side of the title row leaves for its buttons: 20 px each, 4 px apart. */
export function buttonRoom(count: number): number {
  return count === 0 ? 9 : 6 + 24 * count;
}
