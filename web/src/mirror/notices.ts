// Every sentence the cloud mirror says to the user.

// The controller and the shell.
export const CLOUD_FOREIGN_KEPT =
  "Hay archivos en Tarvo que no pertenecen a las notas ni sus adjuntos. Se conservaron en Tarvo; las otras notas se siguen copiando.";
export const START_FAILED =
  "No se pudo conectar la copia de Tarvo. Tus notas siguen en esta computadora; cerrá y abrí la app para volver a intentar.";
export const WAITING_FOR_SIGN_IN = "La copia de Tarvo espera a que iniciés sesión.";
export const BINDINGS_NOT_SAVED =
  "No se pudo recordar la cuenta de esta carpeta. Tus notas siguen en esta computadora; dejá la app abierta para volver a intentar.";
export const LOCAL_NAME_IGNORED =
  "Hay un archivo con un nombre que Tarvo no admite. Sigue en esta computadora; las otras notas se siguen copiando.";

/** The question before an account copies a second folder. */
export function shareFolderQuestion(firstFolder: string, folder: string): string {
  return (
    "Esta cuenta ya copia la carpeta «" +
    lastSegment(firstFolder) +
    "» a Tarvo. ¿Querés compartir esas notas también con «" +
    lastSegment(folder) +
    "»? Si hay notas distintas con el mismo nombre, se conservarán ambas."
  );
}

function lastSegment(folder: string): string {
  const parts = folder.replace(/\\/g, "/").split("/").filter((s) => s !== "");
  return parts.length ? parts[parts.length - 1] : folder;
}

// The engine.
export const BAD_LOCAL_NAME = "No se pudo copiar un archivo con ese nombre. Tus archivos siguen en esta computadora.";
export const STATE_NOT_SAVED =
  "No se pudo guardar la lista de pendientes. Tus archivos siguen en esta computadora; dejá la app abierta para volver a intentar.";
export const CONFLICT = "La nota cambió en los dos lugares. Se conservó el último guardado.";
export const SUPPRESSED = "Un cambio sigue pendiente en Tarvo. Tus archivos quedan como los dejaste en esta computadora.";
export const NO_SPACE = "No hay espacio disponible en Tarvo. La nota sigue en esta computadora y queda pendiente.";
export const TOO_LARGE = "El archivo es demasiado grande para Tarvo. Sigue en esta computadora y queda pendiente.";
export const FOREIGN_IN_MOVE =
  "La carpeta movida tiene en Tarvo archivos que no son notas. Movelos desde Archivos de Tarvo y se terminará de copiar.";
export const COPY_FAILED = "No se pudo copiar a Tarvo. Tus archivos siguen en esta computadora y se volverá a intentar.";
export const FILES_UNREACHABLE =
  "No se pudo conectar con Archivos de Tarvo. Tus archivos siguen en esta computadora y se volverá a intentar.";
export const NAME_TOO_LONG =
  "Hay una nota en Tarvo con un nombre demasiado largo para esta computadora. Sigue en Tarvo; las otras notas se siguen copiando.";
export const BAD_CLOUD_NAME = "No se pudo traer un archivo con ese nombre desde Tarvo.";
export const CLOUD_NOT_NOTES = "Hay archivos en Tarvo que no pertenecen a las notas ni sus adjuntos. Se conservaron en Tarvo.";
export const CLOUD_SAME_NAME = "Hay archivos con el mismo nombre en Tarvo. Tus archivos siguen en esta computadora.";
export const REMOVAL_KEPT =
  "Una nota que quitaste de esta carpeta se conservó en Tarvo. No se volverá a crear en esta computadora.";
export const FOLDER_AND_FILE = "Una carpeta y un archivo tienen el mismo nombre. Tus archivos siguen en esta computadora.";
export const STATE_NOT_READ = "No se pudo recuperar la lista de pendientes. Tus archivos siguen en esta computadora.";

export function otherNoteNamed(path: string): string {
  return "Hay otra nota llamada «" + path + "» en Tarvo. Cambiá el nombre de una para copiar las dos.";
}

/** The conflict notice, with where the text that lost was kept. */
export function conflictKeptAt(backupPath: string): string {
  return CONFLICT + " El otro texto quedó en " + backupPath + ".";
}
