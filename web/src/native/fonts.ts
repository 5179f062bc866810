// The font families the desktop app found missing on this machine before the page loaded
// (appearance/families.ts says why); none in a browser.

declare global {
  interface Window {
    __TARVO_FONTS__?: { missing?: unknown };
  }
}

export function missingFontFamilies(): readonly string[] {
  if (typeof window === "undefined") return [];
  const m = window.__TARVO_FONTS__?.missing;
  return Array.isArray(m) ? m.filter((f): f is string => typeof f === "string") : [];
}
