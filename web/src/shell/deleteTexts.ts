export interface DeleteInput {
  isDir: boolean;
  name: string;
  /** For a folder: the notes inside as the caller counted them (counting stops at 1,000). */
  notes?: number;
}

export function deleteTexts(input: DeleteInput): { label: string; title: string; text: string } {
  if (!input.isDir) {
    return {
      label: "Borrar nota",
      title: "¿Borrar la nota «" + input.name + "»?",
      text: "Va a la Papelera de tu computadora. Desde ahí la podés recuperar.",
    };
  }
  const n = input.notes ?? 0;
  const text =
    n === 0
      ? "Está vacía. Va a la Papelera de tu computadora y desde ahí la podés recuperar."
      : "Va a la Papelera de tu computadora con todo lo que tiene adentro (" +
        (n === 1 ? "1 nota" : n >= 1000 ? "más de 1000 notas" : `${n} notas`) +
        "). Desde ahí la podés recuperar.";
  return { label: "Borrar carpeta", title: "¿Borrar la carpeta «" + input.name + "»?", text };
}
