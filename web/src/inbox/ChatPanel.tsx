// The chat about the inbox's notes and links, under the list.
import { Fragment, memo, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { EditorEvent, on } from "../events/editorEvents";
import { commands } from "../native";
import { PROVIDER_NAMES, type Provider } from "../ai/settings";
import { ChatModel, MAX_QUESTION, breaksToLines, type ChatCommands } from "./chat";
import { BubbleIcon } from "./icons";
import { formatTime, type InboxIdentity, type InboxItem } from "./items";
import type { DbClientGetter } from "../hosted/client";

const nativeChat: ChatCommands = {
  kelmotChat: commands.kelmotChat,
  kelmotChatReady: commands.kelmotChatReady,
  kelmotChatCancel: commands.kelmotChatCancel,
};

/** Text with line breaks as <br> elements; never markup. */
function Lines({ text }: { text: string }) {
  const lines = breaksToLines(text).split("\n");
  return (
    <>
      {lines.map((l, i) => (
        <Fragment key={i}>
          {i > 0 && <br />}
          {l}
        </Fragment>
      ))}
    </>
  );
}

export interface ChatPanelProps {
  identity: InboxIdentity;
  items: InboxItem[];
  getClient: DbClientGetter;
  chat?: ChatCommands;
}

// Drawn again only when its own props change: a search keystroke in the list above leaves it be.
export const ChatPanel = memo(function ChatPanel({ identity, items, getClient, chat = nativeChat }: ChatPanelProps) {
  const itemsRef = useRef(items);
  itemsRef.current = items;
  const model = useMemo(
    () => new ChatModel({ identity, items: () => itemsRef.current, getClient, commands: chat }),
    [identity, getClient, chat],
  );
  const s = useSyncExternalStore(model.subscribe, model.getState);
  const [question, setQuestion] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const end = useRef<HTMLDivElement>(null);

  useEffect(() => {
    model.start();
    return () => model.dispose();
  }, [model]);
  useEffect(
    () =>
      on(EditorEvent.kelmotChatFocus, () => {
        setTimeout(() => field.current?.focus(), 60);
      }),
    [],
  );
  // An empty list at the start has no end to show: the first draw does no scrolling work.
  useEffect(() => {
    if (s.messages.length > 0) end.current?.scrollIntoView?.({ block: "nearest" });
  }, [s.messages]);

  const name = PROVIDER_NAMES[s.provider];
  const ready = s.readiness === "listo";
  const connect = (
    <button type="button" className="btn-outline kelmot-connect" onClick={() => model.openAiPanel()}>
      {"Conectar " + name}
    </button>
  );
  return (
    <section className="kelmot-chat" aria-label="Chat sobre tus notas">
      <header className="kelmot-chat-head">
        <BubbleIcon />
        <span className="kelmot-chat-title">Chat sobre tus notas</span>
        <span className="kelmot-chat-with">con tu</span>
        <div className="kelmot-providers" role="radiogroup" aria-label="IA del chat">
          {(["claude", "codex"] as Provider[]).map((p) => (
            <button
              key={p}
              type="button"
              role="radio"
              aria-checked={s.provider === p}
              className={s.provider === p ? "active" : undefined}
              disabled={s.busy}
              onClick={() => model.switchProvider(p)}
            >
              {PROVIDER_NAMES[p]}
            </button>
          ))}
        </div>
      </header>
      {s.readiness === "falta" && (
        <div className="kelmot-chat-missing">
          <p>{s.notReadyText || `Para chatear con tus notas, conectá ${name} en esta computadora.`}</p>
          {connect}
        </div>
      )}
      <div className="kelmot-chat-log" role="log" aria-live="polite">
        {s.messages.length === 0 ? (
          <p className="kelmot-hint">Preguntá algo sobre tus notas y enlaces.</p>
        ) : (
          s.messages.map((m) => {
            const error = m.id.startsWith("error-");
            const thinking = m.id.startsWith("pensando-");
            return (
              <div
                key={m.id}
                className={`kelmot-bubble kelmot-bubble-${m.role === "user" ? "user" : "assistant"}${error ? " kelmot-bubble-error" : ""}`}
              >
                {thinking ? (
                  <p role="status">{name + " está pensando…"}</p>
                ) : (
                  <>
                    <p className="kelmot-bubble-text"><Lines text={m.content} /></p>
                    {m.id.startsWith("error-conectar-") && connect}
                    <span className="kelmot-meta">{formatTime(m.created_at)}</span>
                  </>
                )}
              </div>
            );
          })
        )}
        <div ref={end} />
      </div>
      <form
        className="kelmot-chat-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (!question.trim() || s.busy || !ready) return;
          const q = question;
          setQuestion("");
          void model.ask(q);
        }}
      >
        <input
          ref={field}
          type="text"
          className="field"
          maxLength={MAX_QUESTION}
          placeholder={ready ? "Preguntá sobre tus notas o enlaces…" : `Conectá ${name} para preguntar`}
          aria-label="Pregunta sobre tus notas"
          disabled={s.busy || !ready}
          value={question}
          onChange={(e) => setQuestion(e.target.value)}
        />
        <button type="submit" className="btn-primary" disabled={!question.trim() || s.busy || !ready}>Preguntar</button>
      </form>
    </section>
  );
});
