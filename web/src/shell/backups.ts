// Start-up backups: once per installation for each occasion, the page copies its own
// stored settings to a JSON file in the application-data folder, before anything
// reads or migrates them. Nothing reads the files back; they are for the user.

export const BACKUP_OCCASIONS = [
  { tag: "1.0.5", recordKey: "tarvo_editor_respaldo_carpetas_y_skins" },
  { tag: "notas-sin-pestanas", recordKey: "tarvo_editor_respaldo_sin_pestanas" },
] as const;

export const BACKUP_FAILED_LOG = "No pude escribir el respaldo en disco; lo intento al próximo arranque:";

/** Keys copied: the app's own settings, never its backup records or anything holding a credential. */
export function isBackedUpKey(key: string): boolean {
  if (!key.startsWith("tarvo_editor")) return false;
  if (key.startsWith("tarvo_editor_respaldo_")) return false;
  const lower = key.toLowerCase();
  if (lower.includes("session") || lower.includes("auth") || lower.includes("token")) return false;
  return lower !== "tarvo_editor_ai";
}

export function backupFileName(tag: string, iso: string): string {
  return `antes-de-${tag}-${iso.replace(/[:.]/g, "-")}.json`;
}

export function backupContent(tag: string, iso: string, datos: Record<string, string>): string {
  return JSON.stringify({ app: "Tarvo Kelmot", antesDe: tag, creado: iso, datos }, null, 2);
}

export interface BackupDeps {
  desktop: boolean;
  storage: Pick<Storage, "getItem" | "setItem" | "key" | "length">;
  now(): Date;
  /** Writes the file into "respaldos" and answers its full path. */
  writeBackup(fileName: string, text: string): Promise<string | null | undefined>;
  log(...args: unknown[]): void;
}

function snapshot(storage: BackupDeps["storage"]): Record<string, string> {
  const datos: Record<string, string> = {};
  const keys: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const k = storage.key(i);
    if (k !== null && isBackedUpKey(k)) keys.push(k);
  }
  for (const k of keys.sort()) {
    const v = storage.getItem(k);
    if (v !== null) datos[k] = v;
  }
  return datos;
}

/** Starts both occasions side by side; the page does not wait for the writes. */
export function startStartupBackups(deps: BackupDeps): Promise<void>[] {
  if (!deps.desktop) return [];
  const started: Promise<void>[] = [];
  for (const { tag, recordKey } of BACKUP_OCCASIONS) {
    let datos: Record<string, string>;
    try {
      if (deps.storage.getItem(recordKey) !== null) continue;
      datos = snapshot(deps.storage);
    } catch {
      continue;
    }
    const iso = deps.now().toISOString();
    started.push(
      (async () => {
        try {
          const donde = await deps.writeBackup(backupFileName(tag, iso), backupContent(tag, iso, datos));
          if (!donde) return;
          try {
            deps.storage.setItem(recordKey, JSON.stringify({ creado: iso, donde }));
          } catch {
            // A refused write only means the next start makes another copy.
          }
        } catch (e) {
          deps.log(BACKUP_FAILED_LOG, e);
        }
      })(),
    );
  }
  return started;
}
