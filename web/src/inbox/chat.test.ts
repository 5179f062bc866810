import { afterEach, describe, expect, it, vi } from "vitest";
import { EditorEvent } from "../events/editorEvents";
import type { ChatRequest } from "../native";
import type { AiSettings } from "../ai/settings";
import { chatModel } from "../ai/settings";
import { ChatModel, chatHistory, requestId, type ChatCommands, type ChatMessage } from "./chat";
import { readItem, type InboxItem } from "./items";
import { fakeDb } from "./testClient";

const identity = { userId: "u-1", institutionId: "inst-1" };
const items = [
  readItem({ id: "2", kind: "link", content: "T", url: "https://a.b", tags: ["x"], is_task: true, created_at: "2026-02-01T00:00:00Z" })!,
  readItem({ id: "1", kind: "note", content: "café", created_at: "2026-01-01T00:00:00Z" })!,
];

function deferred<T>() {
  let resolve!: (v: T) => void, reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

function setup(opts: { ready?: () => Promise<null>; settings?: AiSettings } = {}) {
  const db = fakeDb();
  const asked: ChatRequest[] = [];
  const cancelled: string[] = [];
  let answer: (r: ChatRequest) => Promise<string> = async () => "respuesta";
  let settings: AiSettings = opts.settings ?? { provider: "codex", models: { codex: { mode: "default", name: "" }, claude: { mode: "default", name: "" } } };
  const commands: ChatCommands = {
    kelmotChat: (r) => (asked.push(r), answer(r)),
    kelmotChatReady: opts.ready ?? (async () => null),
    kelmotChatCancel: async (r) => (cancelled.push(r), null),
  };
  const logs: unknown[][] = [];
  const chat = new ChatModel({
    identity, items: () => items as InboxItem[], getClient: db.get, commands,
    settings: { read: () => settings, write: (s) => void (settings = s) },
    now: () => 1000, random: () => 0.123456789, log: (...a) => logs.push(a),
  });
  return { db, chat, asked, cancelled, logs, setAnswer: (f: typeof answer) => void (answer = f), settings: () => settings };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => vi.restoreAllMocks());

describe("chat helpers", () => {
  it("makes request ids far below 80 bytes", () => {
    expect(requestId(1000, () => 0.123456789)).toMatch(/^pregunta-1000-[0-9a-z]{6}$/);
  });

  it("drops earlier failures from the history and turns line-break tags into line breaks", () => {
    const m = (id: string, role: ChatMessage["role"], content: string): ChatMessage => ({ id, role, content, created_at: "" });
    expect(chatHistory([m("persona-1", "user", "a<br>b<BR/>c<br />d<br  >e<bra>"), m("error-1", "assistant", "x"), m("error-conectar-2", "assistant", "y"), m("r", "assistant", "ok")])).toEqual([
      { role: "user", content: "a\nb\nc\nd\ne<bra>" },
      { role: "assistant", content: "ok" },
    ]);
  });

  it.each<[string, string, string | null]>([["custom", "  gpt-x  ", "gpt-x"], ["custom", "   ", null], ["default", "gpt-x", null]])("model %s %j", (mode, name, want) => {
    expect(chatModel({ provider: "codex", models: { codex: { mode: mode as "custom", name }, claude: { mode: "default", name: "" } } })).toBe(want);
  });
});

describe("chat", () => {
  it("sends every item and the history, shows the answer and keeps both rows", async () => {
    const { db, chat, asked } = setup();
    db.onTable((_t, op) => (op === "select" ? { data: [{ id: "r1", role: "user", content: "antes", created_at: "t" }, { id: "r2", role: "system", content: "no", created_at: "t" }], error: null } : { data: null, error: null }));
    chat.start();
    await flush();
    expect(chat.getState()).toMatchObject({ readiness: "listo", messages: [{ id: "r1", content: "antes" }] });
    expect(db.selects[0]).toEqual({ table: "notes_chat_messages", filters: [["teacher_id", "u-1"], ["institution_id", "inst-1"]] });
    await chat.ask("  ¿qué hay?  ");
    await flush();
    expect(asked[0]).toEqual({
      request: "pregunta-1000-4fzzzx",
      provider: "codex",
      items: [
        { kind: "link", content: "T", url: "https://a.b", summary: null, tags: ["x"], isTask: true, isEvent: false, isImportant: false, eventDate: null, createdAt: "2026-02-01T00:00:00Z" },
        { kind: "note", content: "café", url: null, summary: null, tags: [], isTask: false, isEvent: false, isImportant: false, eventDate: null, createdAt: "2026-01-01T00:00:00Z" },
      ],
      history: [{ role: "user", content: "antes" }],
      question: "¿qué hay?",
      model: null,
    });
    expect(chat.getState().messages.map((m) => [m.id, m.content])).toEqual([["r1", "antes"], ["persona-1000", "¿qué hay?"], ["respuesta-1000", "respuesta"]]);
    expect(db.inserts.map((i) => i.row)).toEqual([
      { teacher_id: "u-1", institution_id: "inst-1", role: "user", content: "¿qué hay?" },
      { teacher_id: "u-1", institution_id: "inst-1", role: "assistant", content: "respuesta" },
    ]);
  });

  it("turns a connect failure into an error bubble with the chat not ready, and never stores failures", async () => {
    const { db, chat, setAnswer } = setup();
    chat.start();
    await flush();
    setAnswer(async () => { throw "conectar|Iniciá sesión en ChatGPT."; });
    await chat.ask("hola");
    await flush();
    expect(chat.getState()).toMatchObject({ readiness: "falta", notReadyText: "Iniciá sesión en ChatGPT.", busy: false });
    expect(chat.getState().messages.at(-1)).toMatchObject({ id: "error-conectar-1000", content: "Iniciá sesión en ChatGPT." });
    expect(db.inserts.map((i) => i.row.role)).toEqual(["user"]);
    setAnswer(async () => { throw new Error("x"); });
    await chat.check();
    await chat.ask("otra");
    expect(chat.getState().messages.at(-1)).toMatchObject({ id: "error-1000", content: "La IA no pudo responder. Volvé a intentarlo; tus notas no cambiaron." });
  });

  it("counts only the latest readiness check and closes the AI panel when the tool becomes ready", async () => {
    const first = deferred<null>(), second = deferred<null>();
    const answers = [first.promise, second.promise, Promise.resolve(null)];
    const { chat } = setup({ ready: () => answers.shift()! });
    const closed = vi.fn();
    window.addEventListener(EditorEvent.aiClose, closed);
    chat.start();
    void chat.check();
    second.reject("conectar|Instalá Codex.");
    await flush();
    first.resolve(null);
    await flush();
    expect(chat.getState()).toMatchObject({ readiness: "falta", notReadyText: "Instalá Codex." });
    window.dispatchEvent(new Event(EditorEvent.aiStatus));
    await flush();
    expect(chat.getState().readiness).toBe("listo");
    expect(closed).toHaveBeenCalledTimes(1);
    chat.dispose();
    window.removeEventListener(EditorEvent.aiClose, closed);
  });

  it("switches the provider, stores it and asks for a new check", async () => {
    const { chat, settings } = setup();
    chat.start();
    await flush();
    const changed = vi.fn();
    window.addEventListener(EditorEvent.aiChanged, changed);
    chat.switchProvider("claude");
    expect(settings().provider).toBe("claude");
    expect(changed).toHaveBeenCalledTimes(1);
    window.removeEventListener(EditorEvent.aiChanged, changed);
    chat.dispose();
  });

  it("cancels a running question when the chat goes away and drops its late answer", async () => {
    const { chat, cancelled, setAnswer, db } = setup();
    const late = deferred<string>();
    setAnswer(() => late.promise);
    chat.start();
    await flush();
    void chat.ask("hola");
    await flush();
    chat.dispose();
    expect(cancelled).toEqual(["pregunta-1000-4fzzzx"]);
    late.resolve("tarde");
    await flush();
    expect(chat.getState().messages.at(-1)?.id).toBe("pensando-1000");
    expect(db.inserts.map((i) => i.row.role)).toEqual(["user"]);
  });
});
