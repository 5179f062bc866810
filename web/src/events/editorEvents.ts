// The interface-internal events: features talk to each other through CustomEvents on
// the page's window, never by importing one another. Dispatch is synchronous, so a
// listener that writes into the detail has written before `fire` returns.

export const EditorEvent = {
  notice: "editor-notice",
  treeRefresh: "editor-tree-refresh",
  focusReturn: "editor-focus-return",
  appearanceChanged: "editor-appearance-changed",
  openAppearance: "editor-open-appearance",
  aiChanged: "editor-ai-changed",
  aiStatus: "editor-ai-status",
  aiClose: "editor-ai-close",
  openAi: "editor-open-ai",
  kelmotChatFocus: "editor-kelmot-chat-focus",
  kelmotSearch: "editor-kelmot-search",
  findOpen: "editor-find-open",
  findNext: "editor-find-next",
  find: "editor-find",
  findSelection: "editor-find-selection",
  focus: "editor-focus",
  history: "editor-history",
  insert: "editor-insert",
  insertCheckbox: "editor-insert-checkbox",
  insertPill: "editor-insert-pill",
  clipboard: "editor-clipboard",
} as const;

export type EditorEventName = (typeof EditorEvent)[keyof typeof EditorEvent];

export type FindAction = "find" | "next" | "all";
export interface FindDetail {
  query: string;
  action: FindAction;
  /** Written by the editor: `index` is -1 for "all" and when nothing matched. */
  result?: { count: number; index: number };
}
export interface FindSelectionDetail {
  text?: string;
}
export type NoticeKind = "ok" | "err";
export type NoticeDetail = string | { message: string; kind?: NoticeKind };

/** Fires an event and returns its detail (which listeners may have written into). */
export function fire<T = undefined>(name: EditorEventName, detail?: T): T | undefined {
  if (typeof window === "undefined") return detail;
  window.dispatchEvent(detail === undefined ? new Event(name) : new CustomEvent(name, { detail }));
  return detail;
}

/** Listens to an event; returns the function that stops listening. */
export function on<T = unknown>(name: EditorEventName, handler: (detail: T) => void): () => void {
  const h = (e: Event) => handler((e as CustomEvent<T>).detail);
  window.addEventListener(name, h);
  return () => window.removeEventListener(name, h);
}

/** Tells the user something: a string is an error; an object may say `kind` "ok". */
export function notify(message: string, kind: NoticeKind = "err"): void {
  fire<NoticeDetail>(EditorEvent.notice, { message, kind });
}
