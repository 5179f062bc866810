// Which of the offered fonts this machine has: a font counts as installed when text drawn in
// it measures differently from a generic family alone. Fonts it lacks are left off the list.
import { OFFERED_FONTS } from "./settings";

const SAMPLE = "mmmmmmmmmmlli0O@#WWiiii";
const GENERIC = ["monospace", "serif", "sans-serif"];
let context: CanvasRenderingContext2D | null | undefined;

export function fontInstalled(font: string): boolean {
  try {
    if (context === undefined) context = document.createElement("canvas").getContext("2d");
    const ctx = context;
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

/** The installed offered fonts in order, the applied one first when it is not among them. */
export function fontList(applied: string): string[] {
  const installed = OFFERED_FONTS.filter(fontInstalled);
  if (installed.length === 0) return [...OFFERED_FONTS];
  return installed.includes(applied) ? installed : [applied, ...installed];
}
