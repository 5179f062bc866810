// The note editor: one editor view for the note on show, one saved state per tab (so
// undo and selection survive switching notes), text and levels kept in step with the
// notes store both ways, and the window events that address the editor.
import { isolateHistory, redo, undo } from "@codemirror/commands";
import { syntaxTree } from "@codemirror/language";
import { EditorSelection, EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type MouseEvent as ReactMouseEvent } from "react";
import { EditorEvent, notify, on, type FindDetail, type FindSelectionDetail } from "../events/editorEvents";
import { isNotePath, pendingMoves, resolveRawLink } from "../format";
import { isDesktop, opener, userSentence } from "../native";
import { docOfTab, notesStore, pathExists, type LevelOverride, type Tab } from "../notes";
import type { EditorHostProps } from "../shell/ports";
import { editorExtensions, storeSync, type EditorParts } from "./extensions";
import { clearSearchMarks, find } from "./find";
import { insertCheckbox, insertPill, insertText } from "./inserts";
import { indentLevelsField, migrateIndentLevels, overridesOf } from "./outline";
import { syncFromStore, trimCache, type TabView } from "./sync";
import { showFocusRing } from "./focusRing";
import { menuClipboard } from "./menuClipboard";
import { attachChosenFiles, linkChosenNote, notesToOffer, type CommandContext, type PickerHost, type PickerMode } from "./picker/commands";
import { NotePicker } from "./picker/NotePicker";
import { appearanceChanged } from "./remeasure";
import { fileParts, imagePreviews, linkWidgetRange, setNotePath } from "./attach";
import type { SlashCommand } from "./slash";
import { takeHeld } from "../firstScreen";
import { applyHeld } from "./heldInput";
import { readFirstScreen, shortestRow } from "./screenParse";

/** Saved states of tabs not on show, in the order they were left. */
const stateCache = new Map<string, EditorState>();
let extraParts: EditorParts = fileParts;

/** Features that are built later (aids) add their pieces here, after those already there. */
export function registerEditorParts(parts: EditorParts): void {
  extraParts = {
    pasteHooks: [...(extraParts.pasteHooks ?? []), ...(parts.pasteHooks ?? [])],
    enterHooks: [...(extraParts.enterHooks ?? []), ...(parts.enterHooks ?? [])],
    completions: parts.completions ?? extraParts.completions,
    extra: [...(extraParts.extra ?? []), ...(parts.extra ?? [])],
  };
}

/** Whether an editor has been mounted in this page yet (the first one arrives after start-up). */
let editorMountedBefore = false;

/** The live view, for tests and for features that need the editor. */
export let liveView: EditorView | null = null;

/** True while the editor itself writes to the store: those changes need no following. */
let pushing = false;

function storeListener(tabId: string): Extension {
  return EditorView.updateListener.of((u) => {
    if (u.transactions.some((tr) => tr.annotation(storeSync))) return;
    const store = notesStore.getState();
    const before = u.startState.field(indentLevelsField, false);
    const after = u.state.field(indentLevelsField, false);
    if (!u.docChanged && after === before) return;
    pushing = true;
    try {
      if (u.docChanged) store.editorChanged(tabId, u.state.doc, after && after !== before ? after : null);
      else if (after) store.updateIndentLevels(tabId, after.list as LevelOverride[]);
    } finally {
      pushing = false;
    }
  });
}

/** The layout variables last seen by an appearance change. */
let lastLayoutKey: string | null = null;

// ---- the note picker ---------------------------------------------------------------

let pickerContext: CommandContext | null = null;
/** Set while an editor is mounted: shows the picker in a mode. */
let showPicker: ((mode: PickerMode) => void) | null = null;

/** A slash command asked for the picker at a position of the tab on show (Enter here, the slash menu too). */
export function openPicker(command: SlashCommand, position: number): void {
  const tabId = activeId();
  pickerContext = tabId ? { tabId, position } : null;
  showPicker?.(command);
}

const pickerHost: PickerHost = { context: () => pickerContext, view: () => liveView };

function newState(tab: Tab): EditorState {
  // One split of the text into lines serves both the levels and the state (and its line structure).
  const doc = EditorState.create({ doc: tab.content }).doc;
  const levels = migrateIndentLevels(doc, tab.indentLevels, tab.indentModelVersion);
  const state = EditorState.create({
    doc,
    extensions: editorExtensions({
      levels,
      listener: storeListener(tab.id),
      parts: { ...extraParts, extra: [...(extraParts.extra ?? []), imagePreviews(tab.path)] },
      onSlashCommand: openPicker,
    }),
  });
  return readFirstScreen(state, { width: window.innerWidth, height: window.innerHeight, row: shortestRow() });
}

const activeId = () => notesStore.getState().activeTabId;

function view(): EditorView | null {
  return liveView;
}

/** Resolves a Ctrl or Cmd click to the link's target and opens it. */
function openLinkAt(v: EditorView, pos: number, notePath: string): boolean {
  const tree = syntaxTree(v.state);
  for (let node: ReturnType<typeof tree.resolveInner> | null = tree.resolveInner(pos, 1); node; node = node.parent) {
    if (node.name !== "Link" && node.name !== "Image" && node.name !== "Autolink") continue;
    const url = node.getChild("URL");
    if (!url) return false;
    const target = resolveRawLink(notePath, v.state.sliceDoc(url.from, url.to));
    if (!target) return false;
    void (async () => {
      try {
        // As the link button: a target this window may not even look at is not found.
        if (!(await pathExists(target))) throw "No encontré el archivo enlazado.";
        if (isNotePath(target)) await notesStore.getState().openPath(target);
        else await opener.openPath(target);
      } catch (e) {
        notify(userSentence(e, "No pude abrir el enlace."));
      }
    })();
    return true;
  }
  return false;
}

function windowEvents(): () => void {
  const offs = [
    on<FindDetail>(EditorEvent.find, (d) => {
      const v = view();
      if (!v || !d) return;
      const { txSpec, result } = find(v.state, d.query, d.action);
      v.dispatch(txSpec);
      d.result = result;
    }),
    on<FindSelectionDetail>(EditorEvent.findSelection, (d) => {
      const v = view();
      if (!v || !d) return;
      const r = v.state.selection.main;
      const text = v.state.sliceDoc(r.from, r.to);
      if (text !== "" && !text.includes("\n")) d.text = text;
    }),
    on(EditorEvent.focus, () => view()?.focus()),
    on<string>(EditorEvent.history, (d) => {
      const v = view();
      if (!v) return;
      if (d === "redo") redo(v);
      else undo(v);
      v.focus();
    }),
    on<string>(EditorEvent.insert, (d) => {
      const v = view();
      if (!v || typeof d !== "string") return;
      v.dispatch(insertText(v.state, d));
      v.focus();
    }),
    on(EditorEvent.insertCheckbox, () => {
      const v = view();
      if (!v) return;
      v.dispatch(insertCheckbox(v.state));
      v.focus();
    }),
    on(EditorEvent.insertPill, () => {
      const v = view();
      if (!v) return;
      v.dispatch(insertPill(v.state));
      queueMicrotask(() => v.focus());
    }),
    on(EditorEvent.appearanceChanged, () => {
      const v = view();
      if (v) lastLayoutKey = appearanceChanged(v, lastLayoutKey);
    }),
    on(EditorEvent.focusReturn, () => {
      const v = view();
      const s = notesStore.getState();
      if (v && s.activeTabId) showFocusRing(v, s.kelmotOpen);
    }),
    on<string>(EditorEvent.clipboard, (d) => void menuClipboard(view(), d, (v) => liveView === v, notify)),
  ];
  return () => offs.forEach((off) => off());
}

function tabView(t: Tab): TabView {
  return t;
}

/** Store → editor, for every tab that has a live or saved state. */
function followStore(next: { tabs: Tab[] }, prev: { tabs: Tab[] }, liveTabId: string | null): void {
  if (pushing || next.tabs === prev.tabs) return;
  const before = new Map(prev.tabs.map((t) => [t.id, t]));
  for (const t of next.tabs) {
    const old = before.get(t.id);
    if (!old || old === t) continue;
    const live = t.id === liveTabId && liveView ? liveView : null;
    if (old.path !== t.path) {
      if (live) live.dispatch({ effects: setNotePath.of(t.path), annotations: storeSync.of(true) });
      else if (stateCache.has(t.id)) stateCache.set(t.id, stateCache.get(t.id)!.update({ effects: setNotePath.of(t.path) }).state);
    }
    const state = live ? live.state : stateCache.get(t.id);
    if (!state) continue;
    const r = syncFromStore(state, tabView(old), tabView(t), pendingMoves(t.id));
    if (r.kind === "none" || r.state === state) continue;
    if (r.reason === "resync") console.warn("El editor no estaba al día con la nota; tomé el texto guardado.");
    if (pickerContext?.tabId === t.id && r.mapPos) pickerContext = { ...pickerContext, position: r.mapPos(pickerContext.position) };
    if (live) live.setState(r.state);
    else stateCache.set(t.id, r.state);
  }
}

export function NoteEditor({ onRadialMenu, onQuickMenu }: EditorHostProps) {
  const host = useRef<HTMLDivElement>(null);
  const tabId = useSyncExternalStore(notesStore.subscribe, activeId);
  const menus = useRef({ onRadialMenu, onQuickMenu });
  menus.current = { onRadialMenu, onQuickMenu };

  useEffect(() => windowEvents(), []);

  const [pickerMode, setPickerMode] = useState<PickerMode | null>(null);
  const [pickerNotes, setPickerNotes] = useState<{ list: string[]; loading: boolean }>({ list: [], loading: false });
  useEffect(() => {
    showPicker = (mode) => {
      setPickerMode(mode);
      if (mode !== "note") return;
      setPickerNotes({ list: [], loading: true });
      const s = notesStore.getState();
      const tab = s.tabs.find((t) => t.id === pickerContext?.tabId);
      void notesToOffer(s.vaultPath, tab?.path ?? null)
        .catch(() => [])
        .then((list) => setPickerNotes({ list, loading: false }));
    };
    return () => {
      showPicker = null;
    };
  }, []);
  const closePicker = () => {
    setPickerMode(null);
    pickerContext = null;
    requestAnimationFrame(() => liveView?.focus());
  };

  // The editor is built as the host is put in the page, before the browser can draw the host
  // empty: the note's text is in the first frame that shows it, and no frame is spent before it.
  useLayoutEffect(() => {
    const el = host.current;
    const tab = notesStore.getState().tabs.find((t) => t.id === tabId);
    if (!el || !tab) return;
    const cached = stateCache.get(tab.id);
    const state = cached && (docOfTab(tab) === cached.doc || cached.doc.toString() === tab.content) ? cached : newState(tab);
    stateCache.delete(tab.id);
    const v = new EditorView({ state, parent: el });
    liveView = v;
    if (tab.indentModelVersion !== 3) notesStore.getState().updateIndentLevels(tab.id, [...overridesOf(state)]);
    // A dialog that holds the focus (the folder welcome, a sign-in) keeps it when the editor
    // arrives behind it; the first editor of the page, which arrives after start-up's checks,
    // leaves the focus wherever the user has already put it (the sidebar, a field).
    const active = document.activeElement;
    const inDialog = !!active?.closest('[aria-modal="true"], [role="dialog"]');
    const userElsewhere = !editorMountedBefore && !!active && active !== document.body;
    editorMountedBefore = true;
    // What the user typed or pressed on the first screen meant this editor: it is applied and the
    // editor takes the focus.
    const held = applyHeld(v, takeHeld());
    if (!document.documentElement.classList.contains("tree-renaming") && !inDialog && (held || !userElsewhere)) v.focus();
    const unsubscribe = notesStore.subscribe((next, prev) => followStore(next, prev, tab.id));
    return () => {
      unsubscribe();
      v.dispatch({ annotations: [storeSync.of(true), isolateHistory.of("full")] });
      stateCache.set(tab.id, v.state);
      trimCache(stateCache, new Set(notesStore.getState().tabs.map((t) => t.id)));
      v.destroy();
      if (liveView === v) liveView = null;
    };
  }, [tabId]);

  // A press is seen before the editor: a left press clears the search marks; Ctrl with a
  // press opens a link (Ctrl is this platform's command key, and a Ctrl press opens no menu
  // here); a right press keeps the selection for the menu.
  const kept = useRef<{ selection: EditorSelection; x: number; y: number } | null>(null);
  const onMouseDownCapture = (e: ReactMouseEvent) => {
    const v = liveView;
    if (!v) return;
    if (e.button === 0 && (e.ctrlKey || e.metaKey) && isDesktop()) {
      const tab = notesStore.getState().tabs.find((t) => t.id === tabId);
      const pos = v.posAtCoords({ x: e.clientX, y: e.clientY });
      if (tab?.path && pos !== null && openLinkAt(v, pos, tab.path)) {
        e.preventDefault();
        e.stopPropagation();
        return;
      }
    }
    if (e.button === 0) v.dispatch({ effects: clearSearchMarks.of(null) });
    if (e.button === 2) {
      let selection = v.state.selection;
      const row = (e.target as HTMLElement).closest?.(".cm-dropped-file") as HTMLElement | null;
      const at = row ? linkWidgetRange(v, row) : null;
      if (at) selection = EditorSelection.create([EditorSelection.range(at.from, at.to)]);
      kept.current = { selection, x: e.clientX, y: e.clientY };
      e.preventDefault();
    }
  };
  const onContextMenu = (e: ReactMouseEvent) => {
    e.preventDefault();
    const v = liveView;
    const k = kept.current;
    kept.current = null;
    if (v && k && Math.abs(e.clientX - k.x) < 2 && Math.abs(e.clientY - k.y) < 2) v.dispatch({ selection: k.selection });
    // Without a press before it the menu key asked: the menu opens at the cursor.
    let { clientX: x, clientY: y } = e;
    const at = !k && v ? v.coordsAtPos(v.state.selection.main.head) : null;
    if (at) [x, y] = [at.left, (at.top + at.bottom) / 2];
    if (e.shiftKey) menus.current.onRadialMenu(x, y);
    else menus.current.onQuickMenu(x, y);
  };

  return (
    <>
      <div className="cm-host" ref={host} onMouseDownCapture={onMouseDownCapture} onContextMenu={onContextMenu} />
      {pickerMode && (
        <NotePicker
          key={pickerMode}
          mode={pickerMode}
          notes={pickerNotes.list}
          notesLoading={pickerNotes.loading}
          rootPath={notesStore.getState().vaultPath}
          onAttach={(files) => attachChosenFiles(pickerHost, files)}
          onLinkNote={(path) => linkChosenNote(pickerHost, path)}
          onClose={closePicker}
        />
      )}
    </>
  );
}
