// The app's native commands (the dispatcher's table in src/comandos.cpp), one typed
// function each, in the table's order. Features call these functions and never spell a
// command's name; a command added on the native side gets its row here.
//
// Each function resolves with the command's JSON value and rejects with the plain
// failure sentence, or with "Disponible en la aplicación de escritorio" outside the app.
// Answers are typed as the native side writes them; callers that must survive a peer
// of another version still check what they got.
import { invoke } from "./bridge";

/** Where a note file may open: here, in another window, or nowhere (it is gone). */
export type Route = "aqui" | "otra" | "falta";

export interface VoiceStatus {
  ready: boolean;
  modelName: string | null;
}

export interface ProviderStatus {
  provider: string;
  installed: boolean;
  authenticated: boolean;
  version: string;
  message: string;
}

export interface LoginState {
  active: boolean;
  provider: string;
  needsCode: boolean;
  loginUrl: string;
  codeRejected: boolean;
}

/** One note or link of the inbox sent to the chat; "link" marks a link. */
export interface ChatItem {
  kind: string;
  content?: string | null;
  url?: string | null;
  summary?: string | null;
  tags?: string[];
  isTask?: boolean;
  isEvent?: boolean;
  isImportant?: boolean;
  eventDate?: string | null;
  createdAt?: string | null;
}

export interface ChatTurn {
  /** "assistant" for the assistant's answers, anything else for the person. */
  role: string;
  content: string;
}

export interface ChatRequest {
  /** The id of this question (1 to 80 bytes), which `kelmotChatCancel` names. */
  request: string;
  provider: string;
  items: ChatItem[];
  history: ChatTurn[];
  question: string;
  model: string | null;
}

/** The native name of each command. */
export const COMMAND_NAMES = {
  openedFiles: "editor_opened_files",
  takeFile: "editor_ventana_tomar",
  claimFile: "editor_ventana_reclamar",
  reportOpenFiles: "editor_ventana_abiertas",
  filesOpenElsewhere: "editor_ventana_ajenas",
  otherWindows: "editor_ventana_otras",
  closeOtherWindows: "editor_ventana_cerrar_otras",
  reportMainFolder: "editor_ventana_principal",
  notesFolderAllow: "editor_notes_folder_allow",
  trashEntry: "editor_trash_entry",
  revealInFinder: "editor_reveal_in_finder",
  nativeAccent: "editor_native_accent",
  voiceStart: "editor_voice_start",
  voiceLevel: "editor_voice_level",
  voiceCancel: "editor_voice_cancel",
  voiceStatus: "editor_voice_status",
  voiceStop: "editor_voice_stop",
  aiStatus: "editor_ai_status",
  aiLoginStart: "editor_ai_login_start",
  aiLoginState: "editor_ai_login_state",
  aiLoginCode: "editor_ai_login_code",
  aiOpenLoginUrl: "editor_ai_open_login_url",
  kelmotChat: "editor_kelmot_chat",
  kelmotChatReady: "editor_kelmot_chat_ready",
  kelmotChatCancel: "editor_kelmot_chat_cancel",
  mirrorLock: "editor_mirror_lock",
  mirrorUnlock: "editor_mirror_unlock",
} as const;

const N = COMMAND_NAMES;

export const commands = {
  // Windows and note folders.
  /** The paths handed to this window (taken off the registry by the call). */
  openedFiles: () => invoke<string[]>(N.openedFiles),
  /** False when another window holds the file. */
  takeFile: (ruta: string) => invoke<boolean>(N.takeFile, { ruta }),
  claimFile: (ruta: string) => invoke<Route>(N.claimFile, { ruta }),
  /** Reports the files open here; answers those that other windows hold. */
  reportOpenFiles: (rutas: readonly string[]) => invoke<string[]>(N.reportOpenFiles, { rutas }),
  /** The files other windows hold, sorted, without repeats. */
  filesOpenElsewhere: () => invoke<string[]>(N.filesOpenElsewhere),
  /** How many other windows there are. */
  otherWindows: () => invoke<number>(N.otherWindows),
  closeOtherWindows: () => invoke<null>(N.closeOtherWindows),
  reportMainFolder: (carpeta: string | null) => invoke<null>(N.reportMainFolder, { carpeta }),
  /** Grants this window the chosen notes folder. */
  notesFolderAllow: (path: string) => invoke<null>(N.notesFolderAllow, { path }),
  /** Moves `path`, inside the notes folder `root`, to the Trash. */
  trashEntry: (path: string, root: string) => invoke<null>(N.trashEntry, { path, root }),
  /** Fails with the code "missing" or "unavailable". */
  revealInFinder: (path: string) => invoke<null>(N.revealInFinder, { path }),
  /** The accent colour of the native panels, as a CSS colour. */
  nativeAccent: (accent: string) => invoke<null>(N.nativeAccent, { accent }),

  // Local dictation.
  voiceStart: (deviceName: string | null) => invoke<null>(N.voiceStart, { deviceName }),
  voiceLevel: () => invoke<number | null>(N.voiceLevel),
  voiceCancel: () => invoke<null>(N.voiceCancel),
  voiceStatus: () => invoke<VoiceStatus>(N.voiceStatus),
  /** The transcript, trimmed; "" for a recording too short to hear. */
  voiceStop: () => invoke<string>(N.voiceStop),

  // AI tools and the chat.
  aiStatus: (provider: string) => invoke<ProviderStatus>(N.aiStatus, { provider }),
  aiLoginStart: (provider: string) => invoke<null>(N.aiLoginStart, { provider }),
  aiLoginState: () => invoke<LoginState>(N.aiLoginState),
  aiLoginCode: (code: string) => invoke<null>(N.aiLoginCode, { code }),
  aiOpenLoginUrl: (url: string) => invoke<null>(N.aiOpenLoginUrl, { url }),
  /** The tool's answer. */
  kelmotChat: (r: ChatRequest) => invoke<string>(N.kelmotChat, { ...r }),
  /** Null when the chat can run. */
  kelmotChatReady: (provider: string) => invoke<null>(N.kelmotChatReady, { provider }),
  kelmotChatCancel: (request: string) => invoke<null>(N.kelmotChatCancel, { request }),
  // The cloud mirror's state lock across running copies of the app.
  /** True when this copy holds the key's lock now, false while another copy holds it. */
  mirrorLock: (key: string) => invoke<boolean>(N.mirrorLock, { key }),
  mirrorUnlock: (key: string) => invoke<null>(N.mirrorUnlock, { key }),
} satisfies Record<keyof typeof COMMAND_NAMES, (...args: never[]) => Promise<unknown>>;

// The app's own events to a window (the framework's are in plugins.ts).
/** Files were handed to this window: take them with `commands.openedFiles`. */
export const OPEN_FILES_EVENT = "editor-open-files";
/** A menu item of this window; the payload is the item's id. */
export const MENU_EVENT = "editor-menu";
