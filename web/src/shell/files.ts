// The few file operations the shell itself needs, over the framework's plugins.
// Outside the desktop app each gives its empty value.
import { commands, dialog, fs, isDesktop, paths } from "../native";
import { joinPath } from "../shared/paths";
import { SUGGESTED_FOLDER_NAME } from "./firstRun";
import type { ShellFiles } from "./ports";

export const MARKDOWN_FILTER = [{ name: "Markdown", extensions: ["md", "markdown", "txt"] }];

async function directory(d: "home" | "desktop" | "appData"): Promise<string | null> {
  try {
    return await paths.directory(d);
  } catch {
    return null;
  }
}

export async function allowNotesFolder(path: string): Promise<void> {
  if (!isDesktop()) return;
  try {
    await commands.notesFolderAllow(path);
  } catch (e) {
    console.error("No pude permitir la carpeta de notas:", e);
  }
}

export const basicFiles: ShellFiles = {
  async writeBackup(fileName, text) {
    if (!isDesktop()) return null;
    const data = await paths.directory("appData");
    const folder = joinPath(data, "respaldos");
    await fs.mkdir(folder, true);
    const path = joinPath(folder, fileName);
    // Two windows may start together: never overwrite another window's copy.
    await fs.writeTextFile(path, text, { createNew: true });
    return path;
  },
  async suggestedFolder() {
    if (!isDesktop()) return null;
    const desktop = await directory("desktop");
    return desktop ? { desktop, folder: joinPath(desktop, SUGGESTED_FOLDER_NAME) } : null;
  },
  async ensureFolder(path) {
    if (!(await fs.exists(path))) await fs.mkdir(path, true);
    return path;
  },
  homeFolder: () => (isDesktop() ? directory("home") : Promise.resolve(null)),
  async chooseFolderDialog(opts) {
    if (!isDesktop()) return null;
    return dialog.open({
      directory: true,
      canCreateDirectories: true,
      title: opts.title ?? "Elegí tu carpeta de notas",
      defaultPath: opts.defaultPath,
    });
  },
  async chooseNoteDialog() {
    if (!isDesktop()) return null;
    return dialog.open({ directory: false, filters: MARKDOWN_FILTER });
  },
};
