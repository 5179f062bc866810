// Image files: the extension table, recognising a format from its first bytes, preparing
// a pasted or dropped image for storing, and storing it beside the note.
import { attachmentsFolder } from "../../format";
import { fs } from "../../native";
import { ensureFolder, isAlreadyExists, joinPath } from "../../notes";
import { MAX_PICTURE_PIXELS, overPixelLimit, pictureSize } from "./imageSize";

const TYPES: readonly (readonly [string, string])[] = [
  ["png", "image/png"],
  ["jpg", "image/jpeg"],
  ["jpeg", "image/jpeg"],
  ["gif", "image/gif"],
  ["webp", "image/webp"],
  ["avif", "image/avif"],
  ["bmp", "image/bmp"],
  ["tiff", "image/tiff"],
  ["tif", "image/tiff"],
  ["heic", "image/heic"],
  ["heif", "image/heif"],
  ["svg", "image/svg+xml"],
  ["ico", "image/x-icon"],
];
const BY_EXTENSION = new Map(TYPES);
const BY_TYPE = new Map<string, string>([["image/jpg", "jpg"], ["image/vnd.microsoft.icon", "ico"]]);
for (const [ext, type] of TYPES) if (!BY_TYPE.has(type)) BY_TYPE.set(type, ext);

/** The media type of a name's extension (letters and digits after the last "."). */
export function imageTypeForName(name: string): string | undefined {
  const m = /\.([A-Za-z0-9]+)$/.exec(name);
  return m ? BY_EXTENSION.get(m[1].toLowerCase()) : undefined;
}

export interface FileLike {
  name: string;
  type: string;
}

export function isImageFile(file: FileLike): boolean {
  if (file.type) return file.type.startsWith("image/");
  return !file.name.includes(".") || imageTypeForName(file.name) !== undefined;
}

/** Whether a clipboard's plain text may come with a pasted image (blank, or the image's own address). */
export function isImageClipboardText(text: string): boolean {
  const t = text.trim();
  if (t === "") return true;
  if (/\s/.test(t)) return false;
  if (/^data:image\/[^,]+,/i.test(t)) return true;
  return /^(https?|file|blob):/i.test(t);
}

const ascii = (bytes: Uint8Array, at: number, text: string) => {
  for (let i = 0; i < text.length; i++) if (bytes[at + i] !== text.charCodeAt(i)) return false;
  return true;
};
const starts = (bytes: Uint8Array, sig: readonly number[]) => sig.every((b, i) => bytes[i] === b);

export function sniffImageType(head: Uint8Array, file: FileLike): string | undefined {
  const b = head.subarray(0, 32);
  if (starts(b, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return "png";
  if (starts(b, [0xff, 0xd8, 0xff])) return "jpg";
  if (ascii(b, 0, "GIF87a") || ascii(b, 0, "GIF89a")) return "gif";
  if (ascii(b, 0, "RIFF") && ascii(b, 8, "WEBP")) return "webp";
  if (ascii(b, 0, "BM")) return "bmp";
  if (starts(b, [0x49, 0x49, 0x2a, 0x00]) || starts(b, [0x4d, 0x4d, 0x00, 0x2a])) return "tiff";
  if (starts(b, [0x00, 0x00, 0x01, 0x00])) return "ico";
  if (ascii(b, 4, "ftyp")) {
    const brand = String.fromCharCode(...b.subarray(8, 12));
    if (brand === "avif" || brand === "avis") return "avif";
    if (["heic", "heix", "hevc", "hevx"].includes(brand)) return "heic";
    if (brand === "mif1" || brand === "msf1") return "heif";
  }
  const byType = BY_TYPE.get(file.type.toLowerCase());
  if (byType) return byType;
  const byName = imageTypeForName(file.name);
  return byName ? BY_TYPE.get(byName) : undefined;
}

export interface PreparedImage {
  bytes: Uint8Array;
  extension: string;
}

export const PREPARE_FAILED = "No se pudo preparar la imagen";
/** The refusal of a picture over the pixel limit, said as it is. */
export const PICTURE_TOO_LARGE = "La imagen es demasiado grande para ponerla en la nota: tiene más de 100 millones de píxeles.";

/** Whether the bytes are a picture whose header claims more pixels than a note may show. */
export function pictureTooLarge(bytes: Uint8Array, file: FileLike): boolean {
  const extension = sniffImageType(bytes, file);
  return extension !== undefined && overPixelLimit(pictureSize(bytes, extension));
}

export interface BlobFile extends FileLike {
  arrayBuffer(): Promise<ArrayBuffer>;
}

/**
 * The file's own bytes when its format is known, else a PNG the webview draws from it. A
 * picture over the pixel limit fails with `PICTURE_TOO_LARGE` before it is drawn.
 */
export async function prepareImage(file: BlobFile): Promise<PreparedImage> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const extension = sniffImageType(bytes, file);
  if (extension) {
    if (overPixelLimit(pictureSize(bytes, extension))) throw PICTURE_TOO_LARGE;
    return { bytes, extension };
  }
  const bitmap = await createImageBitmap(new Blob([bytes as BlobPart], { type: file.type }));
  try {
    if (bitmap.width * bitmap.height > MAX_PICTURE_PIXELS) throw PICTURE_TOO_LARGE;
    const canvas = document.createElement("canvas");
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const ctx = canvas.getContext("2d");
    if (!ctx) throw PREPARE_FAILED;
    ctx.drawImage(bitmap, 0, 0);
    const png = await new Promise<Blob | null>((done) => canvas.toBlob(done, "image/png"));
    if (!png) throw PREPARE_FAILED;
    return { bytes: new Uint8Array(await png.arrayBuffer()), extension: "png" };
  } finally {
    bitmap.close();
  }
}

/** Stores the image as "imagen-{n}.{ext}" in the note's attachments folder, n the first free number. */
export async function savePastedImage(notePath: string, image: PreparedImage): Promise<string> {
  const folder = attachmentsFolder(notePath);
  if (!folder.ok) throw folder.message;
  await ensureFolder(folder.value);
  for (let n = 1; ; n++) {
    const path = joinPath(folder.value, `imagen-${n}.${image.extension}`);
    try {
      await fs.writeFile(path, image.bytes, { createNew: true });
      return path;
    } catch (e) {
      if (!isAlreadyExists(e)) throw e;
    }
  }
}
