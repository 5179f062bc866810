// The font lists less the families the desktop app found missing: the same fonts, sooner.
import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { earlyAppearanceScript } from "./early";
import { EDITOR_FALLBACK_LIST, MONO_LIST, namedFamilies, SANS_LIST, withoutMissing } from "./families";
import { fontStack } from "./settings";

describe("withoutMissing", () => {
  it.each([
    [SANS_LIST, [], SANS_LIST],
    [SANS_LIST, ["Inter", "Segoe UI"], "system-ui, sans-serif"],
    [MONO_LIST, ["SF Mono", "JetBrains Mono", "Menlo"], "monospace"],
    [MONO_LIST, ["Menlo"], '"SF Mono", "JetBrains Mono", monospace'],
    ['"Foo, Bar", Menlo, monospace', ["Foo, Bar"], "Menlo, monospace"],
    ['"Foo, Bar", Menlo, monospace', ["Foo"], '"Foo, Bar", Menlo, monospace'],
    ['"Say \\"hi\\"", monospace', ['Say "hi"'], "monospace"],
    ["'Menlo', monospace", ["Menlo"], "monospace"],
    // Never an empty list: a list with nothing left stays whole.
    ['"Inter"', ["Inter"], '"Inter"'],
  ])("%s less %j is %s", (list, missing, shown) => {
    expect(withoutMissing(list, missing)).toBe(shown);
  });
});

describe("in the desktop app", () => {
  afterEach(() => {
    delete window.__TARVO_FONTS__;
    document.documentElement.removeAttribute("style");
  });

  it("the editor's list leaves out the missing families, the user's font among them", () => {
    expect(fontStack("Menlo")).toBe('"Menlo", ' + EDITOR_FALLBACK_LIST);
    window.__TARVO_FONTS__ = { missing: ["Menlo", "ui-monospace", "Consolas", "Courier"] };
    expect(fontStack("Menlo")).toBe("monospace");
    expect(fontStack("Courier New")).toBe('"Courier New", monospace');
  });

  it("the first script puts the shortened interface lists on the root, and only there", () => {
    const run = () => new Function(earlyAppearanceScript())();
    const root = document.documentElement.style;
    run();
    expect([root.getPropertyValue("--sans"), root.getPropertyValue("--mono")]).toEqual(["", ""]);
    const missing = ["Inter", "Segoe UI", "SF Mono", "Menlo"];
    window.__TARVO_FONTS__ = { missing };
    run();
    expect(root.getPropertyValue("--sans")).toBe(withoutMissing(SANS_LIST, missing));
    expect(root.getPropertyValue("--mono")).toBe(withoutMissing(MONO_LIST, missing));
    expect(root.getPropertyValue("--sans")).toBe("system-ui, sans-serif");
  });

  it("the style sheet declares the lists that are shortened, and the app looks up every family named", () => {
    const css = nodefs.readFileSync(nodepath.join(__dirname, "styles.css"), "utf8");
    expect(css).toContain(`--sans: ${SANS_LIST};`);
    expect(css).toContain(`--mono: ${MONO_LIST};`);
    expect(namedFamilies()).toEqual(expect.arrayContaining(["Inter", "Segoe UI", "SF Mono", "ui-monospace", "Consolas", "Lucida Console"]));
  });
});
