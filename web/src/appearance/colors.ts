// Colour arithmetic of the appearance: mixing in OKLab, perceived brightness, the WCAG 2
// contrast ratio and the choice of a readable text colour. Colours are "#rrggbb".

type Rgb = [number, number, number];

const hex2 = (n: number) => Math.min(255, Math.max(0, Math.floor(n + 0.5))).toString(16).padStart(2, "0");

export function parseHex(c: string): Rgb {
  return [parseInt(c.slice(1, 3), 16), parseInt(c.slice(3, 5), 16), parseInt(c.slice(5, 7), 16)];
}

export const toHex = (rgb: Rgb): string => "#" + rgb.map(hex2).join("");

const decode = (c255: number) => {
  const c = c255 / 255;
  return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
};
const encode = (c: number) => (c <= 0.0031308 ? 12.92 * c : 1.055 * Math.pow(c, 1 / 2.4) - 0.055);

function toOklab(c: string): Rgb {
  const [r, g, b] = parseHex(c).map(decode);
  const l = Math.cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const m = Math.cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const s = Math.cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return [
    0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
    1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
    0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s,
  ];
}

function fromOklab([L, a, b]: Rgb): string {
  const l = Math.pow(L + 0.3963377774 * a + 0.2158037573 * b, 3);
  const m = Math.pow(L - 0.1055613458 * a - 0.0638541728 * b, 3);
  const s = Math.pow(L - 0.0894841775 * a - 1.291485548 * b, 3);
  const lin: Rgb = [
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
  ];
  return toHex(lin.map((c) => encode(Math.min(1, Math.max(0, c))) * 255) as Rgb);
}

/** The colour `amount` (0 to 1) of the way from `from` to `to`, in OKLab. */
export function mixOklab(from: string, to: string, amount: number): string {
  const t = Math.min(1, Math.max(0, amount));
  const a = toOklab(from);
  const b = toOklab(to);
  return fromOklab(a.map((v, i) => v + (b[i] - v) * t) as Rgb);
}

/** Perceived brightness, 0 to 255. */
export function brightness(c: string): number {
  const [r, g, b] = parseHex(c);
  return 0.299 * r + 0.587 * g + 0.114 * b;
}

/** Brightness above which a surface counts as light, very light, and a background as light. */
export const LIGHT_SURFACE = 145;
export const VERY_LIGHT_SURFACE = 239;
export const LIGHT_BACKGROUND = 140;

const luminance = (c: string) => {
  const [r, g, b] = parseHex(c).map(decode);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};

/** The WCAG 2 contrast ratio, 1 to 21. */
export function contrastRatio(a: string, b: string): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** The colour itself when it reads at 4.5 on every background, else the best of it, black and white. */
export function pickReadable(color: string, backgrounds: string[]): string {
  const score = (c: string) => Math.min(...backgrounds.map((b) => contrastRatio(c, b)));
  if (score(color) >= 4.5) return color;
  let best = color;
  let bestScore = score(color);
  for (const c of ["#000000", "#ffffff"]) {
    const s = score(c);
    if (s > bestScore) {
      best = c;
      bestScore = s;
    }
  }
  return best;
}

/** Per-channel blend in sRGB without any conversion (the avatar's gradient). */
export function straightBlend(a: string, b: string, t: number): string {
  const x = parseHex(a);
  const y = parseHex(b);
  return toHex(x.map((v, i) => v * (1 - t) + y[i] * t) as Rgb);
}

/** The open note's highlight, from the side areas' background and the accent. */
export function openNoteColor(backgroundSecondary: string, accent: string): string {
  const b = brightness(backgroundSecondary);
  if (b > LIGHT_SURFACE) return mixOklab("#ffffff", accent, b > VERY_LIGHT_SURFACE ? 0.16 : 0.08);
  return mixOklab(mixOklab(backgroundSecondary, accent, 0.53), "#ffffff", 0.12);
}
