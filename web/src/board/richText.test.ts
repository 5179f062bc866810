import { describe, expect, it } from "vitest";
import { inlineNodes, toRichText, type RichNode } from "./richText";

const t = (text: string, mark?: string, href?: string): RichNode =>
  mark ? { type: "text", text, marks: [mark === "link" ? { type: "link", attrs: { href: href! } } : { type: mark as "bold" }] } : { type: "text", text };
const p = (...content: RichNode[]): RichNode => ({ type: "paragraph", content });
const blocks = (md: string) => toRichText(md).doc.content;

describe("toRichText blocks", () => {
  it.each<[string, string, RichNode[]]>([
    ["empty note", "", [p()]],
    ["blank lines only", "  \n\t\n", [p()]],
    ["heading levels", "# Uno\n###### Seis", [
      { type: "heading", attrs: { level: 1 }, content: [t("Uno")] },
      { type: "heading", attrs: { level: 6 }, content: [t("Seis")] },
    ]],
    ["seven hashes are a paragraph", "####### x", [p(t("####### x"))]],
    ["heading with plain and bold", "# Informe **final**", [
      { type: "heading", attrs: { level: 1 }, content: [t("Informe "), t("final", "bold")] },
    ]],
    ["code fence with language", "```ts\nconst a = 1;\n\nb\n```\nfin", [
      { type: "codeBlock", attrs: { language: "ts" }, content: [t("const a = 1;\n\nb")] },
      p(t("fin")),
    ]],
    ["empty fence", "```\n```", [{ type: "codeBlock", attrs: {}, content: [t(" ")] }]],
    ["unclosed fence takes the rest", "```\n# no\n- tampoco", [
      { type: "codeBlock", attrs: {}, content: [t("# no\n- tampoco")] },
    ]],
    ["quote lines joined by spaces", "> uno\n>dos\n  >  tres", [
      { type: "blockquote", content: [p(t("uno dos  tres"))] },
    ]],
    ["task list", "- [ ] leche\n* [x] pan\n+ [X] *café*", [
      { type: "taskList", content: [
        { type: "taskItem", attrs: { checked: false }, content: [p(t("leche"))] },
        { type: "taskItem", attrs: { checked: true }, content: [p(t("pan"))] },
        { type: "taskItem", attrs: { checked: true }, content: [p(t("café", "italic"))] },
      ] },
    ]],
    ["bullets stop at a task line", "- a\n* b\n- [ ] c", [
      { type: "bulletList", content: [{ type: "listItem", content: [p(t("a"))] }, { type: "listItem", content: [p(t("b"))] }] },
      { type: "taskList", content: [{ type: "taskItem", attrs: { checked: false }, content: [p(t("c"))] }] },
    ]],
    ["ordered list", "1. uno\n22. dos", [
      { type: "orderedList", content: [{ type: "listItem", content: [p(t("uno"))] }, { type: "listItem", content: [p(t("dos"))] }] },
    ]],
    ["paragraph lines joined until a block starts", "uno\ndos\n# tres", [
      p(t("uno\ndos")),
      { type: "heading", attrs: { level: 1 }, content: [t("tres")] },
    ]],
    ["only a rule", "---", [p(t("---"))]],
  ])("%s", (_name, md, want) => {
    expect(blocks(md)).toEqual(want);
  });

  it("turns CRLF into LF", () => {
    expect(blocks("uno\r\ndos")).toEqual([p(t("uno\ndos"))]);
  });

  it("makes a capsule of a pill whose body holds only tasks and paragraphs", () => {
    const md = [
      ":::pill [x] Compras",
      "  - [ ] leche",
      "  # no es título",
      "  - viñeta",
      "  :::pill [ ] anidada",
      "fuera",
    ].join("\n");
    expect(blocks(md)).toEqual([
      {
        type: "capsule",
        attrs: { title: "Compras", checked: true, collapsed: false },
        content: [
          { type: "taskList", content: [{ type: "taskItem", attrs: { checked: false }, content: [p(t("leche"))] }] },
          p(t("# no es título\n- viñeta\n:::pill [ ] anidada")),
        ],
      },
      p(t("fuera")),
    ]);
  });

  it("gives an empty pill one empty paragraph and keeps an indented pill's body", () => {
    expect(blocks("  :::pill [ ] Vacía\n  x")).toEqual([
      { type: "capsule", attrs: { title: "Vacía", checked: false, collapsed: false }, content: [p()] },
      p(t("  x")),
    ]);
    expect(blocks("  :::pill [ ] A\n    dentro")?.[0].content).toEqual([p(t("dentro"))]);
  });
});

describe("inline marks", () => {
  it.each<[string, RichNode[]]>([
    ["", [t(" ")]],
    ["a `x*y*` b", [t("a "), t("x*y*", "code"), t(" b")]],
    ["**negrita** y __también__", [t("negrita", "bold"), t(" y "), t("también", "bold")]],
    ["~~no~~", [t("no", "strike")]],
    ["*it* _al_", [t("it", "italic"), t(" "), t("al", "italic")]],
    ["*a\nb*", [t("*a\nb*")]],
    ["**a\nb**", [t("a\nb", "bold")]],
    ["ver [informe](informe.md)", [t("ver "), t("informe", "link", "informe.md")]],
    ["[con espacio](a b)", [t("[con espacio](a b)")]],
    ["**", [t("**")]],
    ["[**x**](u)", [t("**x**", "link", "u")]],
  ])("%j", (text, want) => {
    expect(inlineNodes(text)).toEqual(want);
  });
});
