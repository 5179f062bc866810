// The interface's font lists, and how the desktop app shortens them. Its web engine looks up
// every family of a list through fontconfig, once per size and weight the page uses, and a
// family this machine lacks costs that lookup each time (most of the first style pass). The app
// finds at start which of the families named here are missing (window.__TARVO_FONTS__) and the
// lists leave those out: the font reached is the same, only sooner. In a browser the lists stay
// whole. (Imported by the build's configuration, so its imports name their files in full.)

/** The interface's text and its small code-like labels (styles.css declares the same). */
export const SANS_LIST = '"Inter", "Segoe UI", system-ui, sans-serif';
export const MONO_LIST = '"SF Mono", "JetBrains Mono", Menlo, monospace';
/** What follows the user's font in the editor's list. */
export const EDITOR_FALLBACK_LIST = "ui-monospace, Menlo, Consolas, monospace";
export const OFFERED_FONTS = [
  "Menlo", "Monaco", "SF Mono", "PT Mono", "Andale Mono", "Courier New", "Courier", "Consolas", "Cascadia Mono",
  "Lucida Console",
];
/**
 * Off a Mac the offered fonts are mostly missing: the monospaced families Linux desktops commonly
 * have are offered after them, so a user can pick one of the fonts the desktop has.
 */
export const LINUX_MONO_FONTS = [
  "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Ubuntu Mono", "Source Code Pro", "Fira Mono",
  "JetBrains Mono", "Hack", "Inconsolata", "Noto Mono",
];

/** Each family of a list as written (quoted or not) with its name. */
export function listFamilies(list: string): [written: string, name: string][] {
  const items = list.match(/"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|[^,]+/g) ?? [];
  return items
    .map((item) => item.trim())
    .filter((written) => written !== "")
    .map((written) => [written, unquote(written)]);
}

function unquote(written: string): string {
  if (written.startsWith('"')) {
    try {
      return String(JSON.parse(written));
    } catch {
      return written;
    }
  }
  return written.startsWith("'") ? written.slice(1, -1) : written;
}

/** The list without the families `missing` names; the list as it is when nothing would be left. */
export function withoutMissing(list: string, missing: readonly string[]): string {
  if (missing.length === 0) return list;
  const kept = listFamilies(list).filter(([, name]) => !missing.includes(name));
  return kept.length > 0 ? kept.map(([written]) => written).join(", ") : list;
}

/** Every family the lists name, for the desktop app to look up (its asset font-families.json). */
export function namedFamilies(): string[] {
  const lists = [SANS_LIST, MONO_LIST, EDITOR_FALLBACK_LIST].flatMap((l) => listFamilies(l).map(([, name]) => name));
  return [...new Set([...lists, ...OFFERED_FONTS, ...LINUX_MONO_FONTS])];
}
