// The inbox "Mis notas" over the editor: sign-in prompt, loading, error, the list with its
// search, add form, edit forms, delete question, and the chat below it.
import { memo, useCallback, useEffect, useMemo, useRef, useSyncExternalStore, type KeyboardEvent, type ReactNode } from "react";
import { EditorEvent, on } from "../events/editorEvents";
import type { DbClientGetter, SessionIds } from "../hosted/client";
import { opener } from "../native";
import { ChatPanel } from "./ChatPanel";
import { WindowedList } from "./WindowedList";
import type { ChatCommands } from "./chat";
import { InboxIcon, PencilIcon } from "./icons";
import { countText, formatDuration, formatTime, isWebAddress, prepareFormats, prepareSearch, searchItems, shorten, type InboxItem } from "./items";
import { InboxModel, MAX_LINK_FIELD, MAX_TEXT, type EditState, type InboxState } from "./model";

export interface InboxPanelDeps {
  getClient: DbClientGetter;
  /** The session profile of the notes store, read on every change. */
  useSession(): SessionIds | null;
  openUrl?(url: string): Promise<unknown>;
  /** The native chat commands (tests hand in their own). */
  chat?: ChatCommands;
}

const SIGN_IN = "Entrar con mi cuenta de Tarvo";

export function makeInboxPanel(deps: InboxPanelDeps) {
  return function InboxPanel({ onSignIn }: { onSignIn(): void }) {
    const session = deps.useSession();
    const model = useMemo(() => new InboxModel({ getClient: deps.getClient }), []);
    const s = useSyncExternalStore(model.subscribe, model.getState);
    useEffect(() => () => model.dispose(), [model]);
    useEffect(() => {
      model.setSession(session);
    }, [model, session]);
    useEffect(() => {
      if (!s.identity) return;
      return on(EditorEvent.focusReturn, () => model.requestReload());
    }, [model, s.identity]);
    // The rows' date formats are made while the list is on its way, not when it arrives.
    useEffect(() => {
      if (s.loading) prepareFormats();
    }, [s.loading]);

    let body: ReactNode;
    if (!s.session) {
      body = (
        <>
          <Heading />
          <div className="kelmot-signin">
            <InboxIcon size={32} />
            <p>Entrá con tu cuenta de Tarvo para ver en Mis notas lo que guardás desde el teléfono, Tarvo Desk y Tarvo Board.</p>
            <button type="button" className="btn-primary" onClick={onSignIn}>{SIGN_IN}</button>
            <p className="kelmot-hint">Las notas de tu computadora siguen disponibles con o sin cuenta.</p>
          </div>
        </>
      );
    } else if (s.loading || (!s.identity && !s.loadError)) {
      body = <p className="kelmot-loading" role="status">Cargando Mis notas…</p>;
    } else if (s.loadError || !s.identity) {
      const text = s.loadError ?? "";
      body = (
        <div className="kelmot-error">
          <p>{text}</p>
          {text.includes("sesión") ? (
            <button type="button" className="btn-primary" onClick={onSignIn}>{SIGN_IN}</button>
          ) : (
            <button type="button" className="btn-outline" onClick={() => model.retry()}>Volver a intentar</button>
          )}
        </div>
      );
    }
    return (
      <section className="kelmot-panel" aria-label="Mis notas">
        {body ?? <Inbox model={model} s={s} deps={deps} />}
      </section>
    );
  };
}

const openInBrowser = (u: string) => opener.openUrl(u);
const itemKey = (item: InboxItem) => item.id;
// A two-line row with its foot; the list's gap as its style sheet sets it.
const ROW_ESTIMATE = 84;
const ROW_GAP = 8;

function Heading({ children }: { children?: ReactNode }) {
  return (
    <header className="kelmot-head">
      <h2 className="kelmot-title"><InboxIcon /> <span>Mis notas</span></h2>
      {children}
    </header>
  );
}

function Inbox({ model, s, deps }: { model: InboxModel; s: InboxState; deps: InboxPanelDeps }) {
  const openUrl = deps.openUrl ?? openInBrowser;
  const identity = s.identity!;
  const addRef = useRef<HTMLInputElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const shown = useMemo(() => searchItems(s.items, s.search), [s.items, s.search]);
  usePreparedSearch(s.items);

  useEffect(() => {
    const t = setTimeout(() => addRef.current?.focus(), 30);
    return () => clearTimeout(t);
  }, [identity]);
  useEffect(
    () =>
      on(EditorEvent.kelmotSearch, () => {
        searchRef.current?.focus();
        searchRef.current?.select();
      }),
    [],
  );

  const open = useCallback(
    (url: string) => {
      openUrl(url).catch(() => model.showNotice("No se pudo abrir el enlace en el navegador."));
    },
    [openUrl, model],
  );

  return (
    <>
      <Heading>
        <input
          ref={searchRef}
          className="field kelmot-search"
          type="search"
          placeholder="Buscar en Mis notas"
          aria-label="Buscar en Mis notas"
          value={s.search}
          onChange={(e) => model.setSearch(e.target.value)}
        />
        <span className="kelmot-count">{countText(s.items.length)}</span>
      </Heading>
      <form
        className="kelmot-add"
        onSubmit={(e) => {
          e.preventDefault();
          void model.add();
        }}
      >
        <input
          ref={addRef}
          type="text"
          className="field"
          placeholder="Escribí una nota o pegá un enlace"
          aria-label="Escribí una nota o pegá un enlace"
          maxLength={MAX_TEXT}
          disabled={s.adding}
          value={s.draft}
          onChange={(e) => model.setDraft(e.target.value)}
        />
        <button type="submit" className="btn-primary" disabled={s.adding || !s.draft.trim()}>
          {s.adding ? "Guardando…" : "Agregar"}
        </button>
      </form>
      {s.notice && <p className="kelmot-notice" role="alert">{s.notice}</p>}
      <div className="kelmot-list" ref={listRef}>
        {shown.length === 0 ? (
          <div className="kelmot-empty">
            <InboxIcon size={28} />
            {s.items.length ? (
              <p>Sin resultados</p>
            ) : (
              <>
                <p>Todavía no hay nada en Mis notas</p>
                <p className="kelmot-hint">Agregá una nota o un enlace aquí, o grabá una nota en la app Kelmot Notes del teléfono.</p>
              </>
            )}
          </div>
        ) : (
          <WindowedList
            items={shown}
            keyOf={itemKey}
            scroller={listRef}
            estimate={ROW_ESTIMATE}
            gap={ROW_GAP}
            viewFirst={s.search}
            renderRow={(item) => (
              <Row
                key={item.id}
                item={item}
                model={model}
                editing={s.editing?.id === item.id ? s.editing : null}
                saving={s.saving}
                marked={s.marked === item.id}
                open={open}
              />
            )}
          />
        )}
      </div>
      <ChatPanel
        key={`${identity.userId}|${identity.institutionId}`}
        identity={identity}
        items={s.items}
        getClient={deps.getClient}
        chat={deps.chat}
      />
      {s.marked && <DeleteQuestion model={model} s={s} item={s.items.find((i) => i.id === s.marked)} />}
    </>
  );
}

/** Folds the items' texts in idle moments after they arrive, so that the first search key is light. */
function usePreparedSearch(items: InboxItem[]): void {
  useEffect(() => {
    let cancel = () => {};
    // Idle moments only, so that the list's own draw goes first.
    const later = () => {
      if (typeof requestIdleCallback === "function") {
        const id = requestIdleCallback(step, { timeout: 500 });
        cancel = () => cancelIdleCallback(id);
      } else {
        const id = setTimeout(step, 16);
        cancel = () => clearTimeout(id);
      }
    };
    const step = (deadline?: IdleDeadline) => {
      const until = performance.now() + 4;
      const more = () => performance.now() < until || (deadline !== undefined && deadline.timeRemaining() > 1);
      if (!prepareSearch(items, more)) later();
    };
    later();
    return () => cancel();
  }, [items]);
}

interface RowProps {
  item: InboxItem;
  model: InboxModel;
  editing: EditState | null;
  saving: boolean;
  marked: boolean;
  open(url: string): void;
}

// Rows redraw only when their own item or state changes, so a search keystroke stays light.
const Row = memo(function Row({ item, model, editing, saving, marked, open }: RowProps) {
  const title = item.content?.trim() ? item.content : null;
  let body: ReactNode;
  if (editing) body = <EditForm item={item} model={model} e={editing} saving={saving} />;
  else if (item.kind === "note") {
    body = (
      <p className="kelmot-text" onDoubleClick={() => model.startEdit(item)}>
        {item.content ? item.content : "(Sin transcripción)"}
      </p>
    );
  } else {
    const url = item.url ?? "";
    body = (
      <div className="kelmot-link" onDoubleClick={() => model.startEdit(item)}>
        {isWebAddress(item.url) ? (
          <button type="button" className="kelmot-link-open" title={url} onClick={() => open(url)}>
            {title ?? shorten(url)}
          </button>
        ) : (
          <span className="kelmot-link-text">{title ?? url}</span>
        )}
        {title && url && <span className="kelmot-url">{shorten(url)}</span>}
        {item.summary && <p className="kelmot-summary">{item.summary}</p>}
      </div>
    );
  }
  return (
    <li className={"kelmot-item" + (editing ? " editing" : "")} data-kelmot-item={item.kind} data-row-key={item.id}>
      <input
        type="checkbox"
        className="kelmot-check"
        aria-label="Eliminar este item"
        title="Eliminar este item"
        checked={marked}
        onChange={(e) => model.mark(e.target.checked ? item.id : null)}
      />
      <div className="kelmot-body">
        {body}
        <div className="kelmot-foot">
          {item.kind === "link" && <span className="kelmot-badge kelmot-badge-link">Enlace</span>}
          {item.is_task && <span className="kelmot-badge kelmot-badge-task">Tarea</span>}
          {item.is_event && <span className="kelmot-badge kelmot-badge-event">Evento</span>}
          {item.is_important && <span className="kelmot-badge kelmot-badge-important">Importante</span>}
          {item.tags.map((t, i) => (
            <span key={i} className="kelmot-badge kelmot-badge-link">{t}</span>
          ))}
          {item.kind === "note" && item.duration_ms != null && (
            <span className="kelmot-meta">Nota de voz · {formatDuration(item.duration_ms)}</span>
          )}
          {item.kind === "note" && item.is_event && item.event_date && (
            <span className="kelmot-meta">Fecha del evento: {formatTime(item.event_date)}</span>
          )}
          <span className="kelmot-meta kelmot-time">{formatTime(item.created_at)}</span>
        </div>
      </div>
      {!editing && (
        <button type="button" className="kelmot-edit" aria-label="Editar" title="Editar" onClick={() => model.startEdit(item)}>
          <PencilIcon />
        </button>
      )}
    </li>
  );
});

function EditForm({ item, model, e, saving }: { item: InboxItem; model: InboxModel; e: EditState; saving: boolean }) {
  const first = useRef<HTMLTextAreaElement & HTMLInputElement>(null);
  useEffect(() => {
    const t = setTimeout(() => first.current?.focus(), 30);
    return () => clearTimeout(t);
  }, []);
  const keys = (ev: KeyboardEvent, enterSaves: (ev: KeyboardEvent) => boolean) => {
    if (ev.key === "Escape") {
      ev.preventDefault();
      ev.stopPropagation();
      model.cancelEdit();
    } else if (ev.key === "Enter" && enterSaves(ev)) {
      ev.preventDefault();
      void model.saveEdit();
    }
  };
  const isNote = item.kind === "note";
  return (
    <form
      className="kelmot-edit-form"
      onSubmit={(ev) => {
        ev.preventDefault();
        void model.saveEdit();
      }}
    >
      {isNote ? (
        <textarea
          ref={first}
          className="field"
          rows={4}
          maxLength={MAX_TEXT}
          aria-label="Texto de la nota"
          value={e.text}
          onChange={(ev) => model.changeEdit({ text: ev.target.value })}
          onKeyDown={(ev) => keys(ev, (k) => k.metaKey || k.ctrlKey)}
        />
      ) : (
        <>
          <input
            ref={first}
            type="text"
            className="field"
            placeholder="Título"
            aria-label="Título"
            maxLength={MAX_LINK_FIELD}
            value={e.text}
            onChange={(ev) => model.changeEdit({ text: ev.target.value })}
            onKeyDown={(ev) => keys(ev, () => true)}
          />
          <input
            type="text"
            className="field"
            placeholder="Dirección (https://…)"
            aria-label="Dirección"
            maxLength={MAX_LINK_FIELD}
            value={e.url}
            onChange={(ev) => model.changeEdit({ url: ev.target.value })}
            onKeyDown={(ev) => keys(ev, () => true)}
          />
        </>
      )}
      <div className="kelmot-edit-buttons">
        <button type="submit" className="btn-primary" disabled={saving || (isNote && !e.text.trim())}>
          {saving ? "Guardando…" : "Guardar"}
        </button>
        <button type="button" className="btn-outline" disabled={saving} onClick={() => model.cancelEdit()}>Cancelar</button>
      </div>
    </form>
  );
}

function DeleteQuestion({ model, s, item }: { model: InboxModel; s: InboxState; item: InboxItem | undefined }) {
  const no = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    no.current?.focus();
  }, []);
  useEffect(() => {
    const key = (ev: globalThis.KeyboardEvent) => {
      if (ev.key !== "Escape" || s.deleting) return;
      ev.preventDefault();
      ev.stopImmediatePropagation();
      model.mark(null);
    };
    window.addEventListener("keydown", key, true);
    return () => window.removeEventListener("keydown", key, true);
  }, [model, s.deleting]);
  const link = item?.kind === "link";
  const what = link ? item?.content?.trim() || item?.url || "" : item?.content || "(Sin transcripción)";
  return (
    <div className="kelmot-scrim" onClick={(ev) => ev.target === ev.currentTarget && !s.deleting && model.mark(null)}>
      <div className="kelmot-confirm" role="dialog" aria-modal="true" aria-labelledby="kelmot-confirm-title">
        <h3 id="kelmot-confirm-title">{link ? "¿Eliminar este enlace?" : "¿Eliminar esta nota?"}</h3>
        <button type="button" className="kelmot-close" aria-label="Cerrar sin eliminar" disabled={s.deleting} onClick={() => model.mark(null)}>×</button>
        <p>Se elimina de Mis notas y también del teléfono, Tarvo Desk y Tarvo Board.</p>
        <p className="kelmot-confirm-item">{what}</p>
        <div className="kelmot-confirm-buttons">
          <button type="button" className="btn-outline" ref={no} disabled={s.deleting} onClick={() => model.mark(null)}>No</button>
          <button type="button" className="btn-danger" disabled={s.deleting} onClick={() => void model.confirmDelete()}>
            {s.deleting ? "Eliminando…" : "Sí, eliminar"}
          </button>
        </div>
      </div>
    </div>
  );
}
