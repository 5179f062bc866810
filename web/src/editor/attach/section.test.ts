import { EditorSelection, EditorState } from "@codemirror/state";
import { undo } from "@codemirror/commands";
import { describe, expect, it } from "vitest";
import { foldEffect } from "@codemirror/language";
import { coreExtensions } from "../extensions";
import { fileKind } from "./fileButton";
import { fileLinkWidgets, linkWidgetsOf } from "./fileLinks";
import { linkScanField } from "../aids/linkScan";
import { parseAttachmentsSection } from "../../format";
import { EditorView } from "@codemirror/view";
import type { AttachmentsSection } from "../../format";
import { attachmentsSection, formatSize, readSection, removeAttachmentRow, sectionOf, sectionStart } from "./section";

const SECTION = "\n\n<!-- tarvo-kelmot:adjuntos -->\n**Adjuntos**\n\n- [a.pdf](Nota_files/a.pdf) · 10 bytes\n- [b.txt](Nota_files/b.txt) · 1536 bytes";

function state(doc: string, cursor = 0) {
  return EditorState.create({ doc, selection: { anchor: cursor }, extensions: [coreExtensions([]), attachmentsSection] });
}

describe("attachments section guards", () => {
  const doc = "Hola" + SECTION;
  const start = 4;

  it("typing at the end of the body goes into the body; typing inside the section is dropped", () => {
    const s = state(doc, start);
    expect(s.update({ changes: { from: start, insert: "!" }, userEvent: "input.type" }).state.doc.toString()).toBe("Hola!" + SECTION);
    expect(s.update({ changes: { from: start + 10, insert: "x" }, userEvent: "input.type" }).state.doc.toString()).toBe(doc);
  });

  it("select-all and delete removes the body and keeps the section", () => {
    const s = state(doc);
    const all = s.update({ selection: EditorSelection.single(0, s.doc.length) }).state;
    expect(all.selection.main.to).toBe(start);
    const after = all.update({ changes: { from: 0, to: all.doc.length }, userEvent: "delete.selection" }).state;
    expect(after.doc.toString()).toBe(SECTION);
  });

  it("a drop past the end lands before the section, selecting what was dropped", () => {
    const s = state(doc);
    const t = s.update({ changes: { from: s.doc.length, insert: "X" }, userEvent: "input.drop" }).state;
    expect(t.doc.toString()).toBe("HolaX" + SECTION);
    expect([t.selection.main.from, t.selection.main.to]).toEqual([4, 5]);
  });

  it("no selection ends inside the section", () => {
    const t = state(doc).update({ selection: { anchor: doc.length } }).state;
    expect(t.selection.main.head).toBe(start);
  });

  it("undo is not restricted, and Quitar removes one row, then the whole section with the last one", () => {
    let s = state(doc);
    const shown = sectionOf(s.doc)!;
    s = removeAttachmentRow(s, shown, 0)!.state;
    expect(s.doc.toString()).toBe("Hola\n\n<!-- tarvo-kelmot:adjuntos -->\n**Adjuntos**\n\n- [b.txt](Nota_files/b.txt) · 1536 bytes");
    expect(removeAttachmentRow(s, shown, 0)).toBeNull(); // the widget showed an older section
    s = removeAttachmentRow(s, sectionOf(s.doc)!, 0)!.state;
    expect(s.doc.toString()).toBe("Hola");
    const back = { state: s, dispatch: (tr: { state: EditorState }) => (s = tr.state) };
    undo(back as never);
    expect(s.doc.toString()).toContain("b.txt");
  });
});

describe("sizes and icons", () => {
  it.each([
    [512, `${new Intl.NumberFormat("es-CR").format(512)} B`],
    [1536, `${new Intl.NumberFormat("es-CR", { maximumFractionDigits: 1 }).format(1.5)} KB`],
    [3 * 1048576, `${new Intl.NumberFormat("es-CR").format(3)} MB`],
  ])("%i bytes shows %s", (n, shown) => expect(formatSize(n)).toBe(shown));

  it("1536 bytes uses a decimal comma", () => expect(formatSize(1536)).toBe("1,5 KB"));

  it.each([
    ["Informe.DOCX", "word", "W"],
    ["foto.JPEG", "photo", "IMG"],
    ["datos.csv", "sheet", "XLS"],
    ["libro.pdf", "pdf", "PDF"],
    ["archivo.tar.gz", "other", "GZ"],
    ["sinpunto", "other", ""],
    ["raro.extension", "other", ""],
    ["año.señ", "other", "SEÑ"],
    ["guion.a-b", "other", ""],
  ])("%s is %s with %j", (name, kind, text) => expect(fileKind(name)).toEqual({ kind, text }));
});

describe("link widgets", () => {
  const kinds = (doc: string, effects: never[] = []) => {
    let s = EditorState.create({ doc, extensions: coreExtensions([]) });
    if (effects.length) s = s.update({ effects }).state;
    return linkWidgetsOf(s).map((w) => [w.kind, w.state.from, w.state.to]);
  };
  it.each([
    ["[Informe](Adjuntos/informe.pdf)", [["link", 0, 31]]],
    ['[Informe](Adjuntos/informe.pdf "t")', []],
    ["[Web](https://example.com/x)", []],
    ["[Doc](file:///Users/x/doc.pdf)", [["link", 0, 30]]],
    ["[#x](#ancla)", []],
    ['[a&#95;b](N_files/a_b "tarvo-kelmot:archivo")', [["chip", 0, 45]]],
  ])("%s", (doc, expected) => expect(kinds(doc)).toEqual(expected));

  it("moved by typed words, the widgets equal a rebuild after random edits", () => {
    let seed = 5;
    const r = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
    const LINES = ["texto plano", "[Informe](Adjuntos/informe.pdf) y más", '[a](N_files/a.pdf "tarvo-kelmot:archivo")', "# Título", "", "- item"];
    const KEYS = ["a", " ", "b", "[", "]", "(x.md)", "\n", ""];
    const shown = (s: EditorState) => {
      const out: [number, number, unknown][] = [];
      for (let it = s.field(fileLinkWidgets).iter(); it.value; it.next()) out.push([it.from, it.to, it.value.spec.widget]);
      return out;
    };
    let moved = 0;
    for (let round = 0; round < 6; round++) {
      const doc = Array.from({ length: 40 }, () => LINES[Math.floor(r() * LINES.length)]).join("\n");
      let s = EditorState.create({ doc, extensions: [coreExtensions([]), linkScanField, fileLinkWidgets] });
      for (let step = 0; step < 80; step++) {
        const line = s.doc.line(1 + Math.floor(r() * s.doc.lines));
        const at = line.from + Math.floor(r() * (line.length + 1));
        const key = KEYS[Math.floor(r() * KEYS.length)];
        const tr = s.update({ changes: key ? { from: at, insert: key } : { from: Math.max(0, at - 1), to: at } });
        if (tr.state.field(linkScanField).moved) moved++;
        s = tr.state;
        const fresh = EditorState.create({ doc: s.doc, extensions: [coreExtensions([]), fileLinkWidgets] });
        const [got, want] = [shown(s), shown(fresh)];
        expect(got.map(([a, b]) => [a, b]), `round ${round}, step ${step}`).toEqual(want.map(([a, b]) => [a, b]));
        got.forEach(([, , w], i) => expect((w as { eq(o: unknown): boolean }).eq(want[i][2])).toBe(true));
      }
    }
    // Many keys only moved the widgets.
    expect(moved).toBeGreaterThan(40);
  });

  it("a fold that touches a link shows it as text", () => {
    expect(kinds("ab\n[I](x.pdf)", [foldEffect.of({ from: 0, to: 3 }) as never])).toEqual([]);
  });
});

describe("sectionOf, read from the note's end", () => {
  const ROW = "- [c.png](Nota_files/c.png) · 7 bytes";
  const cases: [string, string][] = [
    ["a section after a body", "Hola" + SECTION],
    ["trailing blank lines after the rows", "Hola" + SECTION + "\n\n\n"],
    ["a section with no rows", "Hola\n\n<!-- tarvo-kelmot:adjuntos -->\n**Adjuntos**\n\n"],
    ["a task list at the end and no section", "Tareas\n- [x] hecha\n- [ ] pendiente"],
    ["a task line among the rows", "Hola" + SECTION + "\n- [ ] tarea"],
    ["a blank line among the rows", "Hola" + SECTION + "\n\n" + ROW],
    ["two markers: the last one counts", "Hola" + SECTION + "\ntexto" + SECTION],
    ["two markers, text after the last", "Hola" + SECTION + "\ntexto"],
    ["only the section", SECTION.slice(1)],
    ["the section at the very start", SECTION],
    ["no body line before the marker", "\n<!-- tarvo-kelmot:adjuntos -->\n**Adjuntos**\n\n" + ROW],
    ["rows that are not attachment rows", "Hola\n\n<!-- tarvo-kelmot:adjuntos -->\n**Adjuntos**\n\n- [a](b)"],
  ];
  it.each(cases)("%s: the same as parsing the whole text", (_name, text) => {
    expect(sectionOf(EditorState.create({ doc: text }).doc)).toEqual(parseAttachmentsSection(text));
  });
});

describe("the section carried over by edits", () => {
  it("equals the section read afresh, and its widget stands where a rebuild puts it, after random edits", () => {
    const seed = 11;
    let n = seed;
    const r = () => ((n = (n * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
    const KEYS = ["a", "\n", "- [x](y.md) · 3 bytes", "\n- [d.txt](N_files/d.txt) · 4 bytes", "", "\n\n<!-- tarvo-kelmot:adjuntos -->\n**Adjuntos**\n\n"];
    const widgetAt = (s: EditorState) => {
      const out: number[] = [];
      s.facet(EditorView.decorations).forEach((d) => {
        if (typeof d === "function") return;
        for (let it = d.iter(); it.value; it.next()) if (it.value.spec.block) out.push(it.from, it.to, (it.value.spec.widget as { section: AttachmentsSection }).section.rows.length);
      });
      return out;
    };
    let carried = 0;
    for (let round = 0; round < 8; round++) {
      let s = state("Hola\ntexto\n\nmás" + SECTION);
      for (let step = 0; step < 60; step++) {
        const end = sectionStart(s.doc);
        // Mostly before the section (as typing is), sometimes inside or after it.
        const at = Math.floor(r() * ((r() < 0.85 ? end : s.doc.length) + 1));
        const key = KEYS[Math.floor(r() * KEYS.length)];
        const before = sectionOf(s.doc);
        s = s.update({ changes: key ? { from: at, insert: key } : { from: Math.max(0, at - 3), to: at }, filter: r() < 0.5 }).state;
        const label = `seed ${seed}, round ${round}, step ${step}`;
        if (before && sectionOf(s.doc)?.rows === before.rows) carried++;
        expect(sectionOf(s.doc), label).toEqual(readSection(s.doc));
        expect(widgetAt(s), label).toEqual(widgetAt(state(s.doc.toString())));
      }
    }
    expect(carried).toBeGreaterThan(0);
  });
});
