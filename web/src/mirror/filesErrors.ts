// The files adapter's one kind of failure: every problem it meets is a `TarvoFilesError`, whose
// message is the sentence the user may be shown.
export type TarvoFilesErrorCode = "offline" | "session" | "move" | "empty" | "foreign" | "contract" | "http";

export const TARVO_FILES_MESSAGES: Record<Exclude<TarvoFilesErrorCode, "http">, string> = {
  offline: "Sin conexión a internet.",
  session: "Iniciá sesión en Tarvo para copiar tus notas.",
  move: "La movida queda pendiente en Tarvo. Tus archivos siguen en esta computadora.",
  empty: "Una nota vacía se copia a Tarvo cuando tenga texto. Sigue en esta computadora.",
  foreign:
    "La carpeta movida tiene en Tarvo archivos que no son notas. Movelos desde Archivos de Tarvo y se terminará de copiar.",
  contract: "No se pudo leer la respuesta de Archivos de Tarvo.",
};

export function httpFailureMessage(status: number): string {
  if (status === 507) return "No queda espacio en la empresa. Tu nota sigue en esta computadora.";
  if (status === 413) return "El archivo es muy grande. Sigue en esta computadora.";
  return "No se pudo copiar a Archivos de Tarvo. Se volverá a intentar.";
}

export class TarvoFilesError extends Error {
  readonly code: TarvoFilesErrorCode;
  readonly status: number;
  constructor(code: TarvoFilesErrorCode, status = 0) {
    super(code === "http" ? httpFailureMessage(status) : TARVO_FILES_MESSAGES[code]);
    this.name = "TarvoFilesError";
    this.code = code;
    this.status = status;
  }
}

export const isTarvoFilesError = (e: unknown): e is TarvoFilesError =>
  e instanceof Error && e.name === "TarvoFilesError" && typeof (e as TarvoFilesError).code === "string";

/** An answer the adapter cannot read as the service's. */
export const contract = (): TarvoFilesError => new TarvoFilesError("contract");
