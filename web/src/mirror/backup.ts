// The text that loses a conflict is kept in the application-data folder, outside the
// notes folder (so the mirror never copies it and the sidebar never shows it), one
// folder per account, each file named by the time and the note's path.
import { fs, isDesktop, paths } from "../native";
import { joinPath } from "../shared/paths";
import type { MirrorContext, MirrorPath } from "./state";

export const CONFLICT_FOLDER = "conflictos-de-tarvo";

/** The account's folder name: only letters, digits, "-" and "_" survive. */
export function accountFolderName(ctx: Pick<MirrorContext, "accountId" | "institutionId">): string {
  const clean = (s: string) => s.replace(/[^A-Za-z0-9_-]/g, "_");
  return `${clean(ctx.institutionId)}-${clean(ctx.accountId)}`;
}

/** "2026-12-17T00-10-05-123Z nube carpeta__nota.md": the time, the side that lost, the path. */
export function conflictFileName(path: MirrorPath, side: "local" | "cloud", when: Date): string {
  const stamp = when.toISOString().replace(/[:.]/g, "-");
  // A name stays well under the file systems' 255 bytes: a long path keeps its end.
  const flat = path.split("/").join("__");
  const tail = flat.length > 120 ? flat.slice(flat.length - 120) : flat;
  return `${stamp} ${side === "local" ? "local" : "nube"} ${tail}`;
}

export interface BackupIo {
  appData(): Promise<string>;
  mkdir(path: string): Promise<void>;
  /** Fails when the file exists. */
  createNew(path: string, bytes: Uint8Array): Promise<void>;
  now(): Date;
}

export const nativeBackupIo: BackupIo = {
  appData: () => paths.directory("appData"),
  mkdir: async (p) => {
    await fs.mkdir(p, true);
  },
  createNew: async (p, bytes) => {
    await fs.writeFile(p, bytes, { createNew: true });
  },
  now: () => new Date(),
};

/** Writes the bytes and answers the file's full path; never overwrites an earlier copy. */
export async function keepConflictText(
  ctx: MirrorContext,
  path: MirrorPath,
  bytes: Uint8Array,
  side: "local" | "cloud",
  io: BackupIo = nativeBackupIo,
): Promise<string> {
  if (io === nativeBackupIo && !isDesktop()) throw new Error("Disponible en la aplicación de escritorio");
  const folder = joinPath(joinPath(await io.appData(), CONFLICT_FOLDER), accountFolderName(ctx));
  await io.mkdir(folder);
  const name = conflictFileName(path, side, io.now());
  for (let n = 1; ; n++) {
    const target = joinPath(folder, n === 1 ? name : `${n} ${name}`);
    try {
      await io.createNew(target, bytes);
      return target;
    } catch (e) {
      if (n >= 20) throw e;
    }
  }
}
