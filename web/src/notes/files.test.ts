import { execFileSync } from "node:child_process";
import * as nodefs from "node:fs";
import * as net from "node:net";
import * as nodepath from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  attachFiles,
  copyDropped,
  createEmptyNote,
  freeName,
  listFolder,
  readNote,
  renamePath,
  UnreadableNoteError,
  walkNotes,
  writeErrorText,
  writeNewFile,
  joinCause,
  type DroppedEntry,
} from "./files";
import { layoutFingerprint } from "./layout";
import { detectLineEnding, normaliseLineEndings, withLineEnding } from "./lineEndings";
import { notesFolderIn, startNotes, type NotesHarness } from "./testing";

let h: NotesHarness | null = null;
afterEach(() => {
  vi.restoreAllMocks();
  h?.done();
  h = null;
});

const notesFolder = () => notesFolderIn(h!);

describe("layoutFingerprint", () => {
  // FNV-1a over UTF-16 code units, computed independently with BigInt.
  function reference(text: string): string {
    let hash = 2166136261n;
    for (let i = 0; i < text.length; i++) {
      hash ^= BigInt(text.charCodeAt(i));
      hash = (hash * 16777619n) % 2n ** 32n;
    }
    return `${text.length}:${hash.toString(16)}`;
  }
  it.each([
    ["", "0:811c9dc5"],
    ["a", "1:e40c292c"],
    ["foobar", "6:bf9cf968"],
  ])("%j gives %s", (text, fp) => {
    expect(layoutFingerprint(text)).toBe(fp);
  });
  it.each(["ñandú", "😀 emoji\n# título", "x".repeat(10_000), "\u0100\uffff"])("matches the reference for %j", (t) => {
    expect(layoutFingerprint(t)).toBe(reference(t));
  });
  it("hashes whole code units, not UTF-8 bytes", () => {
    // "ā" is one unit 0x0101; its UTF-8 bytes would give another hash.
    expect(layoutFingerprint("ā")).toBe(reference("ā"));
    expect(layoutFingerprint("ā")).not.toBe(layoutFingerprint("\u00c4\u0081"));
  });
});

describe("line endings", () => {
  it.each([
    ["a\nb\n", "\n", true],
    ["a\r\nb\r\n", "\r\n", true],
    ["a\rb\r", "\r", true],
    ["a\r\nb\r\nc\n", "\r\n", false],
    ["sin saltos", "\n", true],
  ] as const)("%j uses %j", (raw, eol, roundTrips) => {
    expect(detectLineEnding(raw)).toBe(eol);
    const text = normaliseLineEndings(raw);
    expect(text).not.toMatch(/\r/);
    expect(withLineEnding(text, eol) === raw).toBe(roundTrips);
  });
});

/** Makes a named pipe, a listening socket or a 3 GB sparse file at `p`; gives its clean-up. */
async function specialFile(kind: string, p: string): Promise<() => void> {
  if (kind === "named pipe") {
    execFileSync("mkfifo", [p]);
    return () => {};
  }
  if (kind === "socket") {
    const server = net.createServer();
    await new Promise<void>((resolve) => server.listen(p, resolve));
    return () => server.close();
  }
  nodefs.writeFileSync(p, "");
  nodefs.truncateSync(p, 3 * 1024 ** 3);
  return () => {};
}

describe("reading notes", () => {
  it.each(["notas-utf8", "not a regular file", "file is too large to read"])(
    "a refused read of a note in a folder named «%s» stays a refusal, not another format",
    async (folder) => {
      const first = startNotes();
      const home = first.fake.home;
      first.done();
      h = startNotes({ label: "carpeta-1", carpeta: nodepath.join(home, "Otra") });
      const p = nodepath.join(h.fake.home, folder, "n.md");
      nodefs.mkdirSync(nodepath.dirname(p), { recursive: true });
      nodefs.writeFileSync(p, "hola");
      const e = await readNote(p).catch((x) => x);
      expect(e).not.toBeInstanceOf(UnreadableNoteError);
      expect(String(e)).toMatch(/^forbidden path: /);
      expect(String(e)).toContain(folder);
    },
  );

  it.each([
    ["valid UTF-8", Buffer.from("hola ñandú\n"), "hola ñandú\n"],
    ["a real U+FFFD", Buffer.from("raro \uFFFD aquí"), "raro \uFFFD aquí"],
    ["invalid UTF-8", Buffer.from([0x68, 0x6f, 0xff, 0x6c, 0x61]), null],
    ["a NUL byte", Buffer.from("a\0b"), null],
    ["Latin-1 text", Buffer.from("canción", "latin1"), null],
  ])("%s", async (_name, bytes, expected) => {
    h = startNotes();
    const p = nodepath.join(notesFolder(), "n.md");
    nodefs.writeFileSync(p, bytes);
    if (expected === null) {
      const e = await readNote(p).catch((x) => x);
      expect(e).toBeInstanceOf(UnreadableNoteError);
      expect(e.message).toBe("«n.md» no está en un formato de texto que Tarvo Kelmot lea");
      expect(e.path).toBe(p);
    } else {
      expect(await readNote(p)).toBe(expected);
    }
  });

  it.each(["named pipe", "socket", "3 GB sparse file"])("a %s is refused at once as no text note", async (kind) => {
    h = startNotes();
    const p = nodepath.join(notesFolder(), "raro.md");
    const closeAfter = await specialFile(kind, p);
    try {
      const e = await readNote(p).catch((x) => x);
      expect(e).toBeInstanceOf(UnreadableNoteError);
      expect(e.message).toBe("«raro.md» no está en un formato de texto que Tarvo Kelmot lea");
    } finally {
      closeAfter();
    }
  });

  it("gives an empty text outside the desktop app", async () => {
    h = startNotes({ desktop: false });
    expect(await readNote("/x/y.md")).toBe("");
  });
});

describe("free names and new files", () => {
  it("takes the next free number and never overwrites", async () => {
    h = startNotes();
    const dir = notesFolder();
    expect(await freeName(dir, "Sin título", ".md")).toBe("Sin título.md");
    nodefs.writeFileSync(nodepath.join(dir, "Sin título.md"), "uno");
    expect(await freeName(dir, "Sin título", ".md")).toBe("Sin título 2.md");
    const p = await createEmptyNote(dir);
    expect(nodepath.basename(p)).toBe("Sin título 2.md");
    const q = await writeNewFile(dir, "Sin título", "tres");
    expect(nodepath.basename(q)).toBe("Sin título 3.md");
    expect(nodefs.readFileSync(nodepath.join(dir, "Sin título.md"), "utf8")).toBe("uno");
    expect(h.changes).toEqual([
      { kind: "changed", path: p },
      { kind: "changed", path: q },
    ]);
  });

  it("tries a new name when the chosen one is taken between the check and the write", async () => {
    h = startNotes();
    const dir = notesFolder();
    let first = true;
    const fake = h.fake;
    fake.override("plugin:fs|exists", (args) => {
      const p = String(args.path);
      if (first && p.endsWith("/Nota.md")) {
        first = false;
        nodefs.writeFileSync(p, "otro programa");
        return false;
      }
      return nodefs.existsSync(p);
    });
    const p = await writeNewFile(dir, "Nota", "mío");
    expect(nodepath.basename(p)).toBe("Nota 2.md");
    expect(nodefs.readFileSync(nodepath.join(dir, "Nota.md"), "utf8")).toBe("otro programa");
  });
});

describe("renaming", () => {
  it("changes only the letter case through a temporary name", async () => {
    h = startNotes();
    const dir = notesFolder();
    nodefs.writeFileSync(nodepath.join(dir, "nota.md"), "x");
    await renamePath(nodepath.join(dir, "nota.md"), nodepath.join(dir, "Nota.md"));
    expect(nodefs.readdirSync(dir)).toEqual(["Nota.md"]);
    const renames = h.fake.callsOf("plugin:fs|rename").map((c) => nodepath.basename(String(c.args.newPath)));
    expect(renames[0]).toMatch(/^nota\.md\.tarvo-[0-9a-z]+$/);
    expect(renames[1]).toBe("Nota.md");
  });

  it("refuses an existing name and changes nothing", async () => {
    h = startNotes();
    const dir = notesFolder();
    nodefs.writeFileSync(nodepath.join(dir, "a.md"), "A");
    nodefs.writeFileSync(nodepath.join(dir, "b.md"), "B");
    await expect(renamePath(nodepath.join(dir, "a.md"), nodepath.join(dir, "b.md"))).rejects.toBe("Ya hay algo con ese nombre ahí.");
    expect(nodefs.readFileSync(nodepath.join(dir, "b.md"), "utf8")).toBe("B");
    expect(nodefs.readFileSync(nodepath.join(dir, "a.md"), "utf8")).toBe("A");
  });

  it("puts the old name back when the case-only rename fails half way", async () => {
    h = startNotes();
    const dir = notesFolder();
    nodefs.writeFileSync(nodepath.join(dir, "nota.md"), "x");
    let n = 0;
    const fake = h.fake;
    fake.override("plugin:fs|rename", (args) => {
      if (++n === 2) throw "Input/output error (os error 5)";
      nodefs.renameSync(String(args.oldPath), String(args.newPath));
      return null;
    });
    await expect(renamePath(nodepath.join(dir, "nota.md"), nodepath.join(dir, "NOTA.md"))).rejects.toMatch(/os error 5/);
    expect(nodefs.readdirSync(dir)).toEqual(["nota.md"]);
  });
});

describe("listing and walking", () => {
  it("lists folders first, then notes in natural order, without hidden, _files or other files", async () => {
    h = startNotes();
    const dir = notesFolder();
    for (const d of ["Zeta", "alfa", ".oculta", "Nota_files"]) nodefs.mkdirSync(nodepath.join(dir, d));
    for (const f of ["Nota 10.md", "Nota 2.md", "árbol.txt", "arbolito.markdown", "foto.png", ".secreta.md", "LEEME.MD"]) {
      nodefs.writeFileSync(nodepath.join(dir, f), "");
    }
    expect((await listFolder(dir)).map((e) => e.name)).toEqual([
      "alfa",
      "Zeta",
      "árbol.txt",
      "arbolito.markdown",
      "LEEME.MD",
      "Nota 2.md",
      "Nota 10.md",
    ]);
  });

  it("walks notes below the folder, not into hidden folders or links, and stops at the limit", async () => {
    h = startNotes();
    const dir = notesFolder();
    nodefs.mkdirSync(nodepath.join(dir, "a/b"), { recursive: true });
    nodefs.mkdirSync(nodepath.join(dir, ".git"));
    nodefs.mkdirSync(nodepath.join(dir, "Plan_files"));
    nodefs.writeFileSync(nodepath.join(dir, "a/b/hondo.md"), "");
    nodefs.writeFileSync(nodepath.join(dir, ".git/x.md"), "");
    nodefs.writeFileSync(nodepath.join(dir, "Plan_files/adjunto.md"), "");
    nodefs.writeFileSync(nodepath.join(dir, "raíz.md"), "");
    nodefs.symlinkSync(nodepath.join(dir, "a"), nodepath.join(dir, "enlace"));
    const cleanUp = await specialFile("socket", nodepath.join(dir, "a/socket.md"));
    await specialFile("named pipe", nodepath.join(dir, "tubo.md"));
    nodefs.symlinkSync(nodepath.join(dir, "raíz.md"), nodepath.join(dir, "a/enlace.md"));
    const all = (await walkNotes(dir)).map((p) => nodepath.relative(dir, p)).sort();
    cleanUp();
    // Only files, and links to them (the read follows a link): no pipe, no socket.
    expect(all).toEqual(["Plan_files/adjunto.md", "a/b/hondo.md", "a/enlace.md", "raíz.md"]);
    expect(await walkNotes(dir, 0, 1)).toHaveLength(1);
  });
});

describe("attachments", () => {
  it("numbers a second file of the same name", async () => {
    h = startNotes();
    const note = nodepath.join(notesFolder(), "Plan.md");
    const a = await attachFiles(note, [{ name: "foto.png", data: new Uint8Array([1]) }]);
    const b = await attachFiles(note, [{ name: "C:\\fotos\\foto.png", data: new Uint8Array([2]) }]);
    expect(a.map((x) => x.name)).toEqual(["foto.png"]);
    expect(b.map((x) => x.name)).toEqual(["foto (2).png"]);
    expect([...nodefs.readFileSync(nodepath.join(nodepath.dirname(note), "Plan_files", "foto (2).png"))]).toEqual([2]);
  });

  it("removes what it wrote when a later file fails", async () => {
    h = startNotes();
    const note = nodepath.join(notesFolder(), "Plan.md");
    const fake = h.fake;
    let n = 0;
    fake.override("plugin:fs|write_file", (args) => {
      if (++n === 2) throw "No space left on device (os error 28)";
      nodefs.writeFileSync(String(args.path), Buffer.from(String(args.data), "base64"), { flag: "wx" });
      return null;
    });
    await expect(
      attachFiles(note, [
        { name: "uno.txt", data: new Uint8Array([1]) },
        { name: "dos.txt", data: new Uint8Array([2]) },
      ]),
    ).rejects.toMatch(/os error 28/);
    expect(nodefs.readdirSync(nodepath.join(nodepath.dirname(note), "Plan_files"))).toEqual([]);
  });

  it.each([
    ["", "archivo"],
    ["..", "archivo"],
    ["a\u0007b.txt", "ab.txt"],
  ])("cleans the name %j to %j", async (given, name) => {
    h = startNotes();
    const note = nodepath.join(notesFolder(), "N.md");
    expect((await attachFiles(note, [{ name: given, data: new Uint8Array() }]))[0].name).toBe(name);
  });
});

describe("copying dropped folders in", () => {
  function folderEntry(name: string, children: DroppedEntry[]): DroppedEntry {
    return {
      name,
      isFile: false,
      isDirectory: true,
      createReader() {
        let given = false;
        return {
          readEntries(ok) {
            ok(given ? [] : children);
            given = true;
          },
        };
      },
    };
  }
  function fileEntry(name: string, text: string): DroppedEntry {
    return { name, isFile: true, isDirectory: false, file: (ok) => ok(new File([text], name)) };
  }

  it("copies down to the tenth level and counts files that are not notes", async () => {
    h = startNotes();
    const target = notesFolder();
    let tree = folderEntry("n10", [fileEntry("hondo.md", "no llega")]);
    for (let i = 9; i >= 0; i--) tree = folderEntry(`n${i}`, [tree, fileEntry(`nota${i}.md`, `nivel ${i}`), fileEntry("x.png", "")]);
    const r = await copyDropped(target, [{ webkitGetAsEntry: () => tree }], []);
    expect(r.copied).toBe(10);
    expect(r.skipped).toBe(10);
    expect(r.paths).toEqual([nodepath.join(target, "n0")]);
    const ten = nodepath.join(target, ...Array.from({ length: 10 }, (_, i) => `n${i}`));
    expect(nodefs.readFileSync(nodepath.join(ten, "nota9.md"), "utf8")).toBe("nivel 9");
    expect(nodefs.existsSync(nodepath.join(ten, "n10"))).toBe(false);
  });
});

describe("write-failure texts", () => {
  const MAC_SENTENCE =
    "macOS no deja escribir en «Notas». Activá Tarvo Kelmot en Configuración del Sistema › Privacidad y seguridad › Archivos y carpetas, o elegí otra carpeta.";
  const LINUX_SENTENCE = "No tengo permiso para escribir en «Notas». Revisá los permisos de la carpeta o elegí otra carpeta.";
  const WINDOWS_SENTENCE =
    "Windows no deja escribir en «Notas». Suele ser la protección contra ransomware o el antivirus: permití Tarvo Kelmot en Seguridad de Windows › Protección contra ransomware, o elegí otra carpeta.";
  const AGENTS = {
    linux: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)",
    mac: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 (KHTML, like Gecko)",
    windows: "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)",
  };
  it.each([
    ["forbidden path: /x", "main", "linux", "Tarvo Kelmot no tiene permiso para escribir en «Notas». Elegí una carpeta dentro de tu carpeta personal con «Cambiar de carpeta»."],
    ["Forbidden Path: /x", "folder", "linux", "Esta ventana solo puede escribir en «Otra» y lo que tiene adentro: «Notas» queda afuera."],
    ["Permission denied (os error 13)", "main", "mac", MAC_SENTENCE],
    ["Operation not permitted (os error 1)", "main", "mac", MAC_SENTENCE],
    ["Input/output error (os error 5)", "main", "mac", MAC_SENTENCE],
    ["Permission denied (os error 13)", "main", "linux", LINUX_SENTENCE],
    ["Operation not permitted (os error 1)", "main", "linux", LINUX_SENTENCE],
    // The system's own wording never shows: the lead sentence stands alone.
    ["Input/output error (os error 5)", "main", "linux", ""],
    ["Too many open files (os error 130)", "main", "linux", ""],
    ["Acceso denegado. (os error 5)", "main", "windows", WINDOWS_SENTENCE],
    ["File exists (os error 17)", "main", "mac", ""],
    ["not a regular file", "main", "linux", ""],
    ["Ya hay algo con ese nombre ahí.", "main", "linux", "Ya hay algo con ese nombre ahí."],
    ["algo raro", "main", "linux", "algo raro"],
  ])("%j in the %s window on %s", async (failure, mode, agent, sentence) => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(AGENTS[agent as keyof typeof AGENTS]);
    const fakeHome = startNotes();
    const other = nodepath.join(fakeHome.fake.home, "Otra");
    fakeHome.done();
    h = startNotes(mode === "folder" ? { label: "carpeta-1", carpeta: other } : {});
    const dir = mode === "folder" ? nodepath.join(h.fake.home, "Notas") : notesFolder();
    if (mode === "folder") nodefs.mkdirSync(dir, { recursive: true });
    expect(await writeErrorText(failure, dir)).toBe(sentence.replace("«Otra»", `«${nodepath.basename(other)}»`));
  });

  it("names a folder that is gone", async () => {
    h = startNotes();
    expect(await writeErrorText("No such file or directory (os error 2)", nodepath.join(h.fake.home, "Ida"))).toBe(
      "No encuentro la carpeta «Ida». Puede que la hayan movido o borrado.",
    );
  });

  it("joins a lead and a cause", () => {
    expect(joinCause("No pude crear la nota", "Sin lugar.")).toBe("No pude crear la nota. Sin lugar.");
    expect(joinCause("No pude crear la nota", "")).toBe("No pude crear la nota.");
  });
});
