import type { FindAction } from "../events/editorEvents";

/** The find bar's status for the editor's result; undefined keeps the status as it is. */
export function findStatus(result: { count: number; index: number } | undefined): string | undefined {
  if (!result) return undefined;
  if (result.count === 0) return "Sin resultados";
  if (result.index < 0) return `${result.count} ${result.count === 1 ? "resultado" : "resultados"}`;
  return `${result.index + 1} de ${result.count}`;
}

/** Enter in the field: "all" with Alt, "next" on the query last sent, else "find". */
export function enterAction(query: string, lastSent: string | null, alt: boolean): FindAction {
  if (alt) return "all";
  return query === lastSent ? "next" : "find";
}
