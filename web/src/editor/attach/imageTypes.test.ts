import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { notesFolderIn, startNotes, type NotesHarness } from "../../notes/testing";
import { resizedImageText, type ImageRef } from "./imagePreview";
import { isImageClipboardText, isImageFile, savePastedImage, sniffImageType } from "./imageTypes";

const bytes = (...parts: (number[] | string)[]) =>
  new Uint8Array(parts.flatMap((p) => (typeof p === "string" ? [...p].map((c) => c.charCodeAt(0)) : p)));

describe("image formats", () => {
  it.each([
    [bytes([0x89], "PNG", [0x0d, 0x0a, 0x1a, 0x0a]), "x.jpg", "", "png"],
    [bytes([0xff, 0xd8, 0xff, 0xe0]), "foto.png", "image/png", "jpg"],
    [bytes("GIF89a"), "a", "", "gif"],
    [bytes("RIFF", [1, 2, 3, 4], "WEBP"), "a", "", "webp"],
    [bytes("BM"), "a", "", "bmp"],
    [bytes("MM", [0, 0x2a]), "a", "", "tiff"],
    [bytes([0, 0, 1, 0]), "a", "", "ico"],
    [bytes([0, 0, 0, 0x1c], "ftypavis"), "a", "", "avif"],
    [bytes([0, 0, 0, 0x1c], "ftyphevx"), "a", "", "heic"],
    [bytes([0, 0, 0, 0x1c], "ftypmsf1"), "a", "", "heif"],
    [bytes("<svg"), "a", "image/svg+xml", "svg"],
    [bytes("????"), "dibujo.TIF", "", "tiff"],
    [bytes("????"), "nada.txt", "", undefined],
  ])("%#: %s %s → %s", (head, name, type, ext) => expect(sniffImageType(head, { name, type })).toBe(ext));

  it.each([
    ["", true],
    ["  ", true],
    ["https://example.com/a.png", true],
    ["DATA:image/png;base64,AAA", true],
    ["blob:tarvo://app/1", true],
    ["un texto con espacios", false],
    ["ftp://x/a.png", false],
  ])("clipboard text %j with an image: %s", (text, ok) => expect(isImageClipboardText(text)).toBe(ok));

  it.each([
    [{ name: "a.txt", type: "image/png" }, true],
    [{ name: "a.png", type: "text/plain" }, false],
    [{ name: "sin-punto", type: "" }, true],
    [{ name: "a.webp", type: "" }, true],
    [{ name: "a.txt", type: "" }, false],
  ])("%j is an image: %s", (f, ok) => expect(isImageFile(f)).toBe(ok));
});

describe("resizing writes", () => {
  const ref: ImageRef = { note: "/h/N.md", path: "/h/N_files/a b.png", type: "image/png", source: "![](N_files/a%20b.png)", destination: "N_files/a%20b.png", alt: "" };
  it.each([
    ["a new width gives the sized tag", ref, 200, 400, '<img src="N_files/a%20b.png" width="200"><!---->'],
    ["the natural width without alt or title gives plain Markdown", { ...ref, width: 200 }, 400, 400, "![](N_files/a%20b.png)"],
    ["alt text stays", { ...ref, alt: "Mapa" }, 120, 400, '<img src="N_files/a%20b.png" width="120" alt="Mapa"><!---->'],
    ["the same width writes nothing", { ...ref, width: 120 }, 120, 400, null],
  ])("%s", (_, r, width, natural, text) => expect(resizedImageText(r as ImageRef, width, natural)).toBe(text));
});

describe("savePastedImage", () => {
  let h: NotesHarness;
  afterEach(() => h.done());

  it("takes the first free number, and moves on when another window takes it between check and write", async () => {
    h = startNotes();
    const dir = notesFolderIn(h, { "Nota.md": "x" });
    const files = nodepath.join(dir, "Nota_files");
    nodefs.mkdirSync(files);
    nodefs.writeFileSync(nodepath.join(files, "imagen-1.png"), "");
    const png = { bytes: new Uint8Array([1, 2]), extension: "png" };
    const original = h.fake.invoke.bind(h.fake);
    let raced = false;
    const racing = async (args: Record<string, unknown>, label: string): Promise<unknown> => {
      if (!raced && String(args.path).endsWith("imagen-2.png")) {
        raced = true;
        nodefs.writeFileSync(String(args.path), "otra ventana");
      }
      h.fake.override("plugin:fs|write_file", undefined as never);
      try {
        return await original(label, "plugin:fs|write_file", args);
      } finally {
        h.fake.override("plugin:fs|write_file", racing);
      }
    };
    h.fake.override("plugin:fs|write_file", racing);
    const saved = await savePastedImage(nodepath.join(dir, "Nota.md"), png);
    expect(saved).toBe(nodepath.join(files, "imagen-3.png"));
    expect(nodefs.readFileSync(nodepath.join(files, "imagen-2.png"), "utf8")).toBe("otra ventana");
    expect([...nodefs.readFileSync(saved)]).toEqual([1, 2]);
  });
});
