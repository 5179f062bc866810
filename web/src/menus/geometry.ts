// The measures of the radial and quick menus, as pure functions of the pointer and the window.

export const RADIAL = { size: 280, centre: 140, outer: 130, inner: 52, gap: 1.5, label: 91, button: 46, margin: 8 } as const;
export const QUICK = { margin: 260, top: 76, bottom: 128, width: 380, helpHalf: 145, flip: 80, rowOffset: 68, gap: 8, delay: 14 } as const;

/** `v` held within lo..hi; the middle of the two when hi < lo. */
export function clamp(v: number, lo: number, hi: number): number {
  if (hi < lo) return (lo + hi) / 2;
  return Math.min(hi, Math.max(lo, v));
}

/** The radial menu's top-left corner, kept 8px inside the window. */
export function radialPlacement(x: number, y: number, width: number, height: number): { left: number; top: number } {
  const place = (v: number, size: number) => Math.max(RADIAL.margin, Math.min(v - RADIAL.centre, size - RADIAL.size - RADIAL.margin));
  return { left: place(x, width), top: place(y, height) };
}

/** The point at radius r and angle a (degrees clockwise from straight up). */
export function polar(r: number, a: number): { x: number; y: number } {
  const rad = ((a - 90) * Math.PI) / 180;
  return { x: RADIAL.centre + r * Math.cos(rad), y: RADIAL.centre + r * Math.sin(rad) };
}

/** Sector i of n: its start and end angles, the gap taken off both sides. */
export function sectorAngles(i: number, n: number): { start: number; end: number; middle: number } {
  const span = 360 / n;
  return { start: i * span + RADIAL.gap, end: (i + 1) * span - RADIAL.gap, middle: (i + 0.5) * span };
}

const fmt = (v: number) => String(Math.round(v * 1000) / 1000);

export function sectorPath(i: number, n: number): string {
  const { start, end } = sectorAngles(i, n);
  const large = end - start > 180 ? 1 : 0;
  const o1 = polar(RADIAL.outer, start);
  const o2 = polar(RADIAL.outer, end);
  const i2 = polar(RADIAL.inner, end);
  const i1 = polar(RADIAL.inner, start);
  return [
    `M ${fmt(o1.x)} ${fmt(o1.y)}`,
    `A ${RADIAL.outer} ${RADIAL.outer} 0 ${large} 1 ${fmt(o2.x)} ${fmt(o2.y)}`,
    `L ${fmt(i2.x)} ${fmt(i2.y)}`,
    `A ${RADIAL.inner} ${RADIAL.inner} 0 ${large} 0 ${fmt(i1.x)} ${fmt(i1.y)}`,
    "Z",
  ].join(" ");
}

/** The quick menu's box and its rows' sideways shift. */
export function quickPlacement(x: number, y: number, width: number, height: number): { left: number; top: number; shift: number; closeTop: number } {
  const top = clamp(y, QUICK.top, height - QUICK.bottom);
  return { left: x - QUICK.width / 2, top, shift: clamp(x, QUICK.margin, width - QUICK.margin) - x, closeTop: y - top - 14 };
}

export interface Box {
  top: number;
  bottom: number;
  left: number;
  width: number;
}

/** Where the help of a button goes: its centre's left, the top (or bottom edge when above) and whether above. */
export function helpPlacement(button: Box, row: "top" | "bottom", menuTop: number, width: number, height: number): { left: number; top: number; above: boolean } {
  const m = Math.min(QUICK.helpHalf, (width - 16) / 2);
  const left = clamp(button.left + button.width / 2, m + QUICK.gap, width - m - QUICK.gap);
  if (row === "top") {
    if (button.top >= QUICK.flip) return { left, top: button.top - QUICK.gap, above: true };
    return { left, top: menuTop + QUICK.rowOffset + QUICK.gap, above: false };
  }
  if (height - button.bottom < QUICK.flip) return { left, top: menuTop - QUICK.rowOffset - QUICK.gap, above: true };
  return { left, top: button.bottom + QUICK.gap, above: false };
}
