// The appearance record kept in local storage, read leniently, and how it becomes the CSS
// variables on the document root.
import { EditorEvent, fire } from "../events/editorEvents";
import { missingFontFamilies } from "../native";
import { writeStored } from "../shared/storage";
import { brightness, contrastRatio, LIGHT_BACKGROUND, LIGHT_SURFACE, parseHex, pickReadable, straightBlend, openNoteColor } from "./colors";
import { EDITOR_FALLBACK_LIST, withoutMissing } from "./families";
import { APPEARANCE_KEY } from "./keys";
import { COLOR_KEYS, cssVariable, darkDefaults, type ColorSet } from "./palette";

export interface AppearanceSettings {
  font: string;
  fontSize: number;
  lineHeight: number;
  headingScales: number[];
  gray: number;
  tone: number;
  colors: ColorSet;
  whiteOnHover: boolean;
  skin: string | null;
}

export const CONTEXT_MENU_COLOR = "#1f9d63";
const OLD_CONTEXT_MENU_COLOR = "#f2e6ad";
export { OFFERED_FONTS } from "./families";

/** [min, max, step, default] of each number field. */
export const RANGES = {
  fontSize: [11, 24, 1, 15],
  lineHeight: [1.3, 2.2, 0.05, 1.7],
  headingScale: [80, 200, 5, 100],
  gray: [0, 80, 1, 13],
  tone: [0, 100, 1, 0],
} as const;
export type NumberField = keyof typeof RANGES;

/** Snaps a stored value to its field's step and range; anything but a finite number gives the default. */
export function readNumber(value: unknown, field: NumberField): number {
  const [min, max, step, def] = RANGES[field];
  if (typeof value !== "number" || !Number.isFinite(value)) return def;
  const snapped = Math.round(Math.floor(value / step + 0.5) * step * 100) / 100;
  return Math.min(max, Math.max(min, snapped));
}

const isColor = (v: unknown): v is string => typeof v === "string" && /^#[0-9a-fA-F]{6}$/.test(v);

export const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

/** A complete colour set from a stored value: each valid key, else the fallback's, else the dark default. */
export function readColorSet(raw: unknown, fallback?: ColorSet): ColorSet {
  const src = isPlainObject(raw) ? raw : {};
  const dark = darkDefaults();
  const set = {} as ColorSet;
  for (const k of COLOR_KEYS) {
    const v = src[k];
    set[k] = isColor(v) ? v.toLowerCase() : (fallback?.[k] ?? dark[k]);
  }
  if (set.contextMenu === OLD_CONTEXT_MENU_COLOR) set.contextMenu = CONTEXT_MENU_COLOR;
  const stored = src.openNote;
  set.openNote = isColor(stored) ? stored.toLowerCase() : openNoteColor(set.backgroundSecondary, set.accent);
  return set;
}

const grey = (g: number) => "#" + g.toString(16).padStart(2, "0").repeat(3);

export function defaultAppearance(): AppearanceSettings {
  return {
    font: "Menlo",
    fontSize: 15,
    lineHeight: 1.7,
    headingScales: [100, 100, 100, 100, 100],
    gray: 13,
    tone: 0,
    colors: darkDefaults(),
    whiteOnHover: true,
    skin: "Tarvo",
  };
}

/** The font field's rule: a string that is not blank, kept as written. */
export const readFont = (v: unknown): string | null => (typeof v === "string" && v.trim() !== "" ? v : null);

export function readHeadingScales(v: unknown): number[] {
  const a = Array.isArray(v) ? v : [];
  return [0, 1, 2, 3, 4].map((i) => readNumber(a[i], "headingScale"));
}

/** The stored record, normalised field by field. */
export function loadAppearance(): AppearanceSettings {
  try {
    // Unlike the other settings, storage that cannot be read gives the plain defaults.
    const text = window.localStorage.getItem(APPEARANCE_KEY);
    const raw: unknown = text === null ? null : JSON.parse(text);
    const r = isPlainObject(raw) ? raw : {};
    const gray = readNumber(r.gray, "gray");
    const fallback = darkDefaults();
    fallback.background = grey(gray);
    fallback.backgroundSecondary = grey(Math.min(gray + 9, 89));
    fallback.panel = grey(Math.min(gray + 14, 94));
    return {
      font: readFont(r.font) ?? "Menlo",
      fontSize: readNumber(r.fontSize, "fontSize"),
      lineHeight: readNumber(r.lineHeight, "lineHeight"),
      headingScales: readHeadingScales(r.headingScales),
      gray,
      tone: readNumber(r.tone, "tone"),
      colors: readColorSet(r.colors, fallback),
      whiteOnHover: typeof r.whiteOnHover === "boolean" ? r.whiteOnHover : true,
      skin: raw === null ? "Tarvo" : typeof r.skin === "string" ? r.skin : null,
    };
  } catch {
    return defaultAppearance();
  }
}

/** False when the storage refused the write. */
export function saveAppearance(s: AppearanceSettings): boolean {
  return writeStored(APPEARANCE_KEY, JSON.stringify(s));
}

/** The editor's font family: the name as a quoted string, then the fallback families (less those
 * the desktop app found missing). */
export const fontStack = (font: string) =>
  withoutMissing(JSON.stringify(font) + ", " + EDITOR_FALLBACK_LIST, missingFontFamilies());

/** The nine points of the accent-to-second-accent gradient behind the avatar's initials. */
const avatarSamples = (c: ColorSet) =>
  Array.from({ length: 9 }, (_, k) => straightBlend(c.accent, c.accentSecondary, 0.25 + 0.0625 * k));

export function appearanceVariables(s: AppearanceSettings): [string, string][] {
  const c = s.colors;
  const [r, g, b] = parseHex(c.backgroundSecondary);
  const lightBg = brightness(c.background) > LIGHT_BACKGROUND;
  const whiteOnOpen = contrastRatio("#ffffff", c.openNote) >= 3;
  const vars: [string, string][] = [
    ["--editor-font", fontStack(s.font)],
    ["--editor-font-size", s.fontSize + "px"],
    ["--editor-line-height", String(s.lineHeight)],
    ["--context-menu-fg", brightness(c.contextMenu) > LIGHT_SURFACE ? "#28261e" : "#faf8ed"],
    ["--context-menu-alpha", lightBg ? "84%" : "58%"],
    ["--context-menu-alpha-hover", lightBg ? "94%" : "76%"],
    ["--glass-strong", `rgba(${r}, ${g}, ${b}, 0.93)`],
    ["--open-note-fg", whiteOnOpen ? "#ffffff" : pickReadable(c.text, [c.openNote])],
    ["--open-note-icon", whiteOnOpen ? "#ffffff" : pickReadable(c.accentSecondary, [c.openNote])],
    ["--avatar-fg", pickReadable(c.onAccent, avatarSamples(c))],
  ];
  s.headingScales.forEach((h, i) => vars.push([`--heading-${i + 1}-scale`, String(h / 100)]));
  for (const k of COLOR_KEYS) vars.push([cssVariable(k), c[k]]);
  return vars;
}

export const WHITE_HOVER_CLASS = "editor-white-hover";

/**
 * Puts the record on the root element; call before the frame that must show it. Only the
 * variables whose value changed are written, and nothing here reads computed styles, so the
 * restyle happens once, in the frame.
 */
export function applyAppearance(s: AppearanceSettings): void {
  const root = document.documentElement;
  for (const [name, value] of appearanceVariables(s)) {
    if (root.style.getPropertyValue(name) !== value) root.style.setProperty(name, value);
  }
  root.classList.toggle(WHITE_HOVER_CLASS, s.whiteOnHover);
  fire(EditorEvent.appearanceChanged);
}
