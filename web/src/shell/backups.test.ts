import { describe, expect, it } from "vitest";
import { BACKUP_FAILED_LOG, backupFileName, isBackedUpKey, startStartupBackups, type BackupDeps } from "./backups";

class MemoryStorage {
  m = new Map<string, string>();
  get length() {
    return this.m.size;
  }
  key(i: number) {
    return [...this.m.keys()][i] ?? null;
  }
  getItem(k: string) {
    return this.m.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.m.set(k, v);
  }
}

const NOW = new Date("2025-03-01T14:05:09.120Z");

function setup(o: Partial<BackupDeps> = {}) {
  const storage = new MemoryStorage();
  const written: { name: string; text: string }[] = [];
  const logs: unknown[][] = [];
  const deps: BackupDeps = {
    desktop: true,
    storage,
    now: () => NOW,
    writeBackup: async (name, text) => {
      written.push({ name, text });
      return "/home/ana/.local/share/com.vantrelle.tarvoEditor/respaldos/" + name;
    },
    log: (...a) => logs.push(a),
    ...o,
  };
  return { storage, written, logs, deps };
}

describe("start-up backups", () => {
  it.each([
    ["tarvo_editor_tabs", true],
    ["tarvo_editor_barra_ancho", true],
    ["tarvo_editor_ai_x", true],
    ["tarvo_editor_carpeta_elegida", true],
    ["tarvo_editor_session", false],
    ["tarvo_editor_Auth_x", false],
    ["tarvo_editor_mi_TOKEN", false],
    ["tarvo_editor_ai", false],
    ["TARVO_EDITOR_AI", false],
    ["tarvo_editor_respaldo_x", false],
    ["tarvo-editor-mirror:v1:/a", false],
    ["qz_auth_session", false],
  ])("copies %s: %s", (k, want) => {
    expect(isBackedUpKey(k)).toBe(want);
  });

  it("names the file from the tag and the time, keeping the tag's dots", () => {
    expect(backupFileName("1.0.5", NOW.toISOString())).toBe("antes-de-1.0.5-2025-03-01T14-05-09-120Z.json");
  });

  it("writes one file per occasion with the keys in order, then stores the records", async () => {
    const { storage, written, deps } = setup();
    storage.setItem("tarvo_editor_tabs", '{"tabs":[]}');
    storage.setItem("tarvo_editor_session", "secreto");
    storage.setItem("tarvo_editor_ai", "{}");
    await Promise.all(startStartupBackups(deps));
    expect(written.map((w) => w.name)).toEqual([
      "antes-de-1.0.5-2025-03-01T14-05-09-120Z.json",
      "antes-de-notas-sin-pestanas-2025-03-01T14-05-09-120Z.json",
    ]);
    const body = JSON.parse(written[0].text);
    expect(Object.keys(body)).toEqual(["app", "antesDe", "creado", "datos"]);
    expect(body).toEqual({
      app: "Tarvo Kelmot",
      antesDe: "1.0.5",
      creado: "2025-03-01T14:05:09.120Z",
      datos: { tarvo_editor_tabs: '{"tabs":[]}' },
    });
    expect(JSON.parse(storage.getItem("tarvo_editor_respaldo_sin_pestanas")!)).toEqual({
      creado: "2025-03-01T14:05:09.120Z",
      donde:
        "/home/ana/.local/share/com.vantrelle.tarvoEditor/respaldos/antes-de-notas-sin-pestanas-2025-03-01T14-05-09-120Z.json",
    });
    // The next start writes nothing.
    written.length = 0;
    await Promise.all(startStartupBackups(deps));
    expect(written).toEqual([]);
  });

  it("a failed write logs, stores no record, and the next start tries again", async () => {
    const { storage, written, logs, deps } = setup({
      writeBackup: async () => {
        throw "forbidden path: /x";
      },
    });
    await Promise.all(startStartupBackups(deps));
    expect(logs).toEqual([
      [BACKUP_FAILED_LOG, "forbidden path: /x"],
      [BACKUP_FAILED_LOG, "forbidden path: /x"],
    ]);
    expect(storage.getItem("tarvo_editor_respaldo_carpetas_y_skins")).toBeNull();
    expect(written).toEqual([]);
  });

  it("does nothing outside the desktop app or when storage cannot be read", async () => {
    const a = setup({ desktop: false });
    expect(startStartupBackups(a.deps)).toEqual([]);
    const b = setup();
    b.deps.storage.getItem = () => {
      throw new Error("SecurityError");
    };
    expect(startStartupBackups(b.deps)).toEqual([]);
    expect(b.written).toEqual([]);
  });
});
