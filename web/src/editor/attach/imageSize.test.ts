import { describe, expect, it } from "vitest";
import { overPixelLimit, pictureSize } from "./imageSize";
import { pictureTooLarge, sniffImageType } from "./imageTypes";

const be32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const le32 = (n: number) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255, (n >>> 24) & 255];
const be16 = (n: number) => [(n >>> 8) & 255, n & 255];
const le16 = (n: number) => [n & 255, (n >>> 8) & 255];
const ascii = (s: string) => [...s].map((c) => c.charCodeAt(0));

/** Only the headers: what the size is read from. */
const png = (w: number, h: number) => [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, ...ascii("IHDR"), ...be32(w), ...be32(h), 8, 6, 0, 0, 0];
const jpeg = (w: number, h: number) => [
  0xff, 0xd8,
  0xff, 0xe0, ...be16(16), ...ascii("JFIF"), 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
  0xff, 0xc4, ...be16(4), 0, 0,
  0xff, 0xc2, ...be16(11), 8, ...be16(h), ...be16(w), 1, 1, 0x11, 0,
];
const gif = (w: number, h: number, frame?: [number, number, number, number]) => [
  ...ascii("GIF89a"), ...le16(w), ...le16(h), 0, 0, 0,
  0x21, 0xf9, 4, 0, 0, 0, 0, 0,
  ...(frame ? [0x2c, ...frame.flatMap(le16), 0] : []),
];
const webpX = (w: number, h: number) => [...ascii("RIFF"), ...le32(30), ...ascii("WEBPVP8X"), ...le32(10), 0, 0, 0, 0, ...le32(w - 1).slice(0, 3), ...le32(h - 1).slice(0, 3)];
const webpL = (w: number, h: number) => [...ascii("RIFF"), ...le32(30), ...ascii("WEBPVP8L"), ...le32(10), 0x2f, ...le32((w - 1) | ((h - 1) << 14))];
const bmp = (w: number, h: number) => [...ascii("BM"), ...le32(0), 0, 0, 0, 0, ...le32(54), ...le32(40), ...le32(w), ...le32(h), 1, 0, 24, 0];
const icoWithPng = (w: number, h: number) => [0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0, ...le32(40), ...le32(22), ...png(w, h)];
const tiff = (w: number, h: number) => [...ascii("II"), 42, 0, ...le32(8), ...le16(2), ...le16(256), ...le16(4), ...le32(1), ...le32(w), ...le16(257), ...le16(3), ...le32(1), ...le16(h), 0, 0];
const avif = (w: number, h: number) => [...be32(20), ...ascii("ftypavif"), 0, 0, 0, 0, ...ascii("mif1"), ...be32(20), ...ascii("ispe"), 0, 0, 0, 0, ...be32(w), ...be32(h)];

describe("the size of a picture read from its header", () => {
  it.each([
    ["png", png(20000, 20000), 20000, 20000],
    ["png", png(1, 1), 1, 1],
    ["jpg", jpeg(640, 480), 640, 480],
    ["jpg", jpeg(65535, 65535), 65535, 65535],
    ["gif", gif(10, 10), 10, 10],
    // A frame may reach past the logical screen; the decoder makes room for it.
    ["gif", gif(10, 10, [0, 0, 30000, 30000]), 30000, 30000],
    ["webp", webpX(16383, 16383), 16383, 16383],
    ["webp", webpL(300, 200), 300, 200],
    ["bmp", bmp(30000, -30000), 30000, 30000],
    ["ico", icoWithPng(20000, 20000), 20000, 20000],
    ["tiff", tiff(70000, 2000), 70000, 2000],
    ["avif", avif(40000, 40000), 40000, 40000],
  ])("%s %#", (ext, bytes, width, height) => {
    const b = new Uint8Array(bytes);
    expect(sniffImageType(b, { name: "x", type: "" })).toBe(ext);
    expect(pictureSize(b, ext)).toEqual({ width, height });
  });

  it("is unknown for a header that is cut short, and for pictures without pixels (SVG)", () => {
    expect(pictureSize(new Uint8Array(png(5, 5).slice(0, 20)), "png")).toBeUndefined();
    expect(pictureSize(new TextEncoder().encode('<svg width="99999" height="99999"/>'), "svg")).toBeUndefined();
  });

  it("refuses above 100 million pixels, not at them", () => {
    expect(overPixelLimit({ width: 10_000, height: 10_000 })).toBe(false);
    expect(overPixelLimit({ width: 10_000, height: 10_001 })).toBe(true);
    expect(overPixelLimit(undefined)).toBe(false);
    expect(pictureTooLarge(new Uint8Array(png(20000, 20000)), { name: "a.png", type: "image/png" })).toBe(true);
    // The content decides, not the name: a JPEG called .png.
    expect(pictureTooLarge(new Uint8Array(jpeg(20000, 20000)), { name: "a.png", type: "image/png" })).toBe(true);
    expect(pictureTooLarge(new Uint8Array(png(4000, 3000)), { name: "a.png", type: "image/png" })).toBe(false);
  });
});
