// Carrying out a drop: its text pasted, its files copied beside the note and linked in the
// text or listed in the attachments section. The drop is checked again after every wait,
// and a failed action leaves no copies behind.
import { isolateHistory } from "@codemirror/commands";
import type { Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { emitFileChange } from "../../events/fileChanges";
import { formatAttachmentsSection, formatImageLink, markdownLink, relativeLink } from "../../format";
import { fs } from "../../native";
import { attachFiles, notesStore, runExclusive, saveTab, type FileSource } from "../../notes";
import { savePastedImage } from "../attach/imageTypes";
import { sectionOf } from "../attach/section";
import type { ReadResult } from "./readers";

export const DROP_MESSAGES = {
  invalid: "La nota cambió mientras preparaba los archivos. Volvé a soltarlos donde querés agregarlos.",
  unsaved: "Guardá la nota para agregarle archivos.",
  failed: "No pude agregar los archivos. La nota conserva lo que ya tenía. Volvé a intentarlo.",
  folder: "Arrastrá los archivos de la carpeta para agregarlos a la nota.",
} as const;

export type DropMode = "content" | "inline" | "section";

/** A dropped file: its name and size, and its bytes on demand. */
export interface DropFile extends FileSource {
  name: string;
  type: string;
  size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export interface DropRecord {
  view: EditorView;
  doc: Text;
  tabId: string;
  path: string | null;
  position: number;
  files: DropFile[];
}

export class DropFailure extends Error {}

/** A space when the text before the position on its line ends with "!" or an odd run of backslashes. */
export function spaceBefore(doc: Text, position: number): string {
  const line = doc.lineAt(position);
  const before = doc.sliceString(line.from, position);
  if (before.endsWith("!")) return " ";
  const slashes = /\\*$/.exec(before)![0].length;
  return slashes % 2 === 1 ? " " : "";
}

export function dropValid(drop: DropRecord, path: string | null = drop.path): boolean {
  const s = notesStore.getState();
  const tab = s.activeTab();
  return (
    drop.view.dom.isConnected &&
    drop.view.state.doc === drop.doc &&
    !drop.view.state.readOnly &&
    !s.kelmotOpen &&
    s.activeTabId === drop.tabId &&
    (path === null || tab?.path === path)
  );
}

function check(drop: DropRecord, path?: string | null): void {
  if (!dropValid(drop, path)) throw new DropFailure(DROP_MESSAGES.invalid);
}

function insertAtDrop(drop: DropRecord, text: string): void {
  const at = drop.position;
  drop.view.dispatch({
    changes: { from: at, insert: text },
    selection: { anchor: at + text.length },
    userEvent: "input.drop",
    annotations: isolateHistory.of("full"),
    scrollIntoView: true,
  });
}

/** The dropped file's name as a link label ("&", "<", ">", "*", "_", "`", "~" and "!" as references). */
function attachmentLabel(name: string): string {
  return name.replace(/[&<>*_`~!]/g, (c) => `&#${c.charCodeAt(0)};`);
}

function linkTo(note: string, target: string, label: string): string {
  const link = markdownLink(note, target, label);
  if (!link.ok) throw new DropFailure(link.message);
  return link.value;
}

export async function applyDrop(drop: DropRecord, mode: DropMode, results: readonly ReadResult[]): Promise<void> {
  check(drop);
  if (mode === "content" && results.every((r) => r.kind === "text")) {
    insertAtDrop(drop, results.map((r) => (r as { text: string }).text).join("\n"));
    return;
  }
  if (!notesStore.getState().activeTab()?.path) {
    await saveTab(drop.tabId, { create: true, ask: true });
    check(drop, null);
  }
  const path = notesStore.getState().activeTab()?.path;
  if (!path) throw new DropFailure(DROP_MESSAGES.unsaved);
  const written: string[] = [];
  await runExclusive(async () => {
    try {
      check(drop, path);
      if (mode === "content") {
        const pieces: string[] = [];
        for (const r of results) {
          if (r.kind === "text") pieces.push(r.text);
          else if (r.kind === "image") {
            const saved = await savePastedImage(path, r.image);
            written.push(saved);
            const rel = relativeLink(path, saved);
            if (!rel.ok) throw new DropFailure(rel.message);
            pieces.push(formatImageLink(rel.value));
          }
        }
        check(drop, path);
        const prefix = results[0]?.kind === "image" ? spaceBefore(drop.doc, drop.position) : "";
        insertAtDrop(drop, prefix + pieces.join("\n"));
        return;
      }
      const copies = await attachFiles(path, drop.files, false);
      written.push(...copies.map((c) => c.path));
      check(drop, path);
      const links = copies.map((c, i) => linkTo(path, c.path, attachmentLabel(drop.files[i].name || c.name)));
      if (mode === "inline") {
        const fileLinks = links.map((l) => `${l.slice(0, -1)} "tarvo-kelmot:archivo")`);
        insertAtDrop(drop, spaceBefore(drop.doc, drop.position) + fileLinks.join(" "));
        return;
      }
      const section = sectionOf(drop.doc);
      const rows = [...(section?.rows.map((r) => r.source) ?? []), ...links.map((l, i) => `- ${l} · ${drop.files[i].size} bytes`)];
      drop.view.dispatch({
        changes: { from: section?.from ?? drop.doc.length, to: drop.doc.length, insert: formatAttachmentsSection(rows) },
        userEvent: "input.drop",
        annotations: isolateHistory.of("full"),
        filter: false,
      });
    } catch (e) {
      for (const w of written) await fs.remove(w).catch(() => {});
      written.length = 0;
      throw e;
    }
  });
  for (const w of written) emitFileChange({ kind: "changed", path: w });
}
