import { describe, expect, it } from "vitest";
import { formatSizedImage, parseSizedImage } from "./images";

describe("sized image tags", () => {
  it.each([
    ['<img src="a.png" width="300">', { src: "a.png", width: 300, alt: "", comment: false }],
    ['<img src="a.png" width="300" title="T">', { src: "a.png", width: 300, alt: "", title: "T", comment: false }],
    ['<img src="a b.png" width="1" alt="" title="">', { src: "a b.png", width: 1, alt: "", title: "", comment: false }],
    ['<img src="x" width="9007199254740991" alt="A"><!---->', { src: "x", width: 9007199254740991, alt: "A", comment: true }],
  ])("%s is sized", (tag, image) => expect(parseSizedImage(tag)).toEqual(image));

  it.each([
    ['<img src="a" width="0">'],
    ['<img src="a" width="010">'],
    ['<img width="3" src="a">'],
    ['<img src="a" width="3" title="T" alt="A">'],
    ['<img src="a" width="3"/>'],
    ['<img src="a"  width="3">'],
    ['<img src="" width="3">'],
    ['<img src="a" width="3" class="x">'],
    ['<img src="a" width="9007199254740992">'],
  ])("%s is not sized", (tag) => expect(parseSizedImage(tag)).toBeNull());

  it.each([
    ["a.png", 300, "", "", '<img src="a.png" width="300"><!---->'],
    ["a&b.png", 20, 'dijo "hola"', "", '<img src="a&#38;b.png" width="20" alt="dijo &#34;hola&#34;"><!---->'],
    ["c\\d<e>.png", 5, "", "T", '<img src="c&#92;d&#60;e&#62;.png" width="5" title="T"><!---->'],
  ])("writes %j at %d", (src, width, alt, title, tag) => {
    expect(formatSizedImage(src, width, alt, title)).toBe(tag);
    expect(parseSizedImage(tag)).not.toBeNull();
  });

  it("an alt with a line break is still read back as a sized image", () => {
    const tag = formatSizedImage("a.png", 10, "una\nlínea");
    expect(parseSizedImage(tag)?.alt).toBe("una&#10;línea");
  });
});
