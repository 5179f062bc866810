// The mirror's controller: from the notes store's account and folder it decides whether
// an engine exists, for which context, whether it may reach the cloud, and when it
// runs. Only the main window of the desktop app starts it.
import { EditorEvent, fire, notify, on } from "../events/editorEvents";
import { onFileChange, type FileChange } from "../events/fileChanges";
import { isDesktop, isFolderWindow } from "../native";
import { runExclusive } from "../notes/save";
import { notesStore } from "../notes/store";
import { accountKey, loadMirrorBindings, normaliseFolder, saveMirrorBindings, type MirrorAccount, type MirrorBindings } from "./bindings";
import { keepConflictText } from "./backup";
import { createMirrorDisk, type MirrorDiskOptions } from "./disk";
import { MirrorEngine, type MirrorDiskPort, type MirrorEngineOptions, type MirrorRemotePort } from "./engine";
import { appStateLock } from "./lock";
import * as T from "./notices";
import { relativeToRoot, type MirrorContext, type MirrorPath } from "./state";

/** The profile fields the mirror reads of the store's session. */
export interface MirrorProfile {
  teacherId?: string;
  institutionId?: string;
}

export interface StartMirrorOptions {
  remoteForSession(profile: MirrorProfile): MirrorRemotePort;
  confirmRoot?(existingFolder: string, newFolder: string): boolean;
  interval?: number;
}

interface StoreView {
  session: unknown;
  vaultPath: string | null;
  tabs: readonly { path: string | null; dirty: boolean }[];
}

export interface EngineLike {
  setContext(context: MirrorContext | null, online?: boolean): void;
  changed(path: MirrorPath): void;
  remove(path: MirrorPath, isDirectory: boolean): void;
  move(path: MirrorPath, to: MirrorPath, isDirectory: boolean): void;
  sync(): Promise<void>;
  dispose(): void;
}

export interface MirrorControllerDeps {
  desktop(): boolean;
  store: {
    getState(): StoreView;
    subscribe(listener: () => void): () => void;
    diskChanged(path: string, text: string): void;
  };
  createDisk(root: string, options: Required<Pick<MirrorDiskOptions, "exclusive" | "canWrite" | "onIgnored" | "onWrite">>): MirrorDiskPort;
  createEngine(options: MirrorEngineOptions): EngineLike;
  storage: Pick<Storage, "getItem" | "setItem">;
  online(): boolean;
  confirm(question: string): boolean;
  notify(message: string): void;
  treeRefresh(): void;
  onFileChange(listener: (c: FileChange) => void): () => void;
  onFocusReturn(listener: () => void): () => void;
  target: Pick<Window, "addEventListener" | "removeEventListener">;
  exclusive<T>(task: () => Promise<T>): Promise<T>;
  loadBindings(): MirrorBindings;
  saveBindings(b: MirrorBindings): boolean;
  backup?: MirrorEngineOptions["backup"];
  lock?: MirrorEngineOptions["lock"];
}

export const KICK_DELAY_MS = 250;
export const DEFAULT_INTERVAL_MS = 30_000;

const NOTE_NAME = /\.(md|markdown|txt)$/i;

/** The remote of a window without a usable sign-in: every step waits for one. */
export const signedOutRemote: MirrorRemotePort = {
  copiesMoves: false,
  list: () => Promise.reject(new Error(T.WAITING_FOR_SIGN_IN)),
  mkdir: () => Promise.reject(new Error(T.WAITING_FOR_SIGN_IN)),
  upload: () => Promise.reject(new Error(T.WAITING_FOR_SIGN_IN)),
  replace: () => Promise.reject(new Error(T.WAITING_FOR_SIGN_IN)),
  download: () => Promise.reject(new Error(T.WAITING_FOR_SIGN_IN)),
  move: () => Promise.reject(new Error(T.WAITING_FOR_SIGN_IN)),
  remove: () => Promise.reject(new Error(T.WAITING_FOR_SIGN_IN)),
};

function signedInAccount(session: unknown): MirrorAccount | null {
  if (!session || typeof session !== "object") return null;
  const { teacherId, institutionId } = session as MirrorProfile;
  if (typeof teacherId !== "string" || teacherId === "" || typeof institutionId !== "string" || institutionId === "") return null;
  return { accountId: teacherId, institutionId };
}

const samePath = (a: string, b: string) => a.replace(/\\/g, "/").replace(/\/+$/, "") === b.replace(/\\/g, "/").replace(/\/+$/, "");

/** Starts the mirror; answers its stop function. Outside the desktop app it does nothing. */
export function startMirror(options: StartMirrorOptions, given: Partial<MirrorControllerDeps> = {}): () => void {
  const deps = { ...defaultDeps(), ...given } as MirrorControllerDeps;
  if (!deps.desktop()) return () => {};
  const interval = options.interval ?? DEFAULT_INTERVAL_MS;
  const ask = (first: string, folder: string) =>
    options.confirmRoot ? options.confirmRoot(first, folder) : deps.confirm(T.shareFolderQuestion(first, folder));

  let stopped = false;
  let questionKey = "";
  let answer: boolean | undefined;
  let engineKey = "";
  let engine: EngineLike | null = null;
  let context: MirrorContext | null = null;
  let generation = 0;
  let bindingsNoticeGiven = false;
  let kickTimer: ReturnType<typeof setTimeout> | undefined;

  function reconfigure(): void {
    const { session, vaultPath: folder } = deps.store.getState();
    const bindings = deps.loadBindings();
    const fromSession = signedInAccount(session);
    const signedIn = fromSession !== null;
    const norm = folder ? normaliseFolder(folder) : "";
    const account = fromSession ?? (folder ? (bindings.last[norm] ?? null) : null);

    const qKey = folder && account ? JSON.stringify([account.accountId, account.institutionId, norm, signedIn]) : "";
    if (qKey !== questionKey) {
      questionKey = qKey;
      answer = undefined;
    }

    let allowed = false;
    let list: string[] = [];
    if (folder && account) {
      list = bindings.authorized[accountKey(account)] ?? [];
      allowed = list.includes(norm);
      if (signedIn && !allowed) {
        if (list.length === 0) allowed = true;
        else if (deps.online()) {
          if (answer === undefined) answer = ask(list[0], folder) === true;
          allowed = answer;
        }
      }
    }

    if (folder && account && signedIn && allowed) {
      const last = bindings.last[norm];
      const missing = !list.includes(norm);
      if (missing || !last || last.accountId !== account.accountId || last.institutionId !== account.institutionId) {
        const key = accountKey(account);
        if (missing) bindings.authorized[key] = [...list, norm];
        bindings.last[norm] = { accountId: account.accountId, institutionId: account.institutionId };
        if (!deps.saveBindings(bindings) && !bindingsNoticeGiven) {
          bindingsNoticeGiven = true;
          deps.notify(T.BINDINGS_NOT_SAVED);
        }
      }
    }

    const online = signedIn && allowed && deps.online();
    const eKey = folder && account ? JSON.stringify([account.accountId, account.institutionId, folder, signedIn, allowed]) : "";
    if (eKey !== "" && eKey === engineKey && engine && context) {
      engine.setContext(context, online);
      return;
    }

    generation++;
    engine?.dispose();
    engine = null;
    context = null;
    engineKey = eKey;
    if (!folder || !account || eKey === "") return;
    const ctx: MirrorContext = { accountId: account.accountId, institutionId: account.institutionId, root: folder };
    const gen = generation;
    const current = () => !stopped && gen === generation;
    const ignored = new Set<string>();
    const disk = deps.createDisk(folder, {
      exclusive: deps.exclusive,
      canWrite: (abs) => current() && !deps.store.getState().tabs.some((t) => t.dirty && t.path !== null && samePath(t.path, abs)),
      onIgnored: (p) => {
        if (!current() || ignored.has(p)) return;
        ignored.add(p);
        deps.notify(T.LOCAL_NAME_IGNORED);
      },
      onWrite: (abs, bytes) => {
        if (!current()) return;
        if (NOTE_NAME.test(abs)) deps.store.diskChanged(abs, new TextDecoder().decode(bytes));
        deps.treeRefresh();
      },
    });
    const remote = signedIn && allowed ? options.remoteForSession(session as MirrorProfile) : signedOutRemote;
    engine = deps.createEngine({
      disk,
      remote,
      persistence: {
        load: (key) => deps.storage.getItem(key),
        save: (key, text) => deps.storage.setItem(key, text),
      },
      onNotice: (m) => deps.notify(m),
      backup: deps.backup,
      lock: deps.lock,
    });
    context = ctx;
    engine.setContext(ctx, online);
  }

  function kick(): void {
    if (stopped || !engine || !deps.store.getState().session || !deps.online()) return;
    clearTimeout(kickTimer);
    kickTimer = setTimeout(() => {
      kickTimer = undefined;
      void engine?.sync();
    }, KICK_DELAY_MS);
  }

  function onChange(c: FileChange): void {
    if (!engine || !context) return;
    const rel = (p: string) => relativeToRoot(context!.root, p);
    switch (c.kind) {
      case "moved": {
        const from = rel(c.from);
        const to = rel(c.to);
        if (from !== null && to !== null) engine.move(from, to, c.isDirectory);
        else if (from !== null) engine.remove(from, c.isDirectory);
        else if (to !== null) engine.changed(to);
        return;
      }
      case "removed": {
        const p = rel(c.path);
        if (p !== null) engine.remove(p, c.isDirectory);
        return;
      }
      case "changed": {
        const p = rel(c.path);
        if (p !== null) engine.changed(p);
        return;
      }
      default:
        kick();
    }
  }

  // After the start, a failure to build the engine is told rather than thrown.
  const reconfigureLater = () => {
    if (stopped) return;
    try {
      reconfigure();
    } catch {
      deps.notify(T.START_FAILED);
    }
  };
  const onNetwork = () => {
    reconfigureLater();
    kick();
  };

  const stops: (() => void)[] = [];
  reconfigure();
  stops.push(deps.store.subscribe(reconfigureLater));
  stops.push(deps.onFileChange(onChange));
  stops.push(deps.onFocusReturn(kick));
  deps.target.addEventListener("online", onNetwork);
  deps.target.addEventListener("offline", onNetwork);
  stops.push(() => {
    deps.target.removeEventListener("online", onNetwork);
    deps.target.removeEventListener("offline", onNetwork);
  });
  const periodic = setInterval(kick, interval);
  stops.push(() => clearInterval(periodic));

  return () => {
    if (stopped) return;
    stopped = true;
    engineKey = "";
    for (const s of stops.splice(0)) s();
    clearTimeout(kickTimer);
    engine?.dispose();
    engine = null;
  };
}

/** The notes store as the controller reads it; a download shows in the clean tabs of its note. */
export const notesStoreView: MirrorControllerDeps["store"] = {
  getState: () => notesStore.getState(),
  subscribe: (listener) => notesStore.subscribe(listener),
  diskChanged: (path, text) => notesStore.getState().diskChanged(path, text),
};

function defaultDeps(): MirrorControllerDeps {
  return {
    desktop: () => isDesktop() && !isFolderWindow(),
    store: notesStoreView,
    createDisk: (root, o) => createMirrorDisk(root, o),
    createEngine: (o) => new MirrorEngine(o),
    storage: window.localStorage,
    online: () => navigator.onLine !== false,
    confirm: (q) => window.confirm(q),
    notify: (m) => notify(m, "err"),
    treeRefresh: () => fire(EditorEvent.treeRefresh),
    onFileChange,
    onFocusReturn: (l) => on(EditorEvent.focusReturn, l),
    target: window,
    exclusive: runExclusive,
    loadBindings: loadMirrorBindings,
    saveBindings: saveMirrorBindings,
    backup: (ctx, p, bytes, side) => keepConflictText(ctx, p, bytes, side),
    lock: appStateLock(),
  };
}
