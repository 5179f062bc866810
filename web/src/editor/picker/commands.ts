// The note picker's two commands, carried out for the note the slash command was typed in:
// attach files (copied beside the note, one link each) and link another note. A failure is
// the sentence the picker shows.
import type { EditorState, TransactionSpec } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { isNotePath, markdownLink } from "../../format";
import { isDesktop } from "../../native";
import { attachFiles, baseName, notesStore, parentFolder, pathExists, saveTab, walkNotes, type FileSource } from "../../notes";
import { pillAtLine } from "../structure";
import type { SlashCommand } from "../slash";

export const PICKER_MESSAGES = {
  noContext: "No encontré la nota actual.",
  reopen: "Volvé a abrir el comando en la nota actual.",
  saveFirst: "Guardá esta nota primero para poder enlazar archivos.",
  sameNote: "Elegí otra nota.",
  notANote: "Elegí una nota .md, .markdown o .txt.",
  missing: "No encontré esa nota en el disco.",
} as const;

export type PickerMode = SlashCommand;

/** Where a slash command asked for the picker: mapped through outside edits of that tab. */
export interface CommandContext {
  tabId: string;
  position: number;
}

/** The insertion of links at a position: one per line (in a pill, each line in its body), spaced from neighbouring text. */
export function insertLinksSpec(state: EditorState, position: number, links: readonly string[]): TransactionSpec | null {
  if (links.length === 0) return null;
  const doc = state.doc;
  const pos = Math.max(0, Math.min(doc.length, position));
  const pill = pillAtLine(state, doc.lineAt(pos).number);
  let insert = links.join("\n" + (pill ? pill.bodyPrefix : ""));
  const before = doc.sliceString(pos - 1, pos);
  const after = doc.sliceString(pos, pos + 1);
  if (pos > 0 && !/\s/.test(before)) insert = " " + insert;
  if (after !== "" && !/\s/.test(after)) insert += " ";
  return { changes: { from: pos, insert }, selection: { anchor: pos + insert.length }, userEvent: "input", scrollIntoView: true };
}

/** What the commands need of the editor: the context, the live view, and the tab on show. */
export interface PickerHost {
  context(): CommandContext | null;
  view(): EditorView | null;
}

/** The saved note the context belongs to, saving it first when it has no file; throws the sentence otherwise. */
async function savedNote(host: PickerHost): Promise<{ ctx: CommandContext; path: string }> {
  const ctx = host.context();
  if (!ctx) throw PICKER_MESSAGES.noContext;
  const onShow = () => {
    const s = notesStore.getState();
    const tab = s.activeTabId === ctx.tabId && host.view() ? s.tabs.find((t) => t.id === ctx.tabId) : undefined;
    if (!tab) throw PICKER_MESSAGES.reopen;
    return tab;
  };
  let tab = onShow();
  if (!tab.path) {
    await saveTab(ctx.tabId, { create: true, ask: true });
    tab = onShow();
  }
  if (!tab.path) throw PICKER_MESSAGES.saveFirst;
  // The context as it stands now: a first save may have moved it.
  return { ctx: host.context() ?? ctx, path: tab.path };
}

function insertLinks(host: PickerHost, tabId: string, position: number, links: string[]): void {
  const view = host.view();
  if (!view || notesStore.getState().activeTabId !== tabId) throw PICKER_MESSAGES.reopen;
  const txSpec = insertLinksSpec(view.state, position, links);
  if (txSpec) view.dispatch(txSpec);
}

function linkTo(notePath: string, target: string, label: string): string {
  const link = markdownLink(notePath, target, label);
  if (!link.ok) throw link.message;
  return link.value;
}

/** Attach files: copied into the note's attachments folder, one link per copied file. */
export async function attachChosenFiles(host: PickerHost, files: readonly FileSource[]): Promise<void> {
  const { path } = await savedNote(host);
  const copied = await attachFiles(path, files);
  const links = copied.map((c) => linkTo(path, c.path, c.name));
  const ctx = host.context();
  if (!ctx) throw PICKER_MESSAGES.noContext;
  insertLinks(host, ctx.tabId, ctx.position, links);
}

/** Link a note: refused for the note itself, for a file that is not a note, and for one that is not on disk. */
export async function linkChosenNote(host: PickerHost, chosen: string): Promise<void> {
  const { ctx, path } = await savedNote(host);
  if (chosen === path) throw PICKER_MESSAGES.sameNote;
  if (!isNotePath(chosen)) throw PICKER_MESSAGES.notANote;
  if (isDesktop() && !(await pathExists(chosen))) throw PICKER_MESSAGES.missing;
  const link = linkTo(path, chosen, baseName(chosen));
  insertLinks(host, ctx.tabId, (host.context() ?? ctx).position, [link]);
}

/** The notes to offer: the notes folder's tree, plus the note's own folder when it lies outside; without the note itself. */
export async function notesToOffer(vault: string | null, notePath: string | null): Promise<string[]> {
  const found = new Set<string>();
  if (vault) for (const p of await walkNotes(vault)) found.add(p);
  const own = notePath ? parentFolder(notePath) : null;
  if (own && (!vault || !(own === vault || own.startsWith(vault.endsWith("/") ? vault : vault + "/")))) {
    for (const p of await walkNotes(own)) found.add(p);
  }
  if (notePath) found.delete(notePath);
  return [...found].sort((a, b) => a.localeCompare(b));
}
