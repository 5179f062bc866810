// Which of the offered fonts this machine has: a font counts as installed when text drawn in
// it measures differently from a generic family alone. Fonts it lacks are left off the list.
import { isMacHost } from "../shared/desktopWords";
import { EDITOR_FALLBACK_LIST, LINUX_MONO_FONTS, listFamilies } from "./families";
import { OFFERED_FONTS } from "./settings";

export function offeredFonts(mac: boolean = isMacHost()): string[] {
  return mac ? [...OFFERED_FONTS] : [...OFFERED_FONTS, ...LINUX_MONO_FONTS.filter((f) => !OFFERED_FONTS.includes(f))];
}

/** What the list needs to know of this machine's fonts. */
export interface FontProbe {
  installed(font: string): boolean;
  /** The font is the one the generic family draws with (the machine's default monospace). */
  drawsGeneric(font: string, generic: string): boolean;
}

const SAMPLE = "mmmmmmmmmmlli0O@#WWiiii";
const SHAPES = "Hg@Wj0{";
const GENERIC = ["monospace", "serif", "sans-serif"];
let context: CanvasRenderingContext2D | null | undefined;

function canvas(): CanvasRenderingContext2D | null {
  if (context === undefined) context = document.createElement("canvas").getContext("2d");
  return context;
}

export function fontInstalled(font: string): boolean {
  try {
    const ctx = canvas();
    if (!ctx) return true;
    const width = (family: string) => {
      ctx.font = "72px " + family;
      return ctx.measureText(SAMPLE).width;
    };
    return GENERIC.some((g) => width(g) !== width(JSON.stringify(font) + ", " + g));
  } catch {
    return true;
  }
}

/** Widths and glyph extents at 72 px: alike only for one font drawn twice. */
function fingerprint(ctx: CanvasRenderingContext2D, family: string): string {
  ctx.font = "72px " + family;
  const a = ctx.measureText(SAMPLE);
  const b = ctx.measureText(SHAPES);
  return [a.width, b.width, b.actualBoundingBoxAscent, b.actualBoundingBoxDescent, b.actualBoundingBoxLeft, b.actualBoundingBoxRight].join(" ");
}

export const canvasProbe: FontProbe = {
  installed: fontInstalled,
  drawsGeneric(font, generic) {
    try {
      const ctx = canvas();
      return ctx ? fingerprint(ctx, JSON.stringify(font)) === fingerprint(ctx, generic) : false;
    } catch {
      return false;
    }
  },
};

export interface FontChoices {
  list: string[];
  /** The entry that stands for the applied font: the font itself, or off a Mac the one drawn in its place. */
  shown: string;
}

/**
 * The list and the entry marked as applied. Off a Mac a stored font this machine lacks (the
 * default "Menlo") is not shown as if it were on screen: the entry is the font the editor's
 * stack falls back to, the first of its families this machine has (for the closing generic
 * family, the offered font it draws with). The stored choice itself stays as it is.
 */
export function fontChoices(applied: string, probe: FontProbe = canvasProbe, mac: boolean = isMacHost()): FontChoices {
  const offered = offeredFonts(mac);
  const installed = offered.filter((f) => probe.installed(f));
  if (installed.length === 0) return { list: offered, shown: applied };
  const shown = mac || probe.installed(applied) ? applied : (drawnInstead(installed, probe) ?? applied);
  return { list: installed.includes(shown) ? installed : [shown, ...installed], shown };
}

function drawnInstead(installed: readonly string[], probe: FontProbe): string | null {
  for (const [, family] of listFamilies(EDITOR_FALLBACK_LIST)) {
    if (GENERIC.includes(family)) return installed.find((f) => probe.drawsGeneric(f, family)) ?? null;
    if (probe.installed(family)) return family;
  }
  return null;
}
