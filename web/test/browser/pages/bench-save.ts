// Bench page: saves a large note through the notes store and, in the same run, writes
// the same bytes with one plain write through the native side.
import { fs } from "../../../src/native";
import { cancelAutosave, notesStore, saveTab } from "../../../src/notes";

async function benchSave(folder: string, size: number, runs: number) {
  const line = "Una línea de la nota con algo de texto, números 0123456789 y acentos.\n";
  const text = line.repeat(Math.ceil(size / new TextEncoder().encode(line).length));
  const note = `${folder}/Grande.md`;
  const plain = `${folder}/Plano.md`;
  await fs.writeTextFile(note, text);
  await fs.writeTextFile(plain, text);
  const st = notesStore.getState;
  st().hydrate();
  st().setVault(folder);
  await st().openPath(note);
  const id = st().activeTabId!;
  const save: number[] = [];
  const write: number[] = [];
  // Parts of a save, for reading the result: one read of the note and one store of the tab record.
  const read: number[] = [];
  const persist: number[] = [];
  for (let i = 0; i < runs; i++) {
    // The same size each time: one character changes.
    const next = (i % 2 ? "A" : "B") + text.slice(1);
    st().updateContent(id, next);
    cancelAutosave(id);
    let t = performance.now();
    const ok = await saveTab(id);
    save.push(performance.now() - t);
    if (!ok) throw new Error("the save failed");
    t = performance.now();
    await fs.writeTextFile(plain, next);
    write.push(performance.now() - t);
    t = performance.now();
    await fs.readTextFile(note);
    read.push(performance.now() - t);
    t = performance.now();
    st().persist();
    persist.push(performance.now() - t);
  }
  return { bytes: new TextEncoder().encode(text).length, save, write, read, persist };
}

(window as unknown as { benchSave: typeof benchSave }).benchSave = benchSave;
document.getElementById("root")!.textContent = "listo";
