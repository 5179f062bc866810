// A long note built from a fixed seed: headings, lists and tasks, pills, long paragraphs, code, and
// links of every kind spread through it, with an attachments section at the end.
import { formatAttachmentRow, formatAttachmentsSection, formatFileLink } from "../../src/format/attachments";

export function longNote(lineCount = 10_000 - 54): string {
  let seed = 20_261_216;
  const random = () => (seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648;
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];
  const words = ["plan", "nota", "tarea", "idea", "revisar", "enviar", "equipo", "semana", "cliente", "borrador"];
  const phrase = (n: number) => Array.from({ length: n }, () => pick(words)).join(" ");

  // 500 note links, 100 file links and 50 images over the 10,000 lines.
  const extras = new Map<number, string>();
  const place = (count: number, make: (i: number) => string) => {
    for (let i = 0; i < count; i++) {
      let at = Math.floor(random() * lineCount);
      while (extras.has(at)) at = (at + 1) % lineCount;
      extras.set(at, make(i));
    }
  };
  place(500, (i) => ` [nota ${i}](../proyectos/Nota%20${i}.md)`);
  place(100, (i) => " " + formatFileLink(`informe ${i}.pdf`, `Larga_files/informe%20${i}.pdf`));
  place(50, (i) => (i % 2 ? ` ![](Larga_files/imagen-${i}.png)` : ` <img src="Larga_files/imagen-${i}.png" width="320"><!---->`));

  const lines: string[] = [];
  let pills = 0;
  while (lines.length < lineCount) {
    const r = random();
    if (pills < 40 && r < 0.008) {
      pills++;
      lines.push(`:::pill [${random() < 0.5 ? " " : "x"}] ${phrase(3)}`);
      const body = 5 + Math.floor(random() * 16);
      for (let i = 0; i < body && lines.length < lineCount; i++) lines.push("  " + (i % 3 ? "- " : "") + phrase(6));
    } else if (r < 0.06) lines.push("#".repeat(1 + Math.floor(random() * 5)) + " " + phrase(4));
    else if (r < 0.2) lines.push("- " + phrase(7));
    else if (r < 0.36) lines.push(`- [${random() < 0.3 ? "x" : " "}] ${phrase(6)}`);
    else if (r < 0.46) lines.push(phrase(50 + Math.floor(random() * 80)));
    else if (r < 0.6) lines.push("");
    else if (r < 0.605) lines.push("```", "const x = 1; // " + phrase(3), "```");
    else lines.push(phrase(8 + Math.floor(random() * 8)));
  }
  lines.length = lineCount;
  const withLinks = lines.map((line, i) => {
    const extra = extras.get(i);
    if (extra === undefined || line.startsWith("```")) return line;
    return line.trim() === "" ? "Ver" + extra : line + extra;
  });
  const rows = Array.from({ length: 50 }, (_, i) =>
    formatAttachmentRow(`adjunto ${i}.pdf`, `Larga_files/adjunto%20${i}.pdf`, 1000 + i),
  );
  return withLinks.join("\n") + formatAttachmentsSection(rows);
}
