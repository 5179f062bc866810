// What every reader of dropped files shares, on the page and in the reader worker: the
// limits, the messages, and the checks that turn bytes or extracted text into a result.
import { decodeStrictUtf8 } from "../../shared/utf8";
import type { PreparedImage } from "../attach/imageTypes";

export const FILE_LIMIT = 32 * 1024 * 1024;
export const TEXT_LIMIT = 4 * 1024 * 1024;

export const READ_MESSAGES = {
  tooBig: "El archivo es demasiado grande para leerlo desde la nota.",
  cancelled: "Se canceló la lectura.",
  oldWord: "Guardá este documento de Word como .docx para poder pegar su texto.",
  failed: "No pude leer el contenido de este archivo.",
  noText: "No encontré texto para pegar.",
  tooLong: "El texto es demasiado largo para pegarlo de una vez.",
  scan: "Este PDF no tiene texto seleccionable.",
} as const;

export type ReadResult = { kind: "text"; text: string } | { kind: "image"; image: PreparedImage } | { kind: "unreadable"; reason: string };

/** A reading that ends with one of the messages above. */
export class Unreadable {
  constructor(readonly reason: string) {}
}

function strictDecode(label: "utf-16le" | "utf-16be", bytes: Uint8Array): string | undefined {
  try {
    return new TextDecoder(label, { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return undefined;
  }
}

/** UTF-16 after its byte-order mark, else strict UTF-8 without NUL; a leading mark is dropped. */
export function decodeText(bytes: Uint8Array): string | undefined {
  let text: string | undefined;
  if (bytes[0] === 0xff && bytes[1] === 0xfe) text = strictDecode("utf-16le", bytes.subarray(2));
  else if (bytes[0] === 0xfe && bytes[1] === 0xff) text = strictDecode("utf-16be", bytes.subarray(2));
  else {
    text = decodeStrictUtf8(bytes);
    if (text?.includes("\0")) return undefined;
  }
  return text?.startsWith("\uFEFF") ? text.slice(1) : text;
}

export function checkText(text: string | undefined): ReadResult {
  if (text === undefined || text.includes("\0")) return { kind: "unreadable", reason: READ_MESSAGES.noText };
  if (text.length > TEXT_LIMIT) return { kind: "unreadable", reason: READ_MESSAGES.tooLong };
  return { kind: "text", text };
}
