import { describe, expect, it } from "vitest";
import {
  ATTACHMENTS_MARKER,
  attachmentsFolder,
  findFileLinks,
  formatAttachmentRow,
  formatAttachmentsSection,
  formatFileLink,
  noteBody,
  parseAttachmentsSection,
  replaceAttachments,
} from "./attachments";

const M = ATTACHMENTS_MARKER;
const row = (label: string, dest: string, size: number | string) => `- [${label}](${dest}) \u00B7 ${size} bytes`;

describe("attachments section validity", () => {
  it.each([
    ["one row", "cuerpo" + M + row("a.pdf", "N_files/a.pdf", 12), 1],
    ["three LFs after the rows", "cuerpo" + M + row("a", "b", 1) + "\n\n\n", 1],
    ["angle-bracket destination and escaped label", "x" + M + row("a\\]b", "<N_files/a b.pdf>", 0), 1],
    ["size 2^53 − 1", "x" + M + row("a", "b", "9007199254740991"), 1],
    ["two marker blocks: the last one starts the section", "x" + M + "texto" + M + row("a", "b", 1), 1],
  ])("%s → section", (_name, text, rows) => {
    const s = parseAttachmentsSection(text as string);
    expect(s?.rows.length).toBe(rows);
  });

  it.each([
    ["no marker", "cuerpo"],
    ["a marker with no rows", "cuerpo" + M],
    ["a blank after bytes", "x" + M + row("a", "b", 1) + " "],
    ["size in KB", "x" + M + "- [a](b) \u00B7 12 KB"],
    ["size above 2^53 − 1", "x" + M + row("a", "b", "9007199254740992")],
    ["an empty line between rows", "x" + M + row("a", "b", 1) + "\n\n" + row("c", "d", 2)],
    ["a row after ordinary text after the last marker", "x" + M + row("a", "b", 1) + "\ntexto"],
    ["an unescaped bracket in the label", "x" + M + row("a]b", "c", 1)],
    ["a space in a bare destination", "x" + M + row("a", "b c", 1)],
  ])("%s → no section", (_name, text) => expect(parseAttachmentsSection(text)).toBeNull());

  it("gives offsets of the marker and of each destination", () => {
    const text = "Nota" + M + row("a \\[1\\]", "<N_files/a b.pdf>", 3) + "\n" + row("c", "N_files/c.txt", 40);
    const s = parseAttachmentsSection(text)!;
    expect(s.from).toBe(4);
    expect(s.rows.map((r) => [r.label, r.destination, r.size, text.slice(r.targetFrom, r.targetTo)])).toEqual([
      ["a \\[1\\]", "<N_files/a b.pdf>", 3, "<N_files/a b.pdf>"],
      ["c", "N_files/c.txt", 40, "N_files/c.txt"],
    ]);
    expect(s.rows[1].source).toBe(row("c", "N_files/c.txt", 40));
  });
});

describe("attachments round trip", () => {
  it.each([
    ["plain body", "# Título\n\ntexto"],
    ["body ending in LFs", "texto\n\n"],
    ["empty body", ""],
    ["body holding a marker of its own", "x" + M + "y"],
    ["body ending in a marker with a row that is not valid", "x" + M + "- [a](b) \u00B7 12 KB"],
  ])("%s: adding rows and removing them restores the body byte for byte", (_name, body) => {
    const rows = [
      formatAttachmentRow("informe final.pdf", "N_files/informe%20final.pdf", 1200),
      formatAttachmentRow("a[1]*.png", "N_files/a%5B1%5D%2A.png", 5),
    ];
    let text = replaceAttachments(body, rows.slice(0, 1));
    text = replaceAttachments(text, rows);
    const section = parseAttachmentsSection(text)!;
    expect(section.from).toBe(body.length);
    expect(section.rows.map((r) => r.source)).toEqual(rows);
    text = replaceAttachments(text, rows.slice(0, 1));
    expect(replaceAttachments(text, [])).toBe(body);
    expect(noteBody(text)).toBe(body);
  });

  it("an empty list writes no section", () => expect(formatAttachmentsSection([])).toBe(""));
});

describe("labels written for dropped files", () => {
  it.each([
    ["a.pdf", "a.pdf"],
    ["R&D <2024>.pdf", "R&#38;D &#60;2024&#62;.pdf"],
    ["*_`~!.txt", "&#42;&#95;&#96;&#126;&#33;.txt"],
    ["a\\b[1].md", "a\\\\b\\[1\\].md"],
    ["dos\r\nlíneas\nmás", "dos líneas más"],
    // A lone CR is legal in a Linux file name; it must not split the row.
    ["raro\rnombre", "raro nombre"],
    // No control character reaches a label: a NUL would make the note a file that is not text.
    ["nul\u0000y\u0007tab\tdel\u007f.txt", "nul y tab del .txt"],
  ])("%j → %j", (name, label) => {
    const text = "x" + formatAttachmentsSection([formatAttachmentRow(name, "d", 1)]);
    expect(parseAttachmentsSection(text)?.rows[0].label).toBe(label);
  });

  it("a file name with line breaks cannot turn the section into text", () => {
    const names = ["a\rb.txt", "c\nd.txt", "e\r\nf.txt"];
    const text = "x" + formatAttachmentsSection(names.map((n) => formatAttachmentRow(n, "d", 1)));
    expect(parseAttachmentsSection(text)?.rows.length).toBe(3);
  });
});

describe("file links", () => {
  it("are found anywhere in the body, also in code, with their offsets", () => {
    const body = "ver " + formatFileLink("a b.pdf", "N_files/a%20b.pdf") + "\n```\n" + formatFileLink("c", "<c d>") + "\n```";
    const links = findFileLinks(body);
    expect(links.map((l) => [l.label, l.destination, body.slice(l.from, l.to), body.slice(l.link.from, l.link.to)])).toEqual([
      ["a b.pdf", "N_files/a%20b.pdf", "N_files/a%20b.pdf", '[a b.pdf](N_files/a%20b.pdf "tarvo-kelmot:archivo")'],
      ["c", "<c d>", "<c d>", '[c](<c d> "tarvo-kelmot:archivo")'],
    ]);
  });

  it.each([
    ['[a](b "otro")'],
    ['[a](b  "tarvo-kelmot:archivo")'],
    ['[a](b "tarvo-kelmot:archivo" )'],
    ['[a]](b "tarvo-kelmot:archivo")'],
  ])("%s is not a file link", (text) => expect(findFileLinks(text)).toEqual([]));
});

describe("attachments folder", () => {
  it.each([
    ["/n/Plan.md", "/n/Plan_files"],
    ["/n/Plan.MD", "/n/Plan_files"],
    ["/n/Plan.markdown", "/n/Plan_files"],
    ["/n/Plan.txt.md", "/n/Plan.txt_files"],
    ["/n/Plan", "/n/Plan_files"],
    ["C:\\Notas\\Plan.md", "C:\\Notas\\Plan_files"],
    ["/Plan.md", "/Plan_files"],
  ])("%s → %s", (note, folder) => expect(attachmentsFolder(note)).toEqual({ ok: true, value: folder }));

  it.each([["Plan.md"], [""], ["/"], ["C:\\"]])("%j has none", (note) =>
    expect(attachmentsFolder(note)).toEqual({ ok: false, message: "Guardá la nota antes de adjuntar archivos." }),
  );
});
