// Where the desktop wants the window's buttons: GTK's decoration layout ("appmenu:close",
// "close,minimize,maximize:"…), handed over at document start and again whenever the desktop's
// setting changes. None in a browser.
import { listenUntil, type Unlisten } from "./bridge";

declare global {
  interface Window {
    __TARVO_DECORATION__?: { layout?: unknown };
  }
}

/** The event that carries a new layout string to every window. */
export const WINDOW_BUTTONS_EVENT = "marco:botones-ventana";

/** The desktop's layout as the window was made; null where none was handed over. */
export function decorationLayout(): string | null {
  if (typeof window === "undefined") return null;
  const l = window.__TARVO_DECORATION__?.layout;
  return typeof l === "string" ? l : null;
}

/** Calls `h` with each new layout until the returned function is called. */
export function onDecorationLayoutChanged(h: (layout: string) => void): Unlisten {
  return listenUntil<unknown>(WINDOW_BUTTONS_EVENT, (p) => {
    if (typeof p === "string") h(p);
  });
}
