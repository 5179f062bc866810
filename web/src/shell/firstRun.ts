// The first-run choice of the notes folder and the two folder choices that the
// first-run dialog, the top bar and the sidebar share.
import { baseName } from "../shared/paths";
import { writeStored } from "../shared/storage";

export const FIRST_RUN_KEY = "tarvo_editor_carpeta_elegida";
export type FirstRunChoice = "elegida" | "despues";

export const HOME_RULE_MESSAGE =
  "elegí una carpeta dentro de tu carpeta personal (por ejemplo, en el Escritorio o en Documentos). Las de afuera no se pueden volver a abrir cuando reiniciás la app.";

export const SUGGESTED_FOLDER_NAME = "Tarvo-Kelmot";

/** The stored answer, or null when not asked yet; unreadable storage counts as "despues". */
export function readFirstRunChoice(storage: Pick<Storage, "getItem"> = window.localStorage): FirstRunChoice | null {
  try {
    const v = storage.getItem(FIRST_RUN_KEY);
    return v === "elegida" || v === "despues" ? v : null;
  } catch {
    return "despues";
  }
}

export function storeFirstRunChoice(choice: FirstRunChoice): void {
  writeStored(FIRST_RUN_KEY, choice);
}


function looksWindows(home: string): boolean {
  return /^[A-Za-z]:/.test(home) || home.startsWith("\\\\");
}

/** True when the path is the home folder or lies inside it; true when the home is unknown. */
export function isInsideHome(path: string, home: string | null): boolean {
  if (home === null) return true;
  let h = home.replace(/[/\\]+$/, "");
  let p = path;
  if (looksWindows(home)) {
    h = h.toLowerCase();
    p = p.toLowerCase();
  }
  return p === h || p.startsWith(h + "/") || p.startsWith(h + "\\");
}

export class HomeRuleError extends Error {
  constructor() {
    super(HOME_RULE_MESSAGE);
  }
}

/** What the folder choices need from the file layer. */
export interface FolderChoiceDeps {
  desktop: boolean;
  home(): Promise<string | null>;
  suggestedFolder(): Promise<{ desktop: string; folder: string } | null>;
  ensureFolder(path: string): Promise<string>;
  chooseFolderDialog(opts: { title: string; defaultPath?: string }): Promise<string | null>;
  log(...args: unknown[]): void;
}

async function checkedInsideHome(deps: FolderChoiceDeps, folder: string | null): Promise<string | null> {
  if (folder === null) return null;
  if (!isInsideHome(folder, await deps.home())) throw new HomeRuleError();
  return folder;
}

/** Makes "Tarvo-Kelmot" on the Desktop (or reuses it); falls back to the folder dialog. */
export async function createSuggestedFolder(deps: FolderChoiceDeps): Promise<string | null> {
  if (!deps.desktop) return null;
  const s = await deps.suggestedFolder();
  if (s) {
    try {
      return await deps.ensureFolder(s.folder);
    } catch (e) {
      deps.log("No pude crear la carpeta sugerida:", e);
    }
  }
  const name = s ? baseName(s.folder) : SUGGESTED_FOLDER_NAME;
  const chosen = await deps.chooseFolderDialog({
    title: "Creá o elegí la carpeta «" + name + "» en el Escritorio",
    defaultPath: s?.desktop,
  });
  return checkedInsideHome(deps, chosen);
}

export async function chooseAnotherFolder(deps: FolderChoiceDeps): Promise<string | null> {
  if (!deps.desktop) return null;
  return checkedInsideHome(deps, await deps.chooseFolderDialog({ title: "Elegí la carpeta de tus notas" }));
}
