// What the shell needs of the features that plug into it. The notes workspace, the
// editor, the sidebar and the panels register their parts (see parts.ts); until they
// do, the basic parts stand in.
import type { ComponentType, ReactNode } from "react";

export interface ActiveTab {
  id: string;
  title: string;
  path: string | null;
  content: string;
}

export type SaveStatus = "saving" | "saved" | "failed" | "waiting" | null;

/** The signed-in account as the top bar shows it. */
export interface SessionView {
  email: string | null;
  name: string | null;
  institutionName: string | null;
}

export interface NotesState {
  vaultPath: string | null;
  /** The main folder as the main window last stored it (read by folder windows). */
  mainVaultPath: string | null;
  sidebarOpen: boolean;
  kelmotOpen: boolean;
  session: SessionView | null;
  activeTab: ActiveTab | null;
  saveStatus: SaveStatus;
}

/** The notes store as the shell uses it. */
export interface NotesPort {
  getState(): NotesState;
  subscribe(listener: () => void): () => void;
  hydrate(): void | Promise<void>;
  /** Whether the sidebar will show once `hydrate` has read the stored tabs, known before it has. */
  storedSidebarOpen?(): boolean;
  /** Puts the open tabs in safe storage; false or a throw means it failed. */
  persist(): boolean | Promise<boolean>;
  saveAll(): Promise<void>;
  refreshFromDisk(): Promise<void>;
  /** Starts keeping the native side told of this window's open notes; returns the stop. */
  syncOpenSet(): () => void;
  newNote(opts?: { content?: string; title?: string; folder?: string }): unknown;
  openPath(path: string): Promise<unknown>;
  saveTab(id: string, opts: { ask: boolean }): Promise<unknown>;
  saveTabAs(id: string): Promise<boolean>;
  /** The save before the window closes. */
  saveOnClose(): Promise<unknown>;
  /** Whether some note still holds text that is not in its file. */
  unsavedLeft(): boolean;
  setVault(path: string): unknown;
  setSidebar(open: boolean): void;
  toggleSidebar(): void;
  setSession(session: SessionView | null): void;
}

/** The file operations the shell uses. */
export interface ShellFiles {
  writeBackup(fileName: string, text: string): Promise<string | null>;
  suggestedFolder(): Promise<{ desktop: string; folder: string } | null>;
  ensureFolder(path: string): Promise<string>;
  homeFolder(): Promise<string | null>;
  chooseFolderDialog(opts: { title?: string; defaultPath?: string }): Promise<string | null>;
  chooseNoteDialog(): Promise<string | null>;
}

export interface FolderWelcomeProps {
  /** "Crear «Tarvo-Kelmot» en el Escritorio". Settles when the attempt is over. */
  suggestedName: string;
  onCreateSuggested(): void | Promise<void>;
  /** "Elegir otra carpeta…". */
  onChooseOther(): void | Promise<void>;
  /** Keeps the notes folder already set ("Seguir con …"). */
  onKeep?(): void;
  /** "Ahora no" and Escape. */
  onLater(): void;
  /** The home rule or another failure of the last choice, to show in the dialog ("" for a failure without text). */
  error: string | null;
}

export interface EditorHostProps {
  onRadialMenu(x: number, y: number): void;
  onQuickMenu(x: number, y: number): void;
}

/** What overlays (menus, sign-in, dictation) get from the shell. */
export interface ShellOverlayProps {
  openSignIn(pending?: () => void): void;
}

export interface ShellParts {
  notes: NotesPort;
  files: ShellFiles;
  FolderWelcome: ComponentType<FolderWelcomeProps>;
  Editor?: ComponentType<EditorHostProps>;
  /** Shown in the editor's place while the notes handed over at launch are being opened. */
  LaunchScreen?: ComponentType;
  Sidebar?: ComponentType<{ width: number }>;
  InboxPanel?: ComponentType<{ onSignIn(): void }>;
  /** Wraps the main window's interface and decides when it shows. */
  UpdateGate?: ComponentType<{ children: ReactNode }>;
  AiButton?: ComponentType;
  AppearanceButtons?: ComponentType;
  SignInDialog?: ComponentType<{ onClose(): void; onSuccess?(): void }>;
  overlays?: ComponentType<ShellOverlayProps>[];
  /** Shown from `openDictation` to its close; its failures become error notices. */
  DictationPanel?: ComponentType<{ onClose(): void; onError(text: string): void }>;
  /** Shown from `openMicPicker` to its close. */
  MicPicker?: ComponentType<{ onClose(): void }>;
  /** Restores the signed-in account at start. */
  restoreSession?(): Promise<SessionView | null>;
  signOut?(): Promise<void>;
  /** Starts the cloud mirror of the main window. Answers the function that stops it, or its
   *  promise when the mirror's code is fetched first. */
  startMirror?(): (() => void) | void | Promise<(() => void) | void>;
  /** Sends a note to the board with the signed-in account. */
  sendToBoard?(note: { content: string; title?: string }): Promise<{ ok: boolean; message: string }>;
}
