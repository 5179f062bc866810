// The 33 named colours of the appearance: their CSS variables, the colour editor's groups
// and labels, the dark and light default sets and the anchors of the dark-to-light blend.
import { mixOklab, openNoteColor } from "./colors.ts";

export const COLOR_KEYS = [
  "background", "backgroundSecondary", "panel", "contextMenu", "text", "textSecondary", "textFaint", "hoverText",
  "border", "borderStrong", "accent", "accentSecondary", "onAccent", "code", "activeLine", "selection", "openNote",
  "danger", "success", "heading1", "heading2", "heading3", "heading4", "heading5", "checkboxBackground",
  "checkboxBorder", "checkboxChecked", "pillHeader", "pillBody", "pillCollapsed", "pillBorder", "pillComplete",
  "pillCollapsedMark",
] as const;

export type ColorKey = (typeof COLOR_KEYS)[number];
export type ColorSet = Record<ColorKey, string>;

export type ColorGroup = "Editor" | "Acentos" | "Títulos" | "Checks y píldoras";
export const COLOR_GROUPS: ColorGroup[] = ["Editor", "Acentos", "Títulos", "Checks y píldoras"];

/** key: [CSS variable, group, label, dark, light, dark end, light start] ("" = the midpoint). */
const TABLE: Record<ColorKey, [string, ColorGroup, string, string, string, string, string]> = {
  background: ["--bg", "Editor", "Fondo", "#0d0d0d", "#f1f1f3", "", ""],
  backgroundSecondary: ["--bg-2", "Editor", "Fondo secundario", "#161618", "#e4e4e8", "", ""],
  panel: ["--panel", "Editor", "Menús", "#1b1b1e", "#fafafd", "", ""],
  contextMenu: ["--context-menu", "Editor", "Menú de clic derecho", "#1f9d63", "#1f9d63", "", ""],
  text: ["--fg", "Editor", "Texto", "#ececec", "#202024", "#ffffff", "#000000"],
  textSecondary: ["--muted", "Editor", "Texto secundario", "#8e8e93", "#55555d", "#f1f1f4", "#000000"],
  textFaint: ["--faint", "Editor", "Texto tenue", "#5c5c61", "#65656d", "#dedee3", "#000000"],
  hoverText: ["--hover-fg", "Editor", "Texto al pasar el mouse", "#ffffff", "#101013", "#ffffff", "#000000"],
  border: ["--border", "Editor", "Bordes", "#29292d", "#c9c9cf", "#c9c9cf", "#303035"],
  borderStrong: ["--border-strong", "Editor", "Bordes resaltados", "#424247", "#a4a4ad", "#e3e3e7", "#1e1e22"],
  accent: ["--accent", "Acentos", "Acento", "#10a37f", "#08745d", "#68e4bf", "#002b23"],
  accentSecondary: ["--accent-2", "Acentos", "Acento secundario", "#19c08f", "#0a8066", "#80edcd", "#00352a"],
  onAccent: ["--on-accent", "Acentos", "Texto sobre acento", "#04130d", "#ffffff", "#082018", "#ffffff"],
  code: ["--code-fg", "Acentos", "Código", "#e6b673", "#875019", "#ffd49a", "#4a2500"],
  activeLine: ["--active-line", "Acentos", "Línea activa", "#151515", "#e5e5e9", "", ""],
  selection: ["--selection", "Acentos", "Selección", "#17473d", "#b8ddd4", "#315f56", "#a8d3c8"],
  openNote: ["--open-note", "Acentos", "Nota abierta", "", "", "", ""],
  danger: ["--danger", "Acentos", "Error", "#ff6b6b", "#b43838", "#ffb0b0", "#5a0808"],
  success: ["--ok", "Acentos", "Completado", "#10a37f", "#08745d", "#68e4bf", "#002b23"],
  heading1: ["--heading-1", "Títulos", "Título #", "#3a9cb5", "#176f84", "#83e0f4", "#002832"],
  heading2: ["--heading-2", "Títulos", "Título ##", "#4aa138", "#35722c", "#a2e58e", "#11320d"],
  heading3: ["--heading-3", "Títulos", "Título ###", "#e29245", "#96541f", "#ffd19e", "#3a1b00"],
  heading4: ["--heading-4", "Títulos", "Título ####", "#b58ae6", "#7151a0", "#d7bdff", "#28143f"],
  heading5: ["--heading-5", "Títulos", "Título #####", "#dc789b", "#9a4668", "#ffb5d1", "#3b1022"],
  checkboxBackground: ["--checkbox-bg", "Checks y píldoras", "Check vacío", "#222225", "#ffffff", "", ""],
  checkboxBorder: ["--checkbox-border", "Checks y píldoras", "Borde del check", "#77777e", "#66666e", "#efeff2", "#2b2b30"],
  checkboxChecked: ["--checkbox-checked", "Checks y píldoras", "Check marcado", "#285f52", "#2d7967", "#3f9f85", "#16483d"],
  pillHeader: ["--pill-header", "Checks y píldoras", "Título de píldora", "#232326", "#e2e2e6", "", ""],
  pillBody: ["--pill-body", "Checks y píldoras", "Cuerpo de píldora", "#171719", "#f7f7f9", "", ""],
  pillCollapsed: ["--pill-collapsed", "Checks y píldoras", "Píldora colapsada", "#303034", "#d9d9de", "", ""],
  pillBorder: ["--pill-border", "Checks y píldoras", "Borde de píldora", "#414146", "#b1b1b9", "#d7d7dc", "#343439"],
  pillComplete: ["--pill-complete", "Checks y píldoras", "Píldora terminada", "#285f52", "#9dcfc1", "#49a48c", "#78b7a6"],
  pillCollapsedMark: ["--pill-collapsed-mark", "Checks y píldoras", "Marca >>>", "#6ca9ba", "#347387", "#9edced", "#0d3038"],
};

export const cssVariable = (k: ColorKey) => TABLE[k][0];
export const colorGroup = (k: ColorKey) => TABLE[k][1];
export const colorLabel = (k: ColorKey) => TABLE[k][2];

function defaultSet(column: 3 | 4): ColorSet {
  const set = {} as ColorSet;
  for (const k of COLOR_KEYS) set[k] = TABLE[k][column];
  set.openNote = openNoteColor(set.backgroundSecondary, set.accent);
  return set;
}

const DARK = Object.freeze(defaultSet(3));
const LIGHT = Object.freeze(defaultSet(4));

export const darkDefaults = (): ColorSet => ({ ...DARK });
export const lightDefaults = (): ColorSet => ({ ...LIGHT });

/** The colour set the dark-to-light bar gives at a tone of 0 to 100. */
export function toneColors(tone: number): ColorSet {
  const e = Math.min(100, Math.max(0, Math.floor(tone + 0.5)));
  if (e === 0) return darkDefaults();
  if (e === 100) return lightDefaults();
  const set = {} as ColorSet;
  for (const k of COLOR_KEYS) {
    const [, , , dark, light, darkEnd, lightStart] = TABLE[k];
    if (k === "openNote") {
      set[k] = "";
      continue;
    }
    const mid = mixOklab(dark, light, 0.5);
    set[k] = e <= 50 ? mixOklab(dark, darkEnd || mid, e / 50) : mixOklab(lightStart || mid, light, (e - 50) / 50);
  }
  set.openNote = openNoteColor(set.backgroundSecondary, set.accent);
  return set;
}
