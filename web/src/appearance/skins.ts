// Skins: named colour sets. Thirteen are built in; the user's own are stored with the
// typography that was in use when they were saved.
import { writeStored } from "../shared/storage";
import { mixOklab, openNoteColor } from "./colors";
import { OLD_PALETTES_KEY, SKINS_KEY } from "./keys";
import { COLOR_KEYS, darkDefaults, lightDefaults, type ColorKey, type ColorSet } from "./palette";
import {
  CONTEXT_MENU_COLOR,
  isPlainObject,
  readColorSet,
  readFont,
  readHeadingScales,
  readNumber,
  type AppearanceSettings,
} from "./settings";

export interface Typography {
  font: string;
  fontSize: number;
  lineHeight: number;
  headingScales: number[];
}

export interface Skin {
  name: string;
  description?: string;
  colors: ColorSet;
  typography?: Typography;
  builtIn: boolean;
}

export const MAX_SKIN_NAME = 80;

type Base = Partial<ColorSet> & Pick<ColorSet, "background" | "text" | "accent">;

/** A whole colour set from a few base colours, for a dark or a light skin. */
export function skinColors(kind: "dark" | "light", base: Base): ColorSet {
  const dark = kind === "dark";
  const n = base.background;
  const r = base.text;
  const i = base.success ?? base.accent;
  const nr = (d: number, l: number) => mixOklab(n, r, dark ? d : l);
  const accent = base.accent;
  const set: ColorSet = { ...(dark ? darkDefaults() : lightDefaults()) };
  Object.assign(set, {
    background: n,
    backgroundSecondary: nr(0.05, 0.06),
    panel: nr(0.08, 0.02),
    contextMenu: CONTEXT_MENU_COLOR,
    text: r,
    textSecondary: mixOklab(r, n, 0.32),
    textFaint: mixOklab(r, n, dark ? 0.55 : 0.48),
    hoverText: dark ? mixOklab(r, "#ffffff", 0.7) : mixOklab(r, "#000000", 0.6),
    border: nr(0.13, 0.16),
    borderStrong: nr(0.24, 0.3),
    accent,
    accentSecondary: base.accentSecondary ?? mixOklab(accent, r, 0.25),
    onAccent: dark ? n : "#ffffff",
    code: base.code ?? accent,
    activeLine: nr(0.035, 0.04),
    selection: mixOklab(n, accent, dark ? 0.3 : 0.22),
    danger: base.danger ?? (dark ? "#ff6b6b" : "#b43838"),
    success: i,
    heading1: base.heading1 ?? accent,
    heading2: base.heading2 ?? i,
    heading3: base.heading3 ?? base.code ?? accent,
    heading4: base.heading4 ?? base.accentSecondary ?? accent,
    heading5: base.heading5 ?? base.danger ?? accent,
    checkboxBackground: dark ? nr(0.07, 0) : "#ffffff",
    checkboxBorder: nr(0.45, 0.55),
    checkboxChecked: mixOklab(n, i, dark ? 0.55 : 0.75),
    pillHeader: nr(0.08, 0.07),
    pillBody: nr(0.03, 0.025),
    pillCollapsed: nr(0.13, 0.11),
    pillBorder: nr(0.22, 0.25),
    pillComplete: mixOklab(n, i, dark ? 0.45 : 0.35),
    pillCollapsedMark: base.pillCollapsedMark ?? base.heading1 ?? accent,
  });
  for (const k of Object.keys(base) as ColorKey[]) if (k !== "openNote") set[k] = base[k]!;
  set.openNote = base.openNote ?? openNoteColor(set.backgroundSecondary, set.accent);
  return set;
}

const BUILT_IN: [string, string, "dark" | "light" | null, Partial<ColorSet>][] = [
  ["Tarvo", "El oscuro de siempre", null, {}],
  ["Tarvo claro", "Claro y sobrio", null, {}],
  ["Dracula", "Violeta y rosa sobre gris azulado", "dark", {
    background: "#282a36", text: "#f8f8f2", accent: "#bd93f9", accentSecondary: "#ff79c6", code: "#f1fa8c",
    success: "#50fa7b", danger: "#ff5555", textSecondary: "#c6c8d8", textFaint: "#7c86b4", heading1: "#bd93f9",
    heading2: "#ff79c6", heading3: "#8be9fd", heading4: "#50fa7b", heading5: "#ffb86c", selection: "#44475a",
    backgroundSecondary: "#21222c", panel: "#343746",
  }],
  ["Nord", "Azules árticos y calmos", "dark", {
    background: "#2e3440", text: "#eceff4", accent: "#88c0d0", accentSecondary: "#81a1c1", code: "#ebcb8b",
    success: "#a3be8c", danger: "#bf616a", textSecondary: "#d8dee9", textFaint: "#7b88a1", heading1: "#88c0d0",
    heading2: "#a3be8c", heading3: "#ebcb8b", heading4: "#b48ead", heading5: "#d08770", backgroundSecondary: "#3b4252",
    panel: "#3b4252", border: "#434c5e", borderStrong: "#4c566a", selection: "#434c5e",
  }],
  ["One Dark", "El oscuro clásico de Atom", "dark", {
    background: "#282c34", text: "#abb2bf", accent: "#61afef", accentSecondary: "#c678dd", code: "#e5c07b",
    success: "#98c379", danger: "#e06c75", textSecondary: "#9da5b4", textFaint: "#636d83", heading1: "#e06c75",
    heading2: "#98c379", heading3: "#e5c07b", heading4: "#61afef", heading5: "#c678dd", backgroundSecondary: "#21252b",
    panel: "#2c313a", selection: "#3e4451",
  }],
  ["Monokai", "Contraste vivo sobre oliva oscuro", "dark", {
    background: "#272822", text: "#f8f8f2", accent: "#a6e22e", accentSecondary: "#66d9ef", code: "#e6db74",
    success: "#a6e22e", danger: "#f92672", textSecondary: "#cfcfc2", textFaint: "#8f8a73", heading1: "#66d9ef",
    heading2: "#a6e22e", heading3: "#e6db74", heading4: "#ae81ff", heading5: "#f92672", backgroundSecondary: "#1e1f1c",
    panel: "#3e3d32", selection: "#49483e",
  }],
  ["Solarized oscuro", "Azul petróleo de Quenbarro", "dark", {
    background: "#002b36", text: "#93a1a1", accent: "#268bd2", accentSecondary: "#2aa198", code: "#b58900",
    success: "#859900", danger: "#dc322f", textSecondary: "#839496", textFaint: "#62777d", heading1: "#268bd2",
    heading2: "#859900", heading3: "#b58900", heading4: "#6c71c4", heading5: "#d33682", backgroundSecondary: "#073642",
    panel: "#073642", onAccent: "#fdf6e3",
  }],
  ["Solarized claro", "Papel cálido y tinta suave", "light", {
    background: "#fdf6e3", text: "#586e75", accent: "#268bd2", accentSecondary: "#2aa198", code: "#b58900",
    success: "#859900", danger: "#dc322f", textSecondary: "#657b83", textFaint: "#839496", heading1: "#268bd2",
    heading2: "#859900", heading3: "#b58900", heading4: "#6c71c4", heading5: "#d33682", backgroundSecondary: "#eee8d5",
    panel: "#fdf6e3",
  }],
  ["Gruvbox", "Retro, terroso y cálido", "dark", {
    background: "#282828", text: "#ebdbb2", accent: "#fabd2f", accentSecondary: "#fe8019", code: "#8ec07c",
    success: "#b8bb26", danger: "#fb4934", textSecondary: "#bdae93", textFaint: "#928374", heading1: "#83a598",
    heading2: "#b8bb26", heading3: "#fabd2f", heading4: "#d3869b", heading5: "#fe8019", backgroundSecondary: "#32302f",
    panel: "#3c3836", selection: "#504945",
  }],
  ["Tokyo Night", "Neón suave de noche", "dark", {
    background: "#1a1b26", text: "#c0caf5", accent: "#7aa2f7", accentSecondary: "#bb9af7", code: "#e0af68",
    success: "#9ece6a", danger: "#f7768e", textSecondary: "#a9b1d6", textFaint: "#6b7399", heading1: "#7aa2f7",
    heading2: "#9ece6a", heading3: "#e0af68", heading4: "#bb9af7", heading5: "#f7768e", backgroundSecondary: "#16161e",
    panel: "#24283b", selection: "#283457",
  }],
  ["Catppuccin", "Pasteles sobre fondo moca", "dark", {
    background: "#1e1e2e", text: "#cdd6f4", accent: "#cba6f7", accentSecondary: "#f5c2e7", code: "#fab387",
    success: "#a6e3a1", danger: "#f38ba8", textSecondary: "#bac2de", textFaint: "#7f849c", heading1: "#89b4fa",
    heading2: "#a6e3a1", heading3: "#f9e2af", heading4: "#cba6f7", heading5: "#f5c2e7", backgroundSecondary: "#181825",
    panel: "#313244", selection: "#45475a",
  }],
  ["GitHub claro", "Blanco limpio, como en GitHub", "light", {
    background: "#ffffff", text: "#1f2328", accent: "#0969da", accentSecondary: "#8250df", code: "#953800",
    success: "#1a7f37", danger: "#cf222e", textSecondary: "#59636e", textFaint: "#818b98", heading1: "#0969da",
    heading2: "#1a7f37", heading3: "#9a6700", heading4: "#8250df", heading5: "#bf3989", backgroundSecondary: "#f6f8fa",
    panel: "#ffffff", border: "#d1d9e0", borderStrong: "#afb8c1", selection: "#b6e3ff",
  }],
  ["Pura vida", "Blanco, azul y rojo, como la bandera de Costa Rica", "light", {
    background: "#fbfcfe", text: "#14213d", accent: "#002b7f", accentSecondary: "#ce1126", code: "#9c1c2c",
    success: "#1d5fa8", danger: "#ce1126", textSecondary: "#4a5a78", textFaint: "#7d8aa6", heading1: "#002b7f",
    heading2: "#ce1126", heading3: "#2f5aa8", heading4: "#8e2433", heading5: "#5b6f95", backgroundSecondary: "#eef2f8",
    panel: "#ffffff", border: "#d6deea", borderStrong: "#aebcd3", activeLine: "#f1f4fa", selection: "#cdd9f0",
    checkboxChecked: "#002b7f", checkboxBorder: "#7d8aa6", pillHeader: "#eaf0f9", pillBody: "#f7f9fd",
    pillCollapsed: "#e1e8f4", pillBorder: "#c3cee0", pillComplete: "#c9d6ee", pillCollapsedMark: "#ce1126",
  }],
];

export const BUILT_IN_SKINS: readonly Skin[] = BUILT_IN.map(([name, description, kind, base], i) => ({
  name,
  description,
  colors: kind ? skinColors(kind, base as Base) : i === 0 ? darkDefaults() : lightDefaults(),
  builtIn: true,
}));

const lower = (s: string) => s.toLocaleLowerCase();
const BUILT_IN_LOWER = new Set(BUILT_IN_SKINS.map((s) => lower(s.name)));

export const isBuiltInSkinName = (name: string) => BUILT_IN_LOWER.has(lower(name.trim()));

/** The name, or a variant of it, that no skin read so far (nor a built-in one) has. */
export function uniqueSkinName(name: string, taken: Set<string>): string {
  const fit = (suffix: string) => name.slice(0, MAX_SKIN_NAME - suffix.length).trimEnd() + suffix;
  let candidate = isBuiltInSkinName(name) ? fit(" (mío)") : name;
  for (let n = 2; taken.has(lower(candidate)) || isBuiltInSkinName(candidate); n++) candidate = fit(" " + n);
  taken.add(lower(candidate));
  return candidate;
}

function readTypography(raw: unknown): Typography | undefined {
  if (!isPlainObject(raw)) return undefined;
  const font = readFont(raw.font);
  if (font === null) return undefined;
  return {
    font,
    fontSize: readNumber(raw.fontSize, "fontSize"),
    lineHeight: readNumber(raw.lineHeight, "lineHeight"),
    headingScales: readHeadingScales(raw.headingScales),
  };
}

function readEntries(raw: unknown, withTypography: boolean): Skin[] {
  if (!Array.isArray(raw)) return [];
  const taken = new Set<string>();
  const out: Skin[] = [];
  for (const e of raw) {
    if (!isPlainObject(e)) continue;
    const name = typeof e.name === "string" ? e.name.trim().slice(0, MAX_SKIN_NAME) : "";
    if (!name || e.colors === undefined || e.colors === null) continue;
    const skin: Skin = { name: uniqueSkinName(name, taken), colors: readColorSet(e.colors), builtIn: false };
    const t = withTypography ? readTypography(e.typography) : undefined;
    if (t) skin.typography = t;
    out.push(skin);
  }
  return out;
}

/** The user's skins; the older named palettes are carried over while no skin list exists. */
export function loadSkins(): Skin[] {
  try {
    const stored = window.localStorage.getItem(SKINS_KEY);
    if (stored === null) {
      const old = window.localStorage.getItem(OLD_PALETTES_KEY);
      const skins = readEntries(old === null ? [] : JSON.parse(old), false);
      if (skins.length > 0) saveSkins(skins);
      return skins;
    }
    return readEntries(JSON.parse(stored), true);
  } catch {
    return [];
  }
}

/** False when the storage refused the write. */
export function saveSkins(skins: Skin[]): boolean {
  const list = skins
    .filter((s) => !s.builtIn)
    .map((s) => (s.typography ? { name: s.name, colors: s.colors, typography: s.typography } : { name: s.name, colors: s.colors }));
  return writeStored(SKINS_KEY, JSON.stringify(list));
}

export const allSkins = (user: Skin[]): Skin[] => [...BUILT_IN_SKINS, ...user];

/** The record with the skin's colours (and typography, when it has one) and its name. */
export function applySkin(s: AppearanceSettings, skin: Skin): AppearanceSettings {
  const t = skin.typography;
  return {
    ...s,
    font: t ? t.font : s.font,
    fontSize: t ? t.fontSize : s.fontSize,
    lineHeight: t ? t.lineHeight : s.lineHeight,
    headingScales: [...(t ? t.headingScales : s.headingScales)],
    colors: { ...skin.colors },
    skin: skin.name,
  };
}

const sameColors = (a: ColorSet, b: ColorSet) => COLOR_KEYS.every((k) => a[k] === b[k]);

export function currentSkinName(s: AppearanceSettings, skins: Skin[]): string | null {
  if (s.skin !== null && skins.some((k) => k.name === s.skin)) return s.skin;
  return skins.find((k) => sameColors(k.colors, s.colors))?.name ?? null;
}

export type SkinResult = { ok: true; skins: Skin[]; name: string; message?: string } | { ok: false; message: string };

export function saveAsSkin(
  typed: string,
  working: AppearanceSettings,
  edited: string | null,
  user: Skin[],
): SkinResult {
  const name = typed.trim().replace(/\s+/g, " ");
  if (!name) return { ok: false, message: "Escribí un nombre." };
  if (name.length > MAX_SKIN_NAME) return { ok: false, message: `Usá un nombre más corto (hasta ${MAX_SKIN_NAME} letras).` };
  if (isBuiltInSkinName(name)) return { ok: false, message: "Ese nombre es de un skin de ejemplo. Elegí otro." };
  const same = user.findIndex((s) => lower(s.name) === lower(name));
  const replacing = same >= 0 && edited !== null && lower(edited) === lower(name);
  if (same >= 0 && !replacing) return { ok: false, message: "Ya tenés un skin con ese nombre. Elegí otro." };
  const skin: Skin = {
    name,
    colors: { ...working.colors },
    typography: {
      font: working.font,
      fontSize: working.fontSize,
      lineHeight: working.lineHeight,
      headingScales: [...working.headingScales],
    },
    builtIn: false,
  };
  const skins = replacing ? user.map((s, i) => (i === same ? skin : s)) : [...user, skin];
  if (!saveSkins(skins)) return { ok: false, message: "No se pudo guardar: el almacenamiento de esta computadora está lleno." };
  return { ok: true, skins, name };
}

/** Asks first; `null` when the user declined or the skin is gone. */
export function deleteSkin(skin: Skin, user: Skin[], confirm: (text: string) => boolean): SkinResult | null {
  if (!confirm(`¿Borrar el skin «${skin.name}»? Los demás quedan igual.`)) return null;
  if (!user.some((s) => s.name === skin.name)) return null;
  const skins = user.filter((s) => s.name !== skin.name);
  if (!saveSkins(skins)) return { ok: false, message: "No se pudo borrar: el almacenamiento de esta computadora no responde." };
  return { ok: true, skins, name: skin.name, message: "Borrado: " + skin.name };
}
