// A picture's size in pixels read from its header, without decoding it. A small file may claim
// a huge picture (a 1 MB PNG of 20000 × 20000 pixels takes gigabytes once decoded and freezes
// the page while it is drawn), so pictures over the limit are refused before anything decodes
// them, and never previewed. The limit is the one the native side keeps for the desktop
// clipboard's image.
export const MAX_PICTURE_PIXELS = 100_000_000;

export interface PictureSize {
  width: number;
  height: number;
}

const u16be = (b: Uint8Array, at: number) => (b[at] << 8) | b[at + 1];
const u16le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8);
const u24le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
const u32be = (b: Uint8Array, at: number) => ((b[at] << 24) >>> 0) + ((b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]);
const u32le = (b: Uint8Array, at: number) => ((b[at + 3] << 24) >>> 0) + ((b[at + 2] << 16) | (b[at + 1] << 8) | b[at]);
const text = (b: Uint8Array, at: number, s: string) => {
  for (let i = 0; i < s.length; i++) if (b[at + i] !== s.charCodeAt(i)) return false;
  return true;
};
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const isPng = (b: Uint8Array, at = 0) => PNG_SIGNATURE.every((x, i) => b[at + i] === x);
const larger = (a: PictureSize | undefined, b: PictureSize | undefined) => (!a ? b : !b ? a : a.width * a.height >= b.width * b.height ? a : b);

function png(b: Uint8Array, at = 0): PictureSize | undefined {
  if (b.length < at + 24 || !text(b, at + 12, "IHDR")) return undefined;
  return { width: u32be(b, at + 16), height: u32be(b, at + 20) };
}

function jpeg(b: Uint8Array): PictureSize | undefined {
  let at = 2;
  while (at + 9 <= b.length) {
    if (b[at] !== 0xff) return undefined;
    const marker = b[at + 1];
    if (marker === 0xff) {
      at++;
      continue;
    }
    // Start of frame, any coding (not DHT C4, JPG C8, DAC CC).
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return { width: u16be(b, at + 7), height: u16be(b, at + 5) };
    }
    if (marker === 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker === 0x01) {
      at += 2;
      continue;
    }
    at += 2 + u16be(b, at + 2);
  }
  return undefined;
}

/** The logical screen, or the first frame when it reaches further. */
function gif(b: Uint8Array): PictureSize | undefined {
  if (b.length < 13) return undefined;
  const screen = { width: u16le(b, 6), height: u16le(b, 8) };
  let at = 13 + (b[10] & 0x80 ? 3 << ((b[10] & 7) + 1) : 0);
  while (at < b.length) {
    if (b[at] === 0x21) {
      at += 2;
      while (at < b.length && b[at] !== 0) at += b[at] + 1;
      at++;
    } else if (b[at] === 0x2c && at + 9 <= b.length) {
      const frame = { width: u16le(b, at + 1) + u16le(b, at + 5), height: u16le(b, at + 3) + u16le(b, at + 7) };
      return { width: Math.max(screen.width, frame.width), height: Math.max(screen.height, frame.height) };
    } else break;
  }
  return screen;
}

function webp(b: Uint8Array): PictureSize | undefined {
  if (text(b, 12, "VP8X") && b.length >= 30) return { width: u24le(b, 24) + 1, height: u24le(b, 27) + 1 };
  if (text(b, 12, "VP8L") && b.length >= 25) {
    const bits = u32le(b, 21);
    return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  if (text(b, 12, "VP8 ") && b.length >= 30) return { width: u16le(b, 26) & 0x3fff, height: u16le(b, 28) & 0x3fff };
  return undefined;
}

function bmp(b: Uint8Array): PictureSize | undefined {
  if (b.length < 26) return undefined;
  if (u32le(b, 14) === 12) return { width: u16le(b, 18), height: u16le(b, 20) };
  const height = u32le(b, 22) | 0;
  return { width: Math.abs(u32le(b, 18) | 0), height: Math.abs(height) };
}

/** The largest picture of an icon: its entries' sizes, or the PNG or bitmap an entry holds. */
function ico(b: Uint8Array): PictureSize | undefined {
  let best: PictureSize | undefined;
  const count = b.length >= 6 ? u16le(b, 4) : 0;
  for (let i = 0; i < count && 6 + 16 * (i + 1) <= b.length; i++) {
    const e = 6 + 16 * i;
    best = larger(best, { width: b[e] || 256, height: b[e + 1] || 256 });
    const data = u32le(b, e + 12);
    if (isPng(b, data)) best = larger(best, png(b, data));
    else if (data + 12 <= b.length) best = larger(best, { width: Math.abs(u32le(b, data + 4) | 0), height: Math.abs(u32le(b, data + 8) | 0) / 2 });
  }
  return best;
}

function tiff(b: Uint8Array): PictureSize | undefined {
  const le = b[0] === 0x49;
  const u16 = (at: number) => (le ? u16le(b, at) : u16be(b, at));
  const u32 = (at: number) => (le ? u32le(b, at) : u32be(b, at));
  const ifd = u32(4);
  if (ifd + 2 > b.length) return undefined;
  let width: number | undefined;
  let height: number | undefined;
  for (let i = 0, n = u16(ifd); i < n && ifd + 2 + 12 * (i + 1) <= b.length; i++) {
    const e = ifd + 2 + 12 * i;
    const value = u16(e + 2) === 3 ? u16(e + 8) : u32(e + 8);
    if (u16(e) === 256) width = value;
    else if (u16(e) === 257) height = value;
  }
  return width !== undefined && height !== undefined ? { width, height } : undefined;
}

/** HEIF and AVIF: the largest of the "ispe" (image spatial extent) properties. */
function heif(b: Uint8Array): PictureSize | undefined {
  let best: PictureSize | undefined;
  for (let at = b.indexOf(0x69); at >= 0 && at + 16 <= b.length; at = b.indexOf(0x69, at + 1)) {
    if (text(b, at, "ispe")) best = larger(best, { width: u32be(b, at + 8), height: u32be(b, at + 12) });
  }
  return best;
}

/** The picture's size as its header gives it, for the formats `sniffImageType` knows; nothing otherwise. */
export function pictureSize(bytes: Uint8Array, extension: string): PictureSize | undefined {
  switch (extension) {
    case "png":
      return isPng(bytes) ? png(bytes) : undefined;
    case "jpg":
      return jpeg(bytes);
    case "gif":
      return gif(bytes);
    case "webp":
      return webp(bytes);
    case "bmp":
      return bmp(bytes);
    case "ico":
      return ico(bytes);
    case "tiff":
      return tiff(bytes);
    case "avif":
    case "heic":
    case "heif":
      return heif(bytes);
    default:
      return undefined;
  }
}

/** Whether the header claims more pixels than a picture may have in a note. */
export function overPixelLimit(size: PictureSize | undefined): boolean {
  return size !== undefined && size.width * size.height > MAX_PICTURE_PIXELS;
}
