// @vitest-environment node
// The mirror's disk adapter on real temporary folders (real inodes, links and sizes), through
// file operations with the native side's meaning: link status without following, reads that
// refuse a link in the last place, writes that replace at once or create only when free.
import { createHash } from "node:crypto";
import { promises as fsp } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  createMirrorDisk,
  isCopyableSegment,
  isMirroredFile,
  isMissingError,
  MirrorFileTooLarge,
  normalizeNotesFolder,
  type DiskIo,
  type MirrorDiskOptions,
} from "./disk";

const sha = (s: string | Uint8Array) => createHash("sha256").update(s).digest("hex");
const bytes = (s: string) => new TextEncoder().encode(s);

/** Node's file system with the native operations' meaning, and a hook before each call. */
function nodeIo(hooks: { before?: (op: string, path: string) => Promise<void> | void; reads?: string[] } = {}): DiskIo {
  const before = async (op: string, path: string) => hooks.before?.(op, path);
  return {
    async lstat(path) {
      await before("lstat", path);
      const s = await fsp.lstat(path);
      return {
        isFile: s.isFile(),
        isDirectory: s.isDirectory(),
        isSymlink: s.isSymbolicLink(),
        size: s.size,
        mtime: Math.floor(s.mtimeMs),
        dev: s.dev,
        ino: s.ino,
        birthtime: s.birthtimeMs || null,
        ctime: s.ctimeMs,
      };
    },
    async readDir(path) {
      await before("readDir", path);
      return (await fsp.readdir(path, { withFileTypes: true })).map((d) => ({
        name: d.name,
        isDirectory: d.isDirectory(),
        isFile: d.isFile(),
        isSymlink: d.isSymbolicLink(),
      }));
    },
    async readFile(path) {
      await before("readFile", path);
      hooks.reads?.push(path);
      if ((await fsp.lstat(path)).isSymbolicLink()) throw new Error("Too many levels of symbolic links (os error 40)");
      return new Uint8Array(await fsp.readFile(path));
    },
    async writeFile(path, data, { createNew }) {
      await before("writeFile", path);
      if (createNew) {
        await fsp.writeFile(path, data, { flag: "wx" }).catch((e: NodeJS.ErrnoException) => {
          throw new Error(e.code === "EEXIST" ? "File exists (os error 17)" : e.message);
        });
        return;
      }
      const tmp = join(path, "..", `.tmp-${Math.random()}`);
      await fsp.writeFile(tmp, data);
      await fsp.rename(tmp, path);
    },
    async mkdir(path) {
      await before("mkdir", path);
      await fsp.mkdir(path);
    },
  };
}

let root: string;
beforeEach(async () => {
  root = await fsp.mkdtemp(join(tmpdir(), "espejo-disco-"));
});
afterEach(async () => {
  await fsp.rm(root, { recursive: true, force: true });
});

const put = async (rel: string, text: string | Uint8Array) => {
  await fsp.mkdir(join(root, rel, ".."), { recursive: true });
  await fsp.writeFile(join(root, rel), text);
};
const disk = (opts: MirrorDiskOptions = {}) => createMirrorDisk(root, { io: nodeIo(), ...opts });

describe("path rules", () => {
  it.each([
    ["/notas/", "/notas"],
    ["/", "/"],
    ["C:\\Users\\ana\\", "C:/Users/ana"],
    ["notas", "La carpeta de notas debe tener una ruta absoluta."],
    ["/a/../b", "La carpeta de notas no es válida."],
    ["/a/./b", "La carpeta de notas no es válida."],
    ["/a/b\u0007", "La carpeta de notas no es válida."],
  ])("notes folder %j → %j", (folder, expected) => {
    if (expected.startsWith("/") || expected.startsWith("C:")) expect(normalizeNotesFolder(folder)).toBe(expected);
    else expect(() => normalizeNotesFolder(folder)).toThrow(expected);
  });

  it.each([
    ["Nota.md", true],
    [".oculta", false],
    ["", false],
    ["a:b", false],
    ["a\\b", false],
    ["tab\there", false],
    ["nul\u0000.md", false],
  ])("segment %j copyable: %s", (name, ok) => expect(isCopyableSegment(name)).toBe(ok));

  it.each([
    ["a/Nota.MD", true],
    ["Nota.markdown", true],
    ["Nota.TXT", true],
    ["foto.png", false],
    ["Nota_FILES/foto.png", true],
    ["x_files/y/z.bin", true],
    ["x_files", false],
  ])("mirrored file %j: %s", (path, ok) => expect(isMirroredFile(path)).toBe(ok));

  it.each(["ENOENT: no such file", "No such file or directory (os error 2)", "(os error 3)", "Not Found", "path does not exist"])(
    "%j means nothing is there",
    (text) => expect(isMissingError(new Error(text))).toBe(true),
  );

  it("refuses a size limit that is not a whole number, and tells which cloud entries it takes", () => {
    for (const bad of [-1, 1.5, Number.NaN]) expect(() => disk({ maxFileBytes: bad })).toThrow("El límite de la copia no es válido.");
    const d = disk();
    expect(d.accepts("a/b", "folder")).toBe(true);
    expect(d.accepts("a/b", "file")).toBe(false);
    expect(d.accepts("a/.b.md", "file")).toBe(false);
    expect(d.accepts("a_files/b.png", "file")).toBe(true);
  });
});

/** nodeIo with the native side's one-call folder listing with link statuses; counts the other calls. */
function statusIo(calls: string[]): DiskIo {
  const io = nodeIo({ before: (op) => void calls.push(op) });
  const plain = nodeIo();
  return {
    ...io,
    async readDirStatus(path) {
      const items = await plain.readDir(path);
      const status = (name: string) => plain.lstat(join(path, name)).catch(() => null);
      return Promise.all(items.map(async (i) => ({ ...i, status: await status(i.name!) })));
    },
  };
}

describe("snapshot", () => {
  it("with statuses listed with each folder takes no status call per entry, and skips an entry gone meanwhile", async () => {
    await put("A.md", "a");
    await put("sub/B.md", "b");
    await put("sub/B_files/foto.png", "png");
    const outside = await fsp.mkdtemp(join(tmpdir(), "espejo-fuera-"));
    await fsp.symlink(outside, join(root, "enlace"));
    const calls: string[] = [];
    const io = statusIo(calls);
    const left = { name: "Ida.md", isDirectory: false, isFile: false, isSymlink: false, status: null };
    const gone: DiskIo = { ...io, readDirStatus: async (path) => [...(await io.readDirStatus!(path)), left] };
    const d = createMirrorDisk(root, { io: gone, now: () => Date.now() + 60_000 });
    const first = await d.snapshot();
    expect(first.map((e) => e.path).sort()).toEqual(["A.md", "sub", "sub/B.md", "sub/B_files", "sub/B_files/foto.png"]);
    calls.length = 0;
    expect(await d.snapshot()).toEqual(first);
    // The notes folder's own check only: every entry's status came with its folder.
    expect(calls.filter((c) => c === "lstat")).toHaveLength(1);
    expect(await createMirrorDisk(root, { io: nodeIo() }).snapshot()).toEqual(first);
    await fsp.rm(outside, { recursive: true });
  });

  it("lists notes and attachment contents only, skips hidden entries and links, reports names it cannot carry", async () => {
    await put("A.md", "a");
    await put("sub/B.txt", "b");
    await put("sub/B_files/foto.png", "png");
    await put("sub/foto.png", "beside");
    await put(".oculta/C.md", "c");
    await put("mal:nombre.md", "x");
    await fsp.mkdir(join(root, "fuera"));
    const outside = await fsp.mkdtemp(join(tmpdir(), "espejo-fuera-"));
    await fsp.writeFile(join(outside, "Secreto.md"), "s");
    await fsp.symlink(outside, join(root, "enlace"));
    await fsp.symlink(join(outside, "Secreto.md"), join(root, "Enlace.md"));
    const ignored: string[] = [];
    const entries = await disk({ onIgnored: (p) => ignored.push(p) }).snapshot();
    expect(entries.map((e) => e.path).sort()).toEqual(["A.md", "fuera", "sub", "sub/B.txt", "sub/B_files", "sub/B_files/foto.png"].sort());
    expect(entries.find((e) => e.path === "sub/B_files/foto.png")).toMatchObject({ kind: "file", size: 3, sha256: sha("png") });
    expect(ignored).toEqual(["mal:nombre.md"]);
    await fsp.rm(outside, { recursive: true });
  });

  it("reads no file when nothing changed, and hashes again a file that did", async () => {
    await put("A.md", "a");
    await put("B.md", "b");
    const reads: string[] = [];
    // A folder untouched for a while: its files' times lie well before the reads.
    const d = createMirrorDisk(root, { io: nodeIo({ reads }), now: () => Date.now() + 60_000 });
    await d.snapshot();
    expect(reads).toHaveLength(2);
    reads.length = 0;
    await d.snapshot();
    expect(reads).toEqual([]);
    await put("B.md", "bb");
    const again = await d.snapshot();
    expect(reads).toEqual([join(root, "B.md")]);
    expect(again.find((e) => e.path === "B.md")?.sha256).toBe(sha("bb"));
  });

  it("hashes again a file rewritten with the same size within its file-time tick", async () => {
    // A file system whose clock has not ticked since the note was first written: the rewrite
    // keeps size, inode and both times, so only the moment of the read tells it apart.
    const tick = 1_700_000_000_000;
    let clock = tick + 100;
    const reads: string[] = [];
    const io = nodeIo({ reads });
    const frozen: DiskIo = {
      ...io,
      async lstat(path) {
        const s = await io.lstat(path);
        return { ...s, mtime: tick, ctime: tick, birthtime: null };
      },
    };
    await put("N.md", "uno");
    const d = createMirrorDisk(root, { io: frozen, now: () => clock });
    expect((await d.snapshot())[0].sha256).toBe(sha("uno"));
    await fsp.writeFile(join(root, "N.md"), "dos"); // in place: same inode
    clock = tick + 300;
    expect((await d.snapshot())[0].sha256).toBe(sha("dos"));
    // Read once the tick lies two seconds back, the hash is remembered from then on.
    clock = tick + 2_500;
    await d.snapshot();
    reads.length = 0;
    clock = tick + 9_000;
    expect((await d.snapshot())[0].sha256).toBe(sha("dos"));
    expect(reads).toEqual([]);
  });

  it("hashes a file of exactly the limit and lists a larger one without a hash; read refuses it with 413", async () => {
    await put("Justo.md", "12345678");
    await put("Grande.md", "123456789");
    const d = disk({ maxFileBytes: 8 });
    const entries = await d.snapshot();
    expect(entries.find((e) => e.path === "Justo.md")?.sha256).toBe(sha("12345678"));
    expect(entries.find((e) => e.path === "Grande.md")).toEqual({ path: "Grande.md", kind: "file", mtime: expect.any(Number), size: 9 });
    const e = await d.read("Grande.md").catch((x: unknown) => x);
    expect(e).toBeInstanceOf(MirrorFileTooLarge);
    expect((e as MirrorFileTooLarge).status).toBe(413);
  });

  it("reads folders 64 levels below the notes folder and fails one level deeper", async () => {
    const deep = Array.from({ length: 64 }, (_, i) => `n${i}`).join("/");
    await fsp.mkdir(join(root, deep), { recursive: true });
    expect((await disk().snapshot()).length).toBe(64);
    await fsp.mkdir(join(root, deep, "mas"));
    await expect(disk().snapshot()).rejects.toThrow("La carpeta de notas tiene demasiados niveles.");
  });

  it("fails when the notes folder is gone or is a link", async () => {
    const link = root + "-enlace";
    await fsp.symlink(root, link);
    await expect(createMirrorDisk(link, { io: nodeIo() }).snapshot()).rejects.toThrow("La carpeta de notas ya no está disponible.");
    await fsp.rm(link);
  });
});

describe("read", () => {
  it("notices a file that changes while it is read, and never reads through a link", async () => {
    await put("A.md", "uno");
    const io = nodeIo();
    const racing: DiskIo = {
      ...io,
      async readFile(path) {
        const b = await io.readFile(path);
        await fsp.writeFile(path, "dos, más largo");
        return b;
      },
    };
    await expect(createMirrorDisk(root, { io: racing }).read("A.md")).rejects.toThrow("El archivo cambió mientras se leía. Se volverá a intentar.");

    await put("B.md", "b");
    const d = disk();
    await d.snapshot();
    // The file swapped for a link to a note outside.
    const outside = await fsp.mkdtemp(join(tmpdir(), "espejo-fuera-"));
    await fsp.writeFile(join(outside, "S.md"), "secreto");
    await fsp.rm(join(root, "B.md"));
    await fsp.symlink(join(outside, "S.md"), join(root, "B.md"));
    await expect(d.read("B.md")).rejects.toThrow("La copia no puede atravesar un enlace o un archivo.");
    await expect(d.write("B.md", bytes("pisado"), 1, null)).rejects.toThrow("La copia no puede atravesar un enlace o un archivo.");
    expect(await fsp.readFile(join(outside, "S.md"), "utf8")).toBe("secreto");
    await expect(d.read("foto.png")).rejects.toThrow("Ese archivo no pertenece a las notas ni sus adjuntos.");
    await fsp.rm(outside, { recursive: true });
  });
});

describe("write", () => {
  it("writes a download, then reports the cloud's time until the file changes on disk", async () => {
    const written: string[] = [];
    const d = disk({ onWrite: (p) => void written.push(p) });
    await d.ensureFolder("a/b");
    expect(await d.write("a/b/N.md", bytes("nube"), 1_000, null)).toBe(true);
    expect(written).toEqual([join(root, "a/b/N.md")]);
    expect((await d.snapshot()).find((e) => e.path === "a/b/N.md")).toMatchObject({ mtime: 1_000, sha256: sha("nube") });
    await new Promise((r) => setTimeout(r, 20));
    await put("a/b/N.md", "local");
    expect((await d.snapshot()).find((e) => e.path === "a/b/N.md")?.mtime).not.toBe(1_000);
  });

  // Each row: how the write is disturbed, and what the file must still hold.
  it.each([
    ["an expected hash that no longer matches", "hash"],
    ["a file already there when none was expected", "exists"],
    ["a tab with unsaved text at the first check", "canWrite1"],
    ["a tab with unsaved text at the second check", "canWrite2"],
    ["a tab with unsaved text at the third check", "canWrite3"],
    ["a save between the look and the write", "save"],
  ])("refuses %s and writes nothing", async (_name, how) => {
    await put("N.md", "mío");
    const d0 = disk();
    const seen = (await d0.snapshot()).find((e) => e.path === "N.md")!;
    let asks = 0;
    let looks = 0;
    const io = nodeIo({
      before: async (op, path) => {
        if (how === "save" && op === "lstat" && path.endsWith("N.md") && ++looks === 3) {
          await fsp.writeFile(path, "guardado ahora");
        }
      },
    });
    const d = createMirrorDisk(root, {
      io,
      canWrite: () => {
        asks++;
        return !(how === `canWrite${asks}`);
      },
    });
    const expected = how === "exists" ? null : how === "hash" ? { ...seen, sha256: sha("otro") } : seen;
    expect(await d.write("N.md", bytes("de la nube"), 5, expected)).toBe(false);
    expect(await fsp.readFile(join(root, "N.md"), "utf8")).toBe(how === "save" ? "guardado ahora" : "mío");
  });

  it("fails rather than overwrite a file that turns up right before a create-only write", async () => {
    const io = nodeIo({
      before: async (op, path) => {
        if (op === "writeFile") await fsp.writeFile(path, "apareció");
      },
    });
    await expect(createMirrorDisk(root, { io }).write("N.md", bytes("nube"), 5, null)).rejects.toThrow("(os error 17)");
    expect(await fsp.readFile(join(root, "N.md"), "utf8")).toBe("apareció");
  });

  it("refuses paths it does not carry and times that are not numbers", async () => {
    const d = disk();
    await expect(d.write("foto.png", bytes("x"), 1, null)).rejects.toThrow("Ese archivo no pertenece a las notas ni sus adjuntos.");
    for (const path of ["a:b.md", "uno/.oculta.md", "uno//N.md"]) {
      await expect(d.write(path, bytes("x"), 1, null)).rejects.toThrow("La ruta de la copia no es válida.");
      await expect(d.read(path)).rejects.toThrow("La ruta de la copia no es válida.");
    }
    await expect(d.write("N.md", bytes("x"), Number.NaN, null)).rejects.toThrow("La fecha de la copia no es válida.");
    await expect(disk({ maxFileBytes: 2 }).write("N.md", bytes("xyz"), 1, null)).rejects.toBeInstanceOf(MirrorFileTooLarge);
  });
});

describe("ensureFolder and entry", () => {
  it("makes missing folders, stops at a file in the way, and answers entries afresh", async () => {
    await put("archivo", "x");
    const d = disk();
    await d.ensureFolder("uno/dos");
    expect((await fsp.stat(join(root, "uno/dos"))).isDirectory()).toBe(true);
    await expect(d.ensureFolder("archivo/sub")).rejects.toThrow("Ya hay un archivo donde iría la carpeta de la copia.");
    await expect(d.ensureFolder("archivo")).rejects.toThrow("Ya hay un archivo donde iría la carpeta de la copia.");
    await expect(disk({ canWrite: () => false }).ensureFolder("tres")).rejects.toThrow("La carpeta de notas cambió. Se volverá a intentar.");
    await put("uno/N.md", "n");
    expect(await d.entry("uno/N.md")).toMatchObject({ path: "uno/N.md", kind: "file", size: 1, sha256: sha("n") });
    expect(await d.entry("uno")).toMatchObject({ path: "uno", kind: "folder" });
    expect(await d.entry("no/hay.md")).toBeNull();
    expect(await d.entry("archivo")).toBeNull();
    await expect(d.entry("a:b")).rejects.toThrow("La ruta de la copia no es válida.");
  });

  it("runs entry, read, write and ensureFolder through the file queue", async () => {
    const order: string[] = [];
    const d = disk({
      exclusive: async (task) => {
        order.push("queued");
        return task();
      },
    });
    await put("N.md", "n");
    await d.entry("N.md");
    await d.read("N.md");
    await d.write("W.md", bytes("w"), 1, null);
    await d.ensureFolder("x");
    await d.snapshot();
    expect(order).toEqual(["queued", "queued", "queued", "queued"]);
  });
});
