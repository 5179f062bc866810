// The chat about the inbox's items: history kept in notes_chat_messages, readiness of the
// AI tool, questions answered by the native chat command, cancel when the chat goes away.
import { EditorEvent, fire, on } from "../events/editorEvents";
import type { DbClientGetter } from "../hosted/client";
import { userSentence, type ChatItem, type ChatRequest, type ChatTurn } from "../native";
import { chatModel, readAiSettings, writeAiSettings, type AiSettings, type Provider } from "../ai/settings";
import type { InboxIdentity, InboxItem } from "./items";

export interface ChatMessage {
  id: string;
  role: "user" | "assistant";
  content: string;
  created_at: string;
}

export type Readiness = "revisando" | "listo" | "falta";

export interface ChatState {
  messages: ChatMessage[];
  readiness: Readiness;
  notReadyText: string;
  provider: Provider;
  busy: boolean;
}

export interface ChatCommands {
  kelmotChat(r: ChatRequest): Promise<string>;
  kelmotChatReady(provider: string): Promise<null>;
  kelmotChatCancel(request: string): Promise<null>;
}

export interface ChatDeps {
  identity: InboxIdentity;
  items: () => InboxItem[];
  getClient: DbClientGetter;
  commands: ChatCommands;
  settings?: { read(): AiSettings; write(s: AiSettings): void };
  now?: () => number;
  random?: () => number;
  log?: (...args: unknown[]) => void;
}

export const MAX_QUESTION = 2_000;
export const DEFAULT_FAILURE = "La IA no pudo responder. Volvé a intentarlo; tus notas no cambiaron.";
const CONNECT = "conectar|";
const BR = /<br\s*\/?>/gi;

export const breaksToLines = (s: string) => s.replace(BR, "\n");

export function toChatItem(i: InboxItem): ChatItem {
  return {
    kind: i.kind,
    content: i.content,
    url: i.url,
    summary: i.summary,
    tags: i.tags,
    isTask: i.is_task,
    isEvent: i.is_event,
    isImportant: i.is_important,
    eventDate: i.event_date,
    createdAt: i.created_at,
  };
}

/** The earlier messages sent with a question: no failures, line-break tags as line breaks. */
export function chatHistory(messages: ChatMessage[]): ChatTurn[] {
  return messages.filter((m) => !m.id.startsWith("error-")).map((m) => ({ role: m.role, content: breaksToLines(m.content) }));
}

export function requestId(t: number, random: () => number = Math.random): string {
  return `pregunta-${t}-${random().toString(36).slice(2, 8)}`;
}

const failureText = (e: unknown) => (typeof e === "string" ? userSentence(e, DEFAULT_FAILURE) : DEFAULT_FAILURE);

export class ChatModel {
  private state: ChatState;
  private listeners = new Set<() => void>();
  private alive = true;
  private checkNo = 0;
  private running: string | null = null;
  private stops: (() => void)[] = [];
  private readonly log: (...args: unknown[]) => void;
  private readonly now: () => number;
  private readonly settings: { read(): AiSettings; write(s: AiSettings): void };

  constructor(private readonly deps: ChatDeps) {
    this.log = deps.log ?? ((...a) => console.error(...a));
    this.now = deps.now ?? Date.now;
    this.settings = deps.settings ?? { read: readAiSettings, write: writeAiSettings };
    this.state = { messages: [], readiness: "revisando", notReadyText: "", provider: this.settings.read().provider, busy: false };
  }

  getState = (): ChatState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<ChatState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
  }

  private owner() {
    return { teacher_id: this.deps.identity.userId, institution_id: this.deps.identity.institutionId || null };
  }

  start(): void {
    const check = () => void this.check();
    this.stops.push(on(EditorEvent.focusReturn, check), on(EditorEvent.aiChanged, check), on(EditorEvent.aiStatus, check));
    void this.readHistory();
    void this.check();
  }

  private async readHistory(): Promise<void> {
    try {
      const client = await this.deps.getClient();
      const { userId, institutionId } = this.deps.identity;
      let q = client.from("notes_chat_messages").select("id, role, content, created_at").eq("teacher_id", userId);
      q = institutionId ? q.eq("institution_id", institutionId) : q.is("institution_id", null);
      const { data, error } = await q.order("created_at", { ascending: true });
      if (error) throw Object.assign(new Error(error.message ?? "notes_chat_messages"), { code: error.code });
      if (!this.alive) return;
      const rows = Array.isArray(data) ? (data as Record<string, unknown>[]) : [];
      const messages = rows
        .filter((r) => r && (r.role === "user" || r.role === "assistant"))
        .map((r) => ({ id: String(r.id), role: r.role as ChatMessage["role"], content: String(r.content ?? ""), created_at: String(r.created_at ?? "") }));
      // Questions asked while the history was on its way stay after it.
      this.set({ messages: [...messages, ...this.state.messages] });
    } catch (e) {
      this.log("Kelmot: no se pudo leer el chat:", e);
    }
  }

  async check(): Promise<void> {
    const provider = this.settings.read().provider;
    this.set({ provider });
    const no = ++this.checkNo;
    let error: string | null = null;
    try {
      await this.deps.commands.kelmotChatReady(provider);
    } catch (e) {
      error = failureText(e);
    }
    if (!this.alive || no !== this.checkNo) return;
    const was = this.state.readiness;
    if (error !== null) this.set({ readiness: "falta", notReadyText: error.startsWith(CONNECT) ? error.slice(CONNECT.length) : error });
    else {
      this.set({ readiness: "listo", notReadyText: "" });
      if (was === "falta") fire(EditorEvent.aiClose);
    }
  }

  switchProvider(provider: Provider): void {
    if (provider === this.state.provider || this.state.busy) return;
    this.settings.write({ ...this.settings.read(), provider });
    this.set({ provider, readiness: "revisando" });
    fire(EditorEvent.aiChanged);
  }

  openAiPanel(): void {
    fire(EditorEvent.openAi, this.state.provider);
  }

  async ask(text: string): Promise<void> {
    const question = text.trim();
    if (!question || this.state.busy || this.state.readiness !== "listo") return;
    const t = this.now();
    const history = chatHistory(this.state.messages);
    const at = new Date(t).toISOString();
    this.set({
      busy: true,
      messages: [
        ...this.state.messages,
        { id: `persona-${t}`, role: "user", content: question, created_at: at },
        { id: `pensando-${t}`, role: "assistant", content: "", created_at: at },
      ],
    });
    const request = requestId(t, this.deps.random);
    this.running = request;
    const write = (role: ChatMessage["role"], content: string) =>
      this.deps.getClient().then((c) => c.from("notes_chat_messages").insert({ ...this.owner(), role, content })).then((r) => {
        if (r.error) throw Object.assign(new Error(r.error.message ?? "notes_chat_messages"), { code: r.error.code });
      });
    const questionWrite = write("user", question).catch((e) => this.log("Kelmot: no se pudo guardar la pregunta:", e));
    const settings = this.settings.read();
    const replace = (m: ChatMessage) =>
      this.set({ messages: this.state.messages.map((x) => (x.id === `pensando-${t}` ? m : x)) });
    try {
      const answer = await this.deps.commands.kelmotChat({
        request,
        provider: settings.provider,
        items: this.deps.items().map(toChatItem),
        history,
        question,
        model: chatModel(settings),
      });
      if (this.alive) {
        const content = typeof answer === "string" ? answer : String(answer ?? "");
        replace({ id: `respuesta-${t}`, role: "assistant", content, created_at: new Date(this.now()).toISOString() });
        void questionWrite.then(() => write("assistant", content)).catch((e) => this.log("Kelmot: no se pudo guardar la respuesta:", e));
      }
    } catch (e) {
      if (this.alive) {
        let msg = failureText(e);
        const connect = msg.startsWith(CONNECT);
        if (connect) {
          msg = msg.slice(CONNECT.length);
          this.set({ readiness: "falta", notReadyText: msg });
        }
        replace({ id: `${connect ? "error-conectar-" : "error-"}${t}`, role: "assistant", content: msg, created_at: new Date(this.now()).toISOString() });
      }
    } finally {
      this.running = null;
      if (this.alive) this.set({ busy: false });
    }
  }

  /** The chat went away: a running question is cancelled and its late answer dropped. */
  dispose(): void {
    this.alive = false;
    for (const s of this.stops.splice(0)) s();
    this.listeners.clear();
    if (this.running) {
      const r = this.running;
      this.running = null;
      this.deps.commands.kelmotChatCancel(r).catch(() => {});
    }
  }
}
