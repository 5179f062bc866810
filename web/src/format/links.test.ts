import { describe, expect, it } from "vitest";
import { unescapeMarkdown } from "./escapes";
import {
  clearPendingMoves,
  linkDestination,
  linkSuffix,
  linkTarget,
  markdownLink,
  pendingMoves,
  relativeLink,
  relocatePath,
  resolveLink,
  resolveRawLink,
  setPendingMoves,
  type Move,
} from "./links";
import { formatAttachmentRow, formatAttachmentsSection, formatFileLink } from "./attachments";
import { rewriteLinks } from "./rewrite";
import { scanLinks } from "./scan";

const SAME_DRIVE = "Elegí un archivo en la misma unidad que la nota.";

describe("unescaping link text", () => {
  it.each([
    ["a\\*b\\[c\\]", "a*b[c]"],
    ["\\a\\ b", "\\a\\ b"],
    ["&amp;&lt;&copy;", "&<©"],
    ["&#x41;&#X42;&#67;", "ABC"],
    ["&#0;&#x110000;&#xD800;", "\uFFFD\uFFFD\uFFFD"],
    ["&ngE;", "\u2267\u0338"],
    ["&nope; &amp &#12345678; &#x;", "&nope; &amp &#12345678; &#x;"],
    ["&AMP; &Amp;", "& &Amp;"],
    ["\\&amp;", "&amp;"],
  ])("%j → %j", (text, out) => expect(unescapeMarkdown(text)).toBe(out));

  it.each([
    ["<Mi nota.md>", "Mi nota.md"],
    ["<a\\>b>", "a>b"],
    ["<a", "<a"],
    ["a%20b.md", "a%20b.md"],
  ])("linkDestination(%j) = %j", (raw, out) => expect(linkDestination(raw)).toBe(out));
});

describe("relative links", () => {
  it.each([
    ["/n/a/Nota.md", "/n/b/Otra.md", "../b/Otra.md"],
    ["/n/a/Nota.md", "/n/a/Mi nota.md", "Mi%20nota.md"],
    ["/n/a/Nota.md", "/n/a", ""],
    ["/n/Nota.md", "/n/Nota_files/a b#1.png", "Nota_files/a%20b%231.png"],
    ["/n/a.md", "/n/ñandú (1).md", "%C3%B1and%C3%BA%20%281%29.md"],
    // Linux folders are case-sensitive: "n" and "N" are two folders.
    ["/n/a/Nota.md", "/N/a/x.md", "../../N/a/x.md"],
    ["C:\\N\\a\\Nota.md", "c:\\n\\A\\x.md", "x.md"],
    ["\\\\srv\\share\\a.md", "\\\\SRV\\share\\b\\c.md", "b/c.md"],
  ])("from %s to %s → %j", (from, to, out) => expect(relativeLink(from, to)).toEqual({ ok: true, value: out }));

  it.each([
    ["/n/a.md", "C:\\x.md"],
    ["C:\\a.md", "D:\\x.md"],
    ["rel.md", "/x.md"],
    ["/n/a.md", "x.md"],
  ])("from %s to %s fails", (from, to) => expect(relativeLink(from, to)).toEqual({ ok: false, message: SAME_DRIVE }));

  it.each([
    ["C:\\n\\a.md", "D:\\Docs\\a b.pdf", "file:///D:/Docs/a%20b.pdf"],
    ["C:\\a.md", "\\\\server\\share\\x.pdf", "file://server/share/x.pdf"],
    ["C:\\n\\a.md", "C:\\m\\b.md", "../m/b.md"],
  ])("linkTarget(%s, %s) = %s", (from, to, out) => expect(linkTarget(from, to)).toEqual({ ok: true, value: out }));

  it("writes a Markdown link with an escaped label on one line", () => {
    expect(markdownLink("/n/a.md", "/n/b/c d.md", "Mi [nota]\\x\r\ny\rz")).toEqual({
      ok: true,
      value: "[Mi \\[nota\\]\\\\x y z](b/c%20d.md)",
    });
    expect(markdownLink("/n/a.md", "D:\\x.md", "x")).toEqual({ ok: false, message: SAME_DRIVE });
  });

  it.each([
    ["a.md", ""],
    ["a.md#parte", "#parte"],
    ["a.md?x=1&y=(2)#z", "?x=1&amp;y=%282%29#z"],
    ["a.md# b<c>\\\t", "#%20b%3Cc%3E%5C%09"],
    ["a.md#ñ\u00A0", "#ñ%C2%A0"],
  ])("linkSuffix(%j) = %j", (dest, out) => expect(linkSuffix(dest)).toBe(out));
});

describe("resolving links", () => {
  it.each([
    ["../b/Otra.md", "/n/b/Otra.md"],
    ["Mi%20nota.md#parte", "/n/a/Mi nota.md"],
    ["./x/./y.md?q=1", "/n/a/x/y.md"],
    ["x//y.md", "/n/a/x/y.md"],
    ["../../../../x.md", "/x.md"],
    ["/abs/x.md", "/abs/x.md"],
    ["%2E%2E/x.md", "/n/x.md"],
    ["a%2Fb.md", null],
    ["a%ZZ.md", null],
    ["a%00.md", null],
    ["a%5Cb.md", null],
    ["a\\b.md", null],
    ["", null],
    ["#ancla", null],
    ["?q", null],
    ["//host/x.md", null],
    ["mailto:a@b.c", null],
    ["https://x.org/a.md", null],
    ["C:/x.md", null],
    ["file:///home/u/x%20y.md", "/home/u/x y.md"],
    ["FILE://localhost/etc/x.md", "/etc/x.md"],
    ["file://server/x.md", null],
    ["file:///C:/x.md", null],
    ["file://user@localhost/x.md", null],
    ["file://localhost:8080/x.md", null],
    ["file:///a%2Fb.md", null],
    ["file:///a%ZZ.md", null],
  ])("from /n/a/Nota.md, %j → %j", (dest, out) => expect(resolveLink("/n/a/Nota.md", dest)).toBe(out));

  it.each([
    ["../x.md", "C:\\x.md"],
    ["../../x.md", "C:\\x.md"],
    ["file:///D:/Docs/a%20b.pdf", "D:\\Docs\\a b.pdf"],
    ["file://server/share/x.pdf", "\\\\server\\share\\x.pdf"],
    ["file://server/share", "\\\\server\\share"],
  ])("from C:\\n\\Nota.md, %j → %j", (dest, out) => expect(resolveLink("C:\\n\\Nota.md", dest)).toBe(out));

  it("a note path that is not absolute resolves nothing", () => expect(resolveLink("Nota.md", "x.md")).toBeNull());
  it.each([
    ["<Mi nota&#46;md>", "/n/Mi nota.md"],
    ["<a\\>b.md>", "/n/a>b.md"],
    ["a\\ b.md", null],
  ])("reads %j as written", (raw, out) => expect(resolveRawLink("/n/Nota.md", raw)).toBe(out));
});

describe("relocating paths", () => {
  const note: Move[] = [{ from: "/n/plan.md", to: "/n/Meta.md" }];
  it.each([
    ["/n/plan.md", note, "/n/Meta.md"],
    ["/n/plan.md/x", note, "/n/Meta.md/x"],
    ["/n/planes.md", note, "/n/planes.md"],
    // Another note on Linux, whose name differs only in case: never moved along.
    ["/n/Plan.md", note, "/n/Plan.md"],
    ["/N/plan.md", note, "/N/plan.md"],
    ["C:\\N\\Plan.md", [{ from: "c:\\n\\plan.md", to: "c:\\n\\Meta.md" }], "c:\\n\\Meta.md"],
    ["C:\\n\\B\\x.md", [{ from: "C:\\n\\b", to: "C:\\n\\C" }], "C:\\n\\C\\x.md"],
    [
      "/n/a/x.md",
      [
        { from: "/n/a", to: "/n/b" },
        { from: "/n/a/x.md", to: "/n/z.md" },
      ],
      "/n/b/x.md",
    ],
  ])("%s → %s", (path, moves, out) => expect(relocatePath(path, moves as Move[])).toBe(out));
});

describe("rewriting links when notes move", () => {
  it("a moved note keeps pointing at the same files", () => {
    const r = rewriteLinks("Ver [o](../b/Otra.md) y [p](Plan.md)", "/n/a/Nota.md", "/n/c/d/Nota.md", [
      { from: "/n/a/Nota.md", to: "/n/c/d/Nota.md" },
    ]);
    expect(r.content).toBe("Ver [o](../../b/Otra.md) y [p](../../a/Plan.md)");
  });

  it("a folder move touches only links into that folder, the rest byte for byte", () => {
    const text = "[y](../b/y.md) [z](../c/./z%2Dx.md) [w](<../b/w w.md>) [v](../bb/v.md)";
    const r = rewriteLinks(text, "/n/a/x.md", "/n/a/x.md", [{ from: "/n/b", to: "/n/B2" }]);
    expect(r.content).toBe("[y](../B2/y.md) [z](../c/./z%2Dx.md) [w](<../B2/w%20w.md>) [v](../bb/v.md)");
  });

  it("links from inside a moved folder stay as they are unless they went through the old name", () => {
    const text = "[y](y.md) [z](../a/z.md) [s](sub/s.md) [b](../b/y.md)";
    const r = rewriteLinks(text, "/n/b/x.md", "/n/B2/x.md", [{ from: "/n/b", to: "/n/B2" }]);
    expect(r.content).toBe("[y](y.md) [z](../a/z.md) [s](sub/s.md) [b](y.md)");
  });

  it("a note whose name differs only in case is a different note on Linux", () => {
    const text = "[p](plan.md) [P](Plan.md) [d](docs/x.md) [D](Docs/x.md)";
    const moves = [
      { from: "/n/plan.md", to: "/n/Meta.md" },
      { from: "/n/docs", to: "/n/archivo" },
    ];
    expect(rewriteLinks(text, "/n/a.md", "/n/a.md", moves).content).toBe(
      "[p](Meta.md) [P](Plan.md) [d](archivo/x.md) [D](Docs/x.md)",
    );
    // On a Windows path the two names are the same note.
    const windows = [{ from: "C:\\n\\plan.md", to: "C:\\n\\Meta.md" }];
    expect(rewriteLinks("[P](Plan.md)", "C:\\n\\a.md", "C:\\n\\a.md", windows).content).toBe("[P](Meta.md)");
  });

  it("saved under a new name in the same folder, every link is written again", () => {
    const text = "[m](<Mi nota.md>) [p](Mi%20nota.md#parte) [q](./Mi%20nota.md?a=1&amp;b=2) [r](x.md#\\(p\\))";
    const r = rewriteLinks(text, "/n/Vieja.md", "/n/Nueva.md");
    expect(r.content).toBe(
      "[m](<Mi%20nota.md>) [p](Mi%20nota.md#parte) [q](Mi%20nota.md?a=1&amp;b=2) [r](x.md#%28p%29)",
    );
    expect(r.changes.empty).toBe(false);
  });

  it.each([
    ["web address", "[w](https://x.org/a.md)"],
    ["mail", "[m](mailto:a@b.c)"],
    ["anchor", "[a](#ancla)"],
    ["absolute path", "[b](/abs/x.md)"],
    ["file URL", "[f](file:///n/x.md)"],
    ["autolink", "<https://x.org>"],
    ["bare address", "www.x.org/a.md"],
    ["encoded slash", "[s](a%2Fb.md)"],
    ["bad encoding", "[e](a%ZZ.md)"],
    ["code", "```\n[c](c.md)\n```"],
    ["indented code", "    [c](c.md)"],
  ])("never rewrites a %s", (_name, text) => {
    expect(rewriteLinks(text, "/n/a/x.md", "/n/b/c/x.md", [{ from: "/n/a/x.md", to: "/n/b/c/x.md" }]).content).toBe(
      text,
    );
  });

  it("rewrites attachment rows, file links, images, sized images and pill bodies, and file links in code", () => {
    const body = [
      ":::pill [ ] t",
      "  [en píldora](Nota_files/p.md)",
      formatFileLink("a.pdf", "Nota_files/a.pdf"),
      "![](Nota_files/imagen-1.png)",
      '<img src="Nota_files/i&#34;.png#a&#34;b" width="300"><!---->',
      "```",
      formatFileLink("c.pdf", "Nota_files/c.pdf") + " [no](Nota_files/no.md)",
      "```",
    ].join("\n");
    const text = body + formatAttachmentsSection([formatAttachmentRow("a.pdf", "Nota_files/a.pdf", 3)]);
    const r = rewriteLinks(text, "/n/Nota.md", "/n/sub/Nota.md", [{ from: "/n/Nota.md", to: "/n/sub/Nota.md" }]);
    expect(r.content).toBe(text.replace(/\((Nota_files\/(?!no))/g, "(../$1").replace(/src="Nota_files\/i&#34;.png#a&#34;b"/, 'src="../Nota_files/i%22.png#a%22b"'));
    // With its attachments folder moved along, nothing needs to change.
    const along = rewriteLinks(text, "/n/Nota.md", "/n/sub/Nota.md", [
      { from: "/n/Nota.md", to: "/n/sub/Nota.md" },
      { from: "/n/Nota_files", to: "/n/sub/Nota_files" },
    ]);
    expect(along.content).toBe(text);
  });

  it("crossing drives writes file URLs, also for links that began with a slash", () => {
    const r = rewriteLinks("[a](b.md) [c](/x.md)", "C:\\n\\a.md", "D:\\m\\a.md", [
      { from: "C:\\n\\a.md", to: "D:\\m\\a.md" },
    ]);
    expect(r.content).toBe("[a](file:///C:/n/b.md) [c](file:///C:/x.md)");
  });

  it("maps positions through the rewrite", () => {
    const text = "[o](Otra.md) fin";
    const r = rewriteLinks(text, "/n/Nota.md", "/n/a/b/Nota.md", [{ from: "/n/Nota.md", to: "/n/a/b/Nota.md" }]);
    expect(r.content).toBe("[o](../../Otra.md) fin");
    expect(r.content.slice(r.mapPosition(text.indexOf("fin")))).toBe("fin");
    expect(r.mapPosition(0)).toBe(0);
  });

  it("the same path and no moves change nothing", () => {
    const text = "[o](<Otra nota.md>)";
    const r = rewriteLinks(text, "/n/a.md", "/n/a.md");
    expect(r.content).toBe(text);
    expect(r.changes.empty).toBe(true);
    expect(rewriteLinks(text, null, "/n/a.md").content).toBe(text);
  });

  it("moving there and back leaves every link pointing at the same file", () => {
    const text = "[o](../b/./Otra.md) [p](<Plan nuevo.md#x>) ![i](img/a.png)";
    const there = rewriteLinks(text, "/n/a/N.md", "/n/c/N.md", [{ from: "/n/a/N.md", to: "/n/c/N.md" }]);
    const back = rewriteLinks(there.content, "/n/c/N.md", "/n/a/N.md", [{ from: "/n/c/N.md", to: "/n/a/N.md" }]);
    const targets = (t: string, note: string) => scanLinks(t).map((e) => resolveRawLink(note, t.slice(e.from, e.to)));
    expect(targets(there.content, "/n/c/N.md")).toEqual(targets(text, "/n/a/N.md"));
    expect(targets(back.content, "/n/a/N.md")).toEqual(targets(text, "/n/a/N.md"));
    expect(there.content).toBe("[o](../b/./Otra.md) [p](<../a/Plan%20nuevo.md#x>) ![i](../a/img/a.png)");
  });
});

describe("pending moves", () => {
  it("keeps the moves of a tab until they are cleared", () => {
    const moves = [{ from: "/n/a.md", to: "/n/b.md" }];
    setPendingMoves("t1", moves);
    expect(pendingMoves("t1")).toBe(moves);
    expect(pendingMoves("t2")).toBeUndefined();
    clearPendingMoves("t1");
    expect(pendingMoves("t1")).toBeUndefined();
  });
});
