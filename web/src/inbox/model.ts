// The state of the inbox panel: loading, live updates, adding, editing, deleting, search.
// Plain logic; the panel renders it through `subscribe`/`getState`.
import type { DbChannel, DbClient, DbClientGetter, DbError, SessionIds } from "../hosted/client";
import { readItem, readItems, sortItems, isChangeMessage, type InboxIdentity, type InboxItem } from "./items";

export const MAX_TEXT = 20_000;
export const MAX_LINK_FIELD = 2_000;
export const RELOAD_DELAY_MS = 300;
export const POLL_MS = 30_000;
export const NOTICE_MS = 6_000;

export class InboxError extends Error {
  constructor(message: string, readonly code: string | undefined) {
    super(message);
  }
}

const inboxError = (e: DbError, name: string) => new InboxError(e.message || name, e.code);
const codeOf = (e: unknown) => (e && typeof e === "object" ? (e as { code?: string }).code : undefined);

export interface EditState {
  id: string;
  text: string;
  url: string;
}

export interface InboxState {
  session: boolean;
  identity: InboxIdentity | null;
  items: InboxItem[];
  loading: boolean;
  loadError: string | null;
  notice: string | null;
  draft: string;
  adding: boolean;
  search: string;
  editing: EditState | null;
  saving: boolean;
  marked: string | null;
  deleting: boolean;
}

export interface InboxDeps {
  getClient: DbClientGetter;
  online?: () => boolean;
  log?: (...args: unknown[]) => void;
}

const EMPTY: Omit<InboxState, "session"> = {
  identity: null,
  items: [],
  loading: false,
  loadError: null,
  notice: null,
  draft: "",
  adding: false,
  search: "",
  editing: null,
  saving: false,
  marked: null,
  deleting: false,
};

export function loadErrorText(e: unknown, online: boolean): string {
  const code = codeOf(e);
  const msg = e instanceof Error ? e.message : String((e as { message?: unknown } | null)?.message ?? "");
  if (code === "42501" || code === "PGRST301" || /jwt|token/i.test(msg)) {
    return "Tu sesión de Tarvo se cerró. Entrá de nuevo con tu cuenta para ver Mis notas.";
  }
  if (!online) return "Sin conexión a internet. Mis notas vuelve cuando haya conexión. Tus notas guardadas en esta computadora siguen aquí.";
  return "No se pudo cargar Mis notas. Volvé a intentarlo.";
}

export class InboxModel {
  private state: InboxState = { ...EMPTY, session: false };
  private listeners = new Set<() => void>();
  private generation = 0;
  private session: SessionIds | null = null;
  private sessionKey = "";
  private reloadTimer: ReturnType<typeof setTimeout> | null = null;
  private pollTimer: ReturnType<typeof setInterval> | null = null;
  private noticeTimer: ReturnType<typeof setTimeout> | null = null;
  private channel: { client: DbClient; channel: DbChannel } | null = null;
  private readonly log: (...args: unknown[]) => void;
  private readonly online: () => boolean;

  constructor(private readonly deps: InboxDeps) {
    this.log = deps.log ?? ((...a) => console.error(...a));
    this.online = deps.online ?? (() => typeof navigator === "undefined" || navigator.onLine !== false);
  }

  getState = (): InboxState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<InboxState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
  }

  private current(gen: number): boolean {
    return gen === this.generation;
  }

  /** Takes the session profile; a change of its ids or token loads the inbox anew. */
  setSession(session: SessionIds | null): void {
    const key = session ? JSON.stringify([session.teacherId, session.institutionId, session.accessToken ?? ""]) : "";
    if (key === this.sessionKey && this.state.session === !!session) return;
    this.sessionKey = key;
    this.session = session;
    void this.load();
  }

  /** "Volver a intentar": loads again from the start. */
  retry(): void {
    void this.load();
  }

  private async load(): Promise<void> {
    const gen = ++this.generation;
    this.leave();
    const session = this.session;
    this.set({ ...EMPTY, session: !!session });
    if (!session) return;
    this.set({ loading: true });
    try {
      const client = await this.deps.getClient();
      const yo = await client.rpc("kelmot_yo", {});
      if (yo.error) throw inboxError(yo.error, "kelmot_yo");
      const row = Array.isArray(yo.data) ? (yo.data[0] as Record<string, unknown> | undefined) : undefined;
      const identity: InboxIdentity =
        row && row.user_id != null && row.user_id !== ""
          ? { userId: String(row.user_id), institutionId: row.institution_id == null ? "" : String(row.institution_id) }
          : { userId: session.teacherId, institutionId: session.institutionId };
      const items = await this.list(client, identity);
      if (!this.current(gen)) return;
      this.set({ identity, items, loading: false });
      this.join(gen, client, identity);
    } catch (e) {
      if (!this.current(gen)) return;
      this.log("Kelmot: no se pudo cargar:", e);
      this.set({ loading: false, loadError: loadErrorText(e, this.online()) });
    }
  }

  private async list(client: DbClient, identity: InboxIdentity): Promise<InboxItem[]> {
    const r = await client.rpc("kelmot_listar", { p_institution_id: identity.institutionId || null });
    if (r.error) throw inboxError(r.error, "kelmot_listar");
    return sortItems(readItems(r.data ?? []));
  }

  // ---- live updates ----

  private async join(gen: number, client: DbClient, identity: InboxIdentity): Promise<void> {
    try {
      await client.realtime.setAuth(this.session?.accessToken ?? null);
    } catch (e) {
      this.log("Kelmot: en vivo, no se pudo preparar la sesión:", e);
    }
    if (!this.current(gen)) return;
    const channel = client
      .channel(`kelmot:usuario:${identity.userId}`, { config: { private: true } })
      .on("broadcast", { event: "cambio" }, (message) => {
        if (this.current(gen) && isChangeMessage(message)) this.requestReload();
      });
    this.channel = { client, channel };
    channel.subscribe((status) => {
      if (!this.current(gen)) return;
      if (status === "SUBSCRIBED") {
        this.stopPoll();
        this.requestReload();
      } else if ((status === "CHANNEL_ERROR" || status === "TIMED_OUT") && !this.pollTimer) {
        this.pollTimer = setInterval(() => this.requestReload(), POLL_MS);
      }
    });
  }

  private stopPoll(): void {
    if (this.pollTimer) clearInterval(this.pollTimer);
    this.pollTimer = null;
  }

  /** Restarts the 300 ms timer after which the list is read again. */
  requestReload(): void {
    if (!this.state.identity) return;
    if (this.reloadTimer) clearTimeout(this.reloadTimer);
    const gen = this.generation;
    this.reloadTimer = setTimeout(() => {
      this.reloadTimer = null;
      void this.reloadNow(gen);
    }, RELOAD_DELAY_MS);
  }

  private async reloadNow(gen: number): Promise<void> {
    const identity = this.state.identity;
    if (!identity || !this.current(gen)) return;
    try {
      const items = await this.list(await this.deps.getClient(), identity);
      if (this.current(gen)) this.set({ items });
    } catch (e) {
      if (this.current(gen)) this.log("Kelmot: no se pudo recargar la lista:", e);
    }
  }

  private leave(): void {
    if (this.reloadTimer) clearTimeout(this.reloadTimer);
    this.reloadTimer = null;
    this.stopPoll();
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
    if (this.channel) {
      const { client, channel } = this.channel;
      this.channel = null;
      try {
        void client.removeChannel(channel);
      } catch (e) {
        this.log("Kelmot: no se pudo cerrar el canal en vivo:", e);
      }
    }
  }

  /** The panel closed: everything stops, late answers are dropped. */
  dispose(): void {
    this.generation += 1;
    this.leave();
    this.listeners.clear();
  }

  // ---- notices ----

  showNotice(text: string): void {
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.set({ notice: text });
    this.noticeTimer = setTimeout(() => {
      this.noticeTimer = null;
      this.set({ notice: null });
    }, NOTICE_MS);
  }

  // ---- add ----

  setDraft(draft: string): void {
    this.set({ draft: draft.slice(0, MAX_TEXT) });
  }

  async add(): Promise<void> {
    const { draft, adding, identity } = this.state;
    const text = draft.trim();
    if (!text || adding || !identity) return;
    const gen = this.generation;
    this.set({ adding: true });
    try {
      const client = await this.deps.getClient();
      const r = await client.rpc("kelmot_agregar", { p_texto: text, p_institution_id: identity.institutionId || null });
      if (r.error) throw inboxError(r.error, "kelmot_agregar");
      if (!this.current(gen)) return;
      const item = Array.isArray(r.data) ? readItem(r.data[0]) : null;
      if (item) this.set({ draft: "", items: sortItems([item, ...this.state.items.filter((i) => i.id !== item.id)]) });
      else {
        this.set({ draft: "" });
        this.requestReload();
      }
    } catch (e) {
      if (!this.current(gen)) return;
      this.log("Kelmot: no se pudo agregar:", e);
      this.showNotice(
        codeOf(e) === "22001"
          ? "Es demasiado largo. En Mis notas podés guardar hasta 20.000 letras por nota o enlace."
          : "No se pudo guardar. Lo que escribiste sigue en la caja; volvé a intentarlo.",
      );
    } finally {
      if (this.current(gen)) this.set({ adding: false });
    }
  }

  // ---- edit ----

  startEdit(item: InboxItem): void {
    this.set({ editing: { id: item.id, text: item.content ?? "", url: item.url ?? "" } });
  }

  changeEdit(patch: Partial<Pick<EditState, "text" | "url">>): void {
    const e = this.state.editing;
    if (!e) return;
    const limit = this.state.items.find((i) => i.id === e.id)?.kind === "link" ? MAX_LINK_FIELD : MAX_TEXT;
    const cut = (s: string | undefined) => (s === undefined ? undefined : s.slice(0, limit));
    this.set({ editing: { ...e, ...(patch.text !== undefined && { text: cut(patch.text)! }), ...(patch.url !== undefined && { url: cut(patch.url)! }) } });
  }

  cancelEdit(): void {
    this.set({ editing: null });
  }

  async saveEdit(): Promise<void> {
    const { editing, saving, items } = this.state;
    if (!editing || saving) return;
    const item = items.find((i) => i.id === editing.id);
    if (!item) {
      this.set({ editing: null });
      return;
    }
    if (item.kind === "note" && !editing.text.trim()) return;
    const gen = this.generation;
    const url = editing.url.trim();
    this.set({ saving: true });
    try {
      const client = await this.deps.getClient();
      const r = await client.rpc("kelmot_editar", {
        p_id: item.id,
        p_texto: editing.text,
        p_url: item.kind === "link" && url ? url : null,
      });
      if (r.error) throw inboxError(r.error, "kelmot_editar");
      if (!this.current(gen)) return;
      const changed = Array.isArray(r.data) ? readItem(r.data[0]) : null;
      if (changed) this.set({ items: sortItems(this.state.items.map((i) => (i.id === changed.id ? changed : i))), editing: null });
      else {
        this.set({ editing: null });
        this.requestReload();
      }
    } catch (e) {
      if (!this.current(gen)) return;
      this.log("Kelmot: no se pudo editar:", e);
      const code = codeOf(e);
      if (code === "P0002") {
        this.set({ items: this.state.items.filter((i) => i.id !== item.id), editing: null });
        this.showNotice("Este item ya no existe: lo borraron en otro lugar.");
      } else if (code === "22023" && item.kind === "link") {
        this.showNotice("Esa dirección no es un enlace válido. Lo que escribiste sigue ahí.");
      } else {
        this.showNotice("No se pudo guardar. Lo que escribiste sigue ahí; volvé a intentarlo.");
      }
    } finally {
      if (this.current(gen)) this.set({ saving: false });
    }
  }

  // ---- delete ----

  mark(id: string | null): void {
    if (this.state.deleting) return;
    this.set({ marked: id });
  }

  async confirmDelete(): Promise<void> {
    const { marked, deleting } = this.state;
    if (!marked || deleting) return;
    const gen = this.generation;
    this.set({ deleting: true });
    try {
      const client = await this.deps.getClient();
      const r = await client.rpc("kelmot_borrar", { p_id: marked });
      if (r.error) throw inboxError(r.error, "kelmot_borrar");
      if (!this.current(gen)) return;
      this.set({
        items: this.state.items.filter((i) => i.id !== marked),
        editing: this.state.editing?.id === marked ? null : this.state.editing,
      });
    } catch (e) {
      if (!this.current(gen)) return;
      this.log("Kelmot: no se pudo borrar:", e);
      this.showNotice("No se pudo eliminar. Sigue en Mis notas. Volvé a intentarlo.");
      this.requestReload();
    } finally {
      if (this.current(gen)) this.set({ marked: null, deleting: false });
    }
  }

  // ---- search ----

  setSearch(search: string): void {
    this.set({ search });
  }
}
