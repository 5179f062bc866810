import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { documentXml, makeCjkPdf, makeDocx, makePdf, makeStreamedDocx, paragraphs, withDeclaredSize, MC } from "../../../test/fixtures/documents.mjs";
import { documentText, readDocx, unpackDocumentXml } from "./docx";
import { readDocument } from "./documentReads";
import { bundledDataCount, iterableStreams, setPdfLoader, type PdfLibrary } from "./pdf";
import { READ_MESSAGES, checkText, decodeText, readDroppedFile, setDocumentReader, TEXT_LIMIT } from "./readers";

const nodePdf = async () => {
  const lib = await import("pdfjs-dist/legacy/build/pdf.mjs");
  lib.GlobalWorkerOptions.workerSrc = "pdfjs-dist/legacy/build/pdf.worker.mjs";
  return lib as unknown as PdfLibrary;
};
// The bundled files are read from disk here; `failing` makes every read fail.
let failing = false;
const readFromDisk = async (url: string) => {
  if (failing) throw new Error("no");
  return new Uint8Array(await readFile(join(process.cwd(), url.split("?")[0])));
};
const bundled: string[] = [];
// Node has no workers: what the reader worker does runs in-process.
setDocumentReader(readDocument);
setPdfLoader(nodePdf, async (url) => {
  bundled.push(url.split("?")[0].split("/").pop()!);
  return readFromDisk(url);
});

const file = (name: string, bytes: Uint8Array | string, type = "") => {
  const data = typeof bytes === "string" ? new TextEncoder().encode(bytes) : bytes;
  return { name, type, size: data.length, arrayBuffer: async () => data.slice().buffer };
};
const u16 = (bom: number[], text: string, le: boolean) => {
  const out = new Uint8Array(bom.length + text.length * 2);
  out.set(bom);
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    out[bom.length + 2 * i + (le ? 0 : 1)] = c & 0xff;
    out[bom.length + 2 * i + (le ? 1 : 0)] = c >> 8;
  }
  return out;
};

describe("decodeText and checkText", () => {
  it.each([
    ["UTF-16 LE with its mark", u16([0xff, 0xfe], "año ✓", true), "año ✓"],
    ["UTF-16 BE with its mark", u16([0xfe, 0xff], "año ✓", false), "año ✓"],
    ["UTF-8 with a mark", new Uint8Array([0xef, 0xbb, 0xbf, 0x61]), "a"],
    ["plain UTF-8", new TextEncoder().encode("ñandú"), "ñandú"],
    ["invalid UTF-8", new Uint8Array([0x61, 0xc3, 0x28]), undefined],
    ["a NUL in UTF-8", new Uint8Array([0x61, 0, 0x62]), undefined],
    ["UTF-16 with a lone surrogate", new Uint8Array([0xff, 0xfe, 0x00, 0xd8]), undefined],
  ])("%s", (_, bytes, text) => expect(decodeText(bytes)).toBe(text));

  it.each([
    [undefined, READ_MESSAGES.noText],
    ["a\0b", READ_MESSAGES.noText],
    ["x".repeat(TEXT_LIMIT + 1), READ_MESSAGES.tooLong],
  ])("refuses %#", (text, reason) => expect(checkText(text)).toEqual({ kind: "unreadable", reason }));
  it("takes text at the limit", () => expect(checkText("x".repeat(TEXT_LIMIT)).kind).toBe("text"));
});

describe("readDroppedFile for text", () => {
  it.each([
    ["notas.txt", u16([0xff, 0xfe], "hola\nmundo", true), { kind: "text", text: "hola\nmundo" }],
    ["vacío.txt", "", { kind: "text", text: "" }],
    ["bin.dat", new Uint8Array([0x61, 0, 0x62]), { kind: "unreadable", reason: READ_MESSAGES.noText }],
    ["control.txt", "a\u0007b", { kind: "unreadable", reason: READ_MESSAGES.noText }],
    ["tabs.txt", "a\tb\r\nc\fd", { kind: "text", text: "a\tb\r\nc\fd" }],
    ["viejo.DOC", "x", { kind: "unreadable", reason: READ_MESSAGES.oldWord }],
  ])("%s", async (name, bytes, result) => expect(await readDroppedFile(file(name, bytes))).toEqual(result));

  it("a file over 32 MiB is not read", async () => {
    const big = { name: "g.txt", type: "", size: 32 * 1024 * 1024 + 1, arrayBuffer: () => Promise.reject(new Error("read")) };
    expect(await readDroppedFile(big)).toEqual({ kind: "unreadable", reason: READ_MESSAGES.tooBig });
  });
});

describe("readDocx", () => {
  const docx = (body: string, ns?: string) => makeDocx(documentXml(body, ns));
  it.each([
    ["paragraphs joined by LF", paragraphs(["uno", "dos"]), "uno\ndos"],
    ["tracked deletions and moves are left out", `<w:p><w:r><w:t>a</w:t></w:r><w:del><w:r><w:delText>X</w:delText><w:t>X</w:t></w:r></w:del><w:moveFrom><w:r><w:t>Y</w:t></w:r></w:moveFrom><w:r><w:t>b</w:t></w:r></w:p>`, "ab"],
    ["tab, br and cr", `<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/><w:t>d</w:t></w:r></w:p>`, "a\tb\nc\nd"],
    ["table cells come out as lines", `<w:tbl><w:tr><w:tc>${paragraphs(["c1"])}</w:tc><w:tc>${paragraphs(["c2"])}</w:tc></w:tr></w:tbl>`, "c1\nc2"],
    [
      "a text box counts once, not again from its fallback copy",
      `<w:p><w:r><w:t>antes</w:t><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><w:txbxContent>${paragraphs(["caja"])}</w:txbxContent></w:drawing></mc:Choice><mc:Fallback><w:pict><w:txbxContent>${paragraphs(["caja"])}</w:txbxContent></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>`,
      "antes\ncaja",
    ],
  ])("%s", async (_, body, text) => expect(await readDocx(docx(body))).toBe(text));

  // The worker has no XML parser: the document's own scanner must read what one reads and
  // refuse what one refuses.
  const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  it.each([
    ["references and CDATA", documentXml(`<w:p><w:r><w:t>a &amp; b &lt;&#x41;&#66;&quot;&apos;<![CDATA[<c>&amp;]]></w:t></w:r></w:p>`), `a & b <AB"'<c>&amp;`],
    ["comments, instructions and blanks around the root", `<?xml version="1.0"?>\n<!-- x --><w:document xmlns:w="${W}"><w:body><!-- y --><w:p><?pi z?><w:r><w:t>t</w:t></w:r></w:p></w:body></w:document>\n<!-- fin -->\n`, "t"],
    ["a default namespace and a prefix declared on the way", `<document xmlns="${W}"><body><p><r xmlns:q="${W}"><q:t>uno</q:t><t>dos</t></r></p></body></document>`, "unodos"],
    ["line ends normalised in text, a written CR kept", documentXml(`<w:p><w:r><w:t>a\r\nb\rc&#13;</w:t></w:r></w:p>`), "a\nb\nc\r"],
    ["a nested paragraph comes after the one holding it", documentXml(`<w:p><w:r><w:t>fuera</w:t></w:r><w:sdt><w:p><w:r><w:t>dentro</w:t></w:r></w:p></w:sdt><w:r><w:t>sigue</w:t></w:r></w:p>`), "fuerasigue\ndentro"],
    ["paragraphs outside the body are left out", `<w:document xmlns:w="${W}"><w:p><w:r><w:t>no</w:t></w:r></w:p><w:body>${paragraphs(["sí"])}</w:body>${paragraphs(["no"])}</w:document>`, "sí"],
    ["text outside a text run is left out", documentXml(`<w:p>suelto<w:r>también<w:t>sí</w:t></w:r></w:p>`), "sí"],
    ["an unknown entity", documentXml(`<w:p><w:r><w:t>&nbsp;</w:t></w:r></w:p>`), undefined],
    ["a bare ampersand", documentXml(`<w:p><w:r><w:t>a & b</w:t></w:r></w:p>`), undefined],
    ["a reference to a character XML forbids", documentXml(`<w:p><w:r><w:t>&#1;</w:t></w:r></w:p>`), undefined],
    ["a raw control character", documentXml(`<w:p><w:r><w:t>a\u0001</w:t></w:r></w:p>`), undefined],
    ["crossed tags", documentXml(`<w:p><w:r><w:t>a</w:r></w:t></w:p>`), undefined],
    ["an element left open", documentXml(`<w:p><w:r><w:t>a</w:t></w:r>`), undefined],
    ["an undeclared prefix", documentXml(`<w:p><x:r><w:t>a</w:t></x:r></w:p>`), undefined],
    ["a second root", documentXml(paragraphs(["a"])) + "<w:document/>", undefined],
    ["text after the root", documentXml(paragraphs(["a"])) + "texto", undefined],
    ["a quote left open in an attribute", documentXml(`<w:p w:x="1><w:r><w:t>a</w:t></w:r></w:p>`), undefined],
    ["a body-less document", `<w:document xmlns:w="${W}"/>`, undefined],
  ])("the scanner: %s", (_, xml, text) => expect(documentText(xml)).toBe(text));

  it("reads the strict namespace and refuses any other", async () => {
    expect(await readDocx(docx(paragraphs(["s"]), "http://purl.oclc.org/ooxml/wordprocessingml/main"))).toBe("s");
    expect(await readDocx(docx(paragraphs(["s"]), "urn:otro"))).toBeUndefined();
  });

  it("refuses a DOCTYPE and an archive without the document", async () => {
    expect(await readDocx(makeDocx(`<!DOCTYPE x [<!ENTITY a "b">]>` + documentXml(paragraphs(["&a;"]))))).toBeUndefined();
    expect(await readDocx(new TextEncoder().encode("no es zip"))).toBeUndefined();
  });

  /** A document.xml padded with spaces to `size` bytes. */
  const padded = (size: number) => {
    const head = new TextEncoder().encode(documentXml("").replace("</w:body>", ""));
    const tail = new TextEncoder().encode(paragraphs(["x"]) + "</w:body></w:document>");
    const out = new Uint8Array(size).fill(0x20);
    out.set(head);
    out.set(tail, size - tail.length);
    return out;
  };

  it("stops a zip bomb over 32 MiB", async () => {
    const bomb = makeDocx(padded(33 * 1024 * 1024), 1);
    expect(bomb.length).toBeLessThan(400_000);
    expect(await readDocx(bomb)).toBeUndefined();
  }, 30_000);

  it("counts the bytes really unpacked, not the size the archive declares", async () => {
    const bomb = withDeclaredSize(makeDocx(padded(2 * 1024 * 1024), 1), 1000);
    expect(await unpackDocumentXml(bomb, 1024 * 1024)).toBeUndefined();
    expect((await unpackDocumentXml(bomb, 3 * 1024 * 1024))?.length).toBe(2 * 1024 * 1024);
    expect(await readDocx(withDeclaredSize(makeDocx(documentXml(paragraphs(["ok"]))), 10))).toBe("ok");
  }, 30_000);

  it("an archive written as a stream (sizes after the data), a stored entry and broken data", async () => {
    const xml = documentXml(paragraphs(["flujo", "ñandú"]));
    expect(await readDocx(makeStreamedDocx(xml))).toBe("flujo\nñandú");
    expect(await unpackDocumentXml(makeStreamedDocx(padded(2 * 1024 * 1024)), 1024 * 1024)).toBeUndefined();
    expect(await readDocx(makeDocx(xml, 0))).toBe("flujo\nñandú");
    // The document's deflated data overwritten a few bytes after its entry's header.
    const broken = makeDocx(xml);
    const name = new TextDecoder("latin1").decode(broken).indexOf("word/document.xml");
    broken.fill(0xff, name + 20, name + 60);
    expect(await readDocx(broken)).toBeUndefined();
  });

  it("a dropped .docm goes through the same reader and text check", async () => {
    expect(await readDroppedFile(file("a.DOCM", docx(paragraphs(["m"]))))).toEqual({ kind: "text", text: "m" });
    expect(await readDroppedFile(file("v.docx", docx("")))).toEqual({ kind: "text", text: "" });
  });

  it("mc namespace constant matches Word's", () => expect(MC).toContain("markup-compatibility/2006"));
});

describe("readPdf", () => {
  it("reads the pages' lines", { timeout: 30_000 }, async () => {
    const r = await readDroppedFile(file("a.PDF", makePdf([["Hola mundo", "segunda"], ["página dos"]])));
    expect(r.kind).toBe("text");
    const text = (r as { text: string }).text;
    expect(text).toContain("Hola mundo");
    expect(text.indexOf("segunda")).toBeGreaterThan(text.indexOf("Hola mundo"));
    expect(text).toContain("página dos");
  });

  it("the character maps and standard fonts ship with the app", () => {
    expect(bundledDataCount("cMapUrl")).toBeGreaterThan(150);
    expect(bundledDataCount("standardFontDataUrl")).toBe(14);
  });

  it("a Japanese font naming a predefined encoding is read with the bundled character map", { timeout: 30_000 }, async () => {
    bundled.length = 0;
    const r = await readDroppedFile(file("jp.pdf", makeCjkPdf("日本語のメモ", "Hola")));
    expect(r.kind).toBe("text");
    expect((r as { text: string }).text.replace(/\s+/g, " ").trim()).toBe("日本語のメモ Hola");
    expect(bundled).toContain("UniJIS-UCS2-H.bcmap");
    expect(bundled).toContain("LiberationSans-Regular.ttf");
  });

  it("without its character map the Japanese line of that PDF is lost (what the bundled maps prevent)", { timeout: 30_000 }, async () => {
    failing = true;
    try {
      expect(await readDroppedFile(file("jp.pdf", makeCjkPdf("日本語", "Hola")))).toEqual({ kind: "text", text: "Hola" });
    } finally {
      failing = false;
    }
  });

  it("streams are made iterable where the engine does not iterate them (the extractor reads text so)", async () => {
    // A stream class without async iteration, as WebKit's.
    class Plain extends ReadableStream<number> {}
    Object.defineProperty(Plain.prototype, Symbol.asyncIterator, { value: undefined, writable: true, configurable: true });
    const stream = () =>
      new Plain({
        start(c) {
          for (const n of [1, 2, 3]) c.enqueue(n);
          c.close();
        },
      });
    const read = async (s: ReadableStream<number>) => {
      const out: number[] = [];
      for await (const n of s as unknown as AsyncIterable<number>) out.push(n);
      return out;
    };
    await expect(read(stream())).rejects.toThrow(TypeError);
    iterableStreams(Plain.prototype);
    expect(await read(stream())).toEqual([1, 2, 3]);
    const native = (ReadableStream.prototype as unknown as Record<symbol, unknown>)[Symbol.asyncIterator];
    iterableStreams();
    expect((ReadableStream.prototype as unknown as Record<symbol, unknown>)[Symbol.asyncIterator]).toBe(native);
  });

  it("a scan without text says so", async () => {
    expect(await readDroppedFile(file("scan.pdf", makePdf([null, null]), "application/pdf"))).toEqual({ kind: "unreadable", reason: READ_MESSAGES.scan });
  });

  it("a broken PDF cannot be read", async () => {
    expect(await readDroppedFile(file("x.pdf", "%PDF-1.4 roto"))).toEqual({ kind: "unreadable", reason: READ_MESSAGES.failed });
  });

  it("an aborted reading says it was cancelled", async () => {
    const c = new AbortController();
    c.abort();
    expect(await readDroppedFile(file("a.pdf", makePdf([["x"]])), c.signal)).toEqual({ kind: "unreadable", reason: READ_MESSAGES.cancelled });
  });
});
