// The shell's wiring outside React: start-up of the window, native events, shortcuts,
// notices, focus tracking and the close flow. `startShell` runs once per page.
import { EditorEvent, fire, on } from "../events/editorEvents";
import {
  currentWindow,
  isDesktop,
  isFolderWindow,
  listenUntil,
  MENU_EVENT,
  OPEN_FILES_EVENT,
  reportMainFolder,
  WINDOW_CLOSE_EVENT,
  WINDOW_FOCUS_EVENT,
} from "../native";
import { readStored } from "../shared/storage";
import {
  history,
  openFind,
  openNoteFromDialog,
  saveAsAction,
  takeOpenedFiles,
} from "./actions";
import { createCloseFlow } from "./closeFlow";
import { readFirstRunChoice } from "./firstRun";
import { isTextField, routeKey, routeMenu, type KeyAction, type MenuAction } from "./keys";
import { noticeDuration, noticeFromDetail, type Notice } from "./notices";
import { shellParts } from "./parts";
import { shellStore, sidebarWidthFrom } from "./shellStore";

let noticeTimer: ReturnType<typeof setTimeout> | undefined;

/** The longest the editor waits for the notes handed over at launch. */
export const LAUNCH_WAIT_MS = 2000;

export function showNotice(n: Notice): void {
  clearTimeout(noticeTimer);
  shellStore.setState((s) => ({ notice: n, noticeSerial: s.noticeSerial + 1 }));
  noticeTimer = setTimeout(() => shellStore.setState({ notice: null }), noticeDuration(n.message));
}

export function dismissNotice(): void {
  clearTimeout(noticeTimer);
  shellStore.setState({ notice: null });
}

function inDialog(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('[role="dialog"]') !== null;
}

/** Runs what a shortcut or a menu item asked for. */
function runAction(action: KeyAction | MenuAction): void {
  const { notes } = shellParts();
  const tab = notes.getState().activeTab;
  switch (action) {
    case "new":
      notes.newNote();
      break;
    case "open":
      void openNoteFromDialog();
      break;
    case "save":
      if (tab) void notes.saveTab(tab.id, { ask: true });
      break;
    case "save-as":
      // The shortcut saves as directly; the menu item also confirms with a notice.
      if (tab) void notes.saveTabAs(tab.id);
      break;
    case "kelmot-search":
      fire(EditorEvent.kelmotSearch);
      break;
    case "find-open":
      fire(EditorEvent.findOpen);
      break;
    case "find-next":
      fire(EditorEvent.findNext);
      break;
    case "toggle-sidebar":
      notes.toggleSidebar();
      break;
    case "native-undo":
    case "native-redo":
      document.execCommand(action === "native-undo" ? "undo" : "redo");
      break;
    case "history-undo":
    case "history-redo":
      history(action === "history-undo" ? "undo" : "redo");
      break;
    case "nothing":
      break;
  }
}

function onKeyDown(e: KeyboardEvent): void {
  const st = shellParts().notes.getState();
  const action = routeKey(
    { key: e.key, ctrl: e.ctrlKey, meta: e.metaKey, shift: e.shiftKey, inDialog: inDialog(e.target) },
    { inboxOpen: inboxCovers(), hasActiveTab: st.activeTab !== null, desktop: isDesktop() },
  );
  if (action === null) return;
  e.preventDefault();
  runAction(action);
}

/** The inbox panel covers the editor: desktop app, sidebar open and the inbox on. */
export function inboxCovers(): boolean {
  const s = shellParts().notes.getState();
  return isDesktop() && s.sidebarOpen && s.kelmotOpen;
}

function onMenu(id: unknown): void {
  const action = routeMenu(id, { inboxOpen: inboxCovers(), textFieldFocused: isTextField(document.activeElement) });
  if (action === "save-as") void saveAsAction();
  else if (action !== null) runAction(action);
}

function trackFocus(desktop: boolean): () => void {
  let known: boolean | null = null;
  const report = (focused: boolean) => {
    const before = known;
    known = focused;
    shellStore.setState({ windowFocused: focused });
    document.documentElement.classList.toggle("app-window-inactive", !focused);
    if (before === false && focused) fire(EditorEvent.focusReturn);
  };
  if (!desktop) {
    const f = () => report(true);
    const b = () => report(false);
    window.addEventListener("focus", f);
    window.addEventListener("blur", b);
    report(document.hasFocus());
    return () => {
      window.removeEventListener("focus", f);
      window.removeEventListener("blur", b);
    };
  }
  const stop = listenUntil<unknown>(WINDOW_FOCUS_EVENT, (p) => report(p === true));
  currentWindow.isFocused().then(
    (f) => known === null && report(f === true),
    () => known === null && report(document.hasFocus()),
  );
  return stop;
}

/** Starts the window's shell; returns what undoes it when the page goes. */
export function startShell(): () => void {
  const parts = shellParts();
  const { notes } = parts;
  const desktop = isDesktop();
  const folderWindow = isFolderWindow();
  const stops: (() => void)[] = [];

  shellStore.setState({
    sidebarWidth: sidebarWidthFrom(readStored("tarvo_editor_barra_ancho")),
    firstRunOpen: desktop && !folderWindow && readFirstRunChoice() === null,
  });

  stops.push(on(EditorEvent.notice, (d) => {
    const n = noticeFromDetail(d);
    if (n) showNotice(n);
  }));
  stops.push(on(EditorEvent.findOpen, () => openFind()));
  stops.push(on(EditorEvent.findNext, () => {
    if (!shellStore.getState().findOpen) fire(EditorEvent.findOpen);
  }));
  window.addEventListener("keydown", onKeyDown);
  stops.push(() => window.removeEventListener("keydown", onKeyDown));

  // 1. The notes, then the account.
  const hydrated = (async () => {
    try {
      await notes.hydrate();
      if (desktop) {
        await notes.saveAll();
        await notes.refreshFromDisk();
      }
    } catch (e) {
      console.error(e);
    }
  })();
  if (parts.restoreSession) {
    const restore = parts.restoreSession;
    Promise.resolve()
      .then(() => restore())
      .then(
        // Null too: an account whose sign-in or profile is gone shows as signed out.
        (s) => notes.setSession(s),
        () => {},
      );
  }

  if (desktop) {
    // 2. The open set and the main folder.
    stops.push(notes.syncOpenSet());
    if (folderWindow) {
      // Once the store has read what the main window last stored.
      void hydrated.then(() => reportMainFolder(notes.getState().mainVaultPath));
    } else {
      void reportMainFolder(notes.getState().vaultPath);
      stops.push(notes.subscribe(() => void reportMainFolder(notes.getState().vaultPath)));
      // 3. The cloud mirror, main window only. Its code may still be on its way: a window
      // closed before it started stops it as soon as it has.
      const cannotMirror = () =>
        showNotice({
          message:
            "No se pudo conectar la copia de Tarvo. Tus notas siguen en esta computadora; cerrá y abrí la app para volver a intentar.",
          kind: "err",
        });
      try {
        const started = parts.startMirror?.();
        if (started instanceof Promise) {
          let stopMirror: (() => void) | void;
          let ended = false;
          started.then((stop) => (ended ? stop?.() : (stopMirror = stop)), cannotMirror);
          stops.push(() => {
            ended = true;
            stopMirror?.();
          });
        } else if (started) stops.push(started);
      } catch {
        cannotMirror();
      }
    }
    // 4. Files handed to this window, and the menu.
    stops.push(listenUntil(OPEN_FILES_EVENT, () => void takeOpenedFiles()));
    // The editor waits for the notes handed over at launch (at most LAUNCH_WAIT_MS), so its
    // first frame holds the opened note.
    const launchOpened = () => shellStore.setState({ openingLaunchFiles: false });
    const cap = setTimeout(launchOpened, LAUNCH_WAIT_MS);
    void takeOpenedFiles().finally(() => {
      clearTimeout(cap);
      launchOpened();
    });
    stops.push(listenUntil(MENU_EVENT, onMenu));
    stops.push(on(EditorEvent.focusReturn, () => void notes.refreshFromDisk()));

    const close = createCloseFlow({
      persist: () => notes.persist(),
      saveOnClose: () => notes.saveOnClose(),
      unsavedLeft: () => notes.unsavedLeft(),
      destroy: () => currentWindow.destroy(),
      alert: (m) => window.alert(m),
      log: (...a) => console.error(...a),
    });
    stops.push(listenUntil(WINDOW_CLOSE_EVENT, () => void close()));
    const beforeUnload = () => void notes.persist();
    window.addEventListener("beforeunload", beforeUnload);
    stops.push(() => window.removeEventListener("beforeunload", beforeUnload));
  }
  stops.push(trackFocus(desktop));

  return () => {
    for (const s of stops.splice(0)) s();
  };
}
