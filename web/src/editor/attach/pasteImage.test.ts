import { describe, expect, it } from "vitest";
import { isEmptyPaste, type PasteData } from "./pasteImage";

/** A paste's data as the page sees it: its types, how many items and files, and its texts. */
const paste = (types: string[], texts: Record<string, string> = {}, items = types.length, files = 0): PasteData => ({
  types,
  items: { length: items },
  files: { length: files },
  getData: (t) => texts[t] ?? "",
});

describe("the desktop clipboard is read for an image only when a paste carries nothing", () => {
  it.each([
    ["nothing at all (an image copied in another program, in WebKitGTK)", paste([]), true],
    ["plain text", paste(["text/plain"], { "text/plain": "hola" }), false],
    ["text without a listed type", paste([], { "text/plain": "hola" }, 0), false],
    ["blank text that is there", paste(["text/plain"], { "text/plain": "" }), false],
    ["HTML only", paste(["text/html"], { "text/html": "<b>x</b>" }), false],
    ["the indent payload only", paste(["application/x-tarvo-editor-indent"]), false],
    ["a file the page can read", paste(["Files"], {}, 1, 1), false],
    ["an item without a type", paste([], {}, 1), false],
    ["a file without a type or item", paste([], {}, 0, 1), false],
  ])("%s → %s", (_, data, read) => expect(isEmptyPaste(data)).toBe(read));
});
