import { describe, expect, it } from "vitest";
import { Text } from "@codemirror/state";
import { formatAttachmentRow, formatAttachmentsSection, formatFileLink } from "./attachments";
import { findPills } from "./pills";
import { readingPieces, scanLinks, scanLinksCached, scanLinksWith, type LinkTargetEntry } from "./scan";

const fixture = [
  "# Plan [uno](Uno.md)",
  "",
  "Ver <https://ejemplo.org> y www.ejemplo.com o a@b.com.",
  "",
  ":::pill [ ] Título con [enlace](Titulo.md)",
  "  - [cuerpo](Cuerpo%20a.md)",
  "  ![alt *x*](img/foto.png \"un título\")",
  "",
  "  indentado fuera de la píldora [f](Fuera.md)",
  "",
  "```",
  "[en código](Codigo.md) " + formatFileLink("c.pdf", "N_files/c.pdf"),
  "```",
  "",
  '<img src="N_files/bloque.png" width="200" alt="B">',
  "",
  'texto <img src="N_files/linea.png" width="30" title="T"><!----> fin',
  "",
  "[ref]: <Ref nota.md> \"t\"",
  "",
  "[visit www.site.org](Dest.md) y " + formatFileLink("a b.pdf", "N_files/a%20b.pdf"),
].join("\n");
const text = fixture + formatAttachmentsSection([formatAttachmentRow("a b.pdf", "N_files/a%20b.pdf", 10)]);

function brief(e: LinkTargetEntry) {
  return {
    dest: text.slice(e.from, e.to),
    autolink: e.autolink,
    link: e.link ? text.slice(e.link.from, e.link.to) : undefined,
    image: e.image
      ? { text: text.slice(e.image.from, e.image.to), alt: e.image.alt, title: e.image.title, width: e.image.width }
      : undefined,
    attachment: e.attachment,
  };
}

describe("link scanner", () => {
  const entries = scanLinks(text);

  it("finds every destination at its true place in the note", () => {
    expect(entries.map(brief)).toEqual([
      { dest: "Uno.md", autolink: false, link: "[uno](Uno.md)" },
      { dest: "https://ejemplo.org", autolink: true },
      { dest: "www.ejemplo.com", autolink: true },
      { dest: "a@b.com", autolink: true },
      { dest: "Titulo.md", autolink: false, link: "[enlace](Titulo.md)" },
      { dest: "Cuerpo%20a.md", autolink: false, link: "[cuerpo](Cuerpo%20a.md)" },
      {
        dest: "img/foto.png",
        autolink: false,
        image: { text: '![alt *x*](img/foto.png "un título")', alt: "alt *x*", title: "un título", width: undefined },
      },
      { dest: "Fuera.md", autolink: false, link: "[f](Fuera.md)" },
      {
        dest: "N_files/c.pdf",
        autolink: false,
        link: '[c.pdf](N_files/c.pdf "tarvo-kelmot:archivo")',
        attachment: { label: "c.pdf", destination: "N_files/c.pdf" },
      },
      {
        dest: "N_files/bloque.png",
        autolink: false,
        image: { text: '<img src="N_files/bloque.png" width="200" alt="B">', alt: "B", title: undefined, width: 200 },
      },
      {
        dest: "N_files/linea.png",
        autolink: false,
        image: { text: '<img src="N_files/linea.png" width="30" title="T"><!---->', alt: "", title: "T", width: 30 },
      },
      { dest: "<Ref nota.md>", autolink: false },
      // An address inside a label is running text, not the link's destination.
      { dest: "www.site.org", autolink: true },
      { dest: "Dest.md", autolink: false, link: "[visit www.site.org](Dest.md)" },
      {
        dest: "N_files/a%20b.pdf",
        autolink: false,
        link: '[a b.pdf](N_files/a%20b.pdf "tarvo-kelmot:archivo")',
        attachment: { label: "a b.pdf", destination: "N_files/a%20b.pdf" },
      },
      { dest: "N_files/a%20b.pdf", autolink: false },
    ]);
  });

  it("keeps the scanner's order: body entries by position, attachment rows last", () => {
    const body = entries.slice(0, -1).map((e) => e.from);
    expect(body).toEqual([...body].sort((a, b) => a - b));
    expect(entries[entries.length - 1].link).toBeUndefined();
  });

  it("reads a file link in the body of a note whose section is invalid", () => {
    const t = formatFileLink("a", "N_files/a") + "\n\n<!-- tarvo-kelmot:adjuntos -->\n**Adjuntos**\n\n- [a](N_files/a) \u00B7 1 KB";
    expect(scanLinks(t).filter((e) => e.attachment).map((e) => t.slice(e.from, e.to))).toEqual(["N_files/a"]);
  });

  it("returns the same list for the same editor document", () => {
    const doc = Text.of(text.split("\n"));
    expect(scanLinksCached(doc)).toBe(scanLinksCached(doc));
    expect(scanLinksCached(doc)).toEqual(entries);
  });
});

// Reading only the pieces that may hold links must give what reading everything gives.
describe("reading in pieces", () => {
  const blocks = [
    "- [ ] tarea [a](A.md)",
    "  - sub [b](B.md)",
    "1. uno [c](<C c.md>)",
    "# Título [d](D.md)",
    "#etiqueta sin espacio [e](E.md)",
    "párrafo largo sin enlaces que sigue y sigue",
    "continúa [f](F.md",
    ") cierre",
    "```",
    "~~~",
    "  ```",
    "- ```",
    "[g](G.md) ```",
    "<div>",
    "</div> [h](H.md)",
    "<!-- comentario",
    "-->",
    "<img src=\"I.png\" width=\"3\">",
    "    código indentado [i](I.md)",
    "> cita [j](J.md)",
    "lazy [k](K.md)",
    "",
    "",
    "| a | b |",
    "| - | - |",
    "| [l](L.md) | c |",
    "[ref]: R.md",
    "`código [m](M.md)",
    "` fin",
    ":::pill [ ] p [n](N.md)",
    "  cuerpo [o](O.md)",
    "  ```",
    "texto http://x.org y c@d.org",
    "***",
    "- ",
    "+ más [p](P.md)",
    "> ```", "  <div>", "<script>", "</script> [w](W.md)", "   ```", "````", "~~~~ ", "\t```", "* * *", "- - -", "#",
    "-\tx [q](Q.md)", "> - a [r](R.md)", "  > b [r2](R2.md)", "<http://a.b>", "<span>x</span> [s](S.md)", "[t]:", "  <T.md>",
    "- [u]:", "    ```", "  :::pill [x] t [v](V.md)", "    body [v2](V2.md)", "    ```", "2) dos [x](X.md)", "</div>",
    "<DIV>", "<?php", "?>", "<![CDATA[", "]]>", "<!DOCTYPE html>", "- # h [y](Y.md)", "###### seis [z](Z.md)", "\\``` x",
  ];
  let seed = 12345;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);

  // Lines after which cutting stops for the rest of the note.
  const uncertain = new Set(["  ```", "- ```", "<!-- comentario", "  cuerpo [o](O.md)", "  ```"]);

  const plain = [
    "texto [a](A.md) y ![i](I.png)", '- [ ] t [b](B.md "tit")', "- [x](X.md)", "[c](C.md)(d)", "*[e](E.md)*",
    "~~[f](F.md)~~", 'texto <img src="S.png" width="30"><!----> fin', '- <img src="S.png" width="30">', "[g](G.md",
    "![](H.png)", "[](Z.md)", "x [a (b)](c.md)", "1. [ ] t [n](N.md)", "# [h](H.md) #", "a &amp; [e](E&amp;.md)",
    ":smile: [s](S.md)", "^sup^ [u](U.md) ~sub~", "- [ ]", "[ ](sp.md)", "! [k](K.md)", "!![k2](K2.md)",
    "[l](L.md)[m](M.md)", "[x](a'b.md)", '[y](a"b.md)', "[z](<Z z.md>)", '- [ ] <img src="T.png" width="9" alt="a">',
    '[<img src="U.png" width="5">](V.md)', '![a "q"](W.png "t")', "texto [f](F.md \"tarvo-kelmot:archivo\") x",
    ":::pill [ ] t [n2](N2.md)", ":::pill [x]", ":::pill [ ](pt.md)", ":::pill [ ][a]", "  - [ ] cuerpo [b3](B3.md)",
    "  texto [b4](B4.md)", '<img src="X.png" width="7"> tras [b5](B5.md)',
  ];
  const plainText = ["texto simple", "- tarea sin enlace", "", "## Sección", "  - sub sin enlace", "otra línea"];
  it.each([
    ["every kind of line", [...blocks, ...plain, ...plainText]],
    ["lines that keep cutting on", [...blocks.filter((b) => !uncertain.has(b)), ...plain, ...plainText, ...plainText]],
    ["plain lines", [...plain, ...plainText]],
  ])("gives the same entries as reading the whole note, on 400 random notes with %s", (_name, kinds) => {
    let cut = 0;
    for (let n = 0; n < 400; n++) {
      const lines: string[] = [];
      const count = 5 + Math.floor(random() * 40);
      for (let i = 0; i < count; i++) lines.push(kinds[Math.floor(random() * kinds.length)]);
      const note = lines.join("\n");
      const pieces = readingPieces(note);
      if (pieces.length > 1 || (pieces.length === 1 && pieces[0].to - pieces[0].from < note.length)) cut++;
      expect(scanLinksWith(note, false), JSON.stringify(note)).toEqual(scanLinksWith(note, true));
    }
    expect(cut).toBeGreaterThan(50);
  }, 60_000);
});

describe("the reading copy of pills", () => {
  const kinds = [":::pill [ ] a", "  :::pill [x] b", "  cuerpo", "    más", "", "```", "  ```", "~~~", "texto", "\t:::pill [ ] c"];
  let seed = 777;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);

  it("takes off exactly the indents of pill headers and the prefixes of their bodies", () => {
    for (let n = 0; n < 300; n++) {
      const lines = Array.from({ length: 3 + Math.floor(random() * 25) }, () => kinds[Math.floor(random() * kinds.length)]);
      const note = lines.join("\n") + "\n[x](x.md)";
      const starts: number[] = [];
      let at = 0;
      for (const line of lines) {
        starts.push(at);
        at += line.length + 1;
      }
      const expected = new Map<number, number>();
      for (const pill of findPills(note)) {
        if (pill.indent.length > 0) expected.set(pill.headerFrom, pill.indent.length);
        for (let line = pill.headerLine + 1; line <= pill.lastLine; line++) expected.set(starts[line - 1], pill.bodyPrefix.length);
      }
      const removals = new Map<number, number>();
      readingPieces(note, removals);
      expect(removals, JSON.stringify(note)).toEqual(expected);
    }
  });
});
