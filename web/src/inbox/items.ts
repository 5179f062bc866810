// Inbox items as the procedures return them: reading, order, search and the texts a row shows.

export interface InboxItem {
  id: string;
  kind: "note" | "link";
  content: string | null;
  url: string | null;
  summary: string | null;
  tags: string[];
  is_task: boolean;
  is_event: boolean;
  is_important: boolean;
  event_date: string | null;
  created_at: string;
  duration_ms: number | null;
}

export interface InboxIdentity {
  userId: string;
  institutionId: string;
}

const str = (v: unknown): string | null => (typeof v === "string" ? v : null);

/** One row read leniently: a tags value that is not a list is an empty list. */
export function readItem(row: unknown): InboxItem | null {
  if (!row || typeof row !== "object") return null;
  const r = row as Record<string, unknown>;
  if (r.id == null) return null;
  return {
    id: String(r.id),
    kind: r.kind === "link" ? "link" : "note",
    content: str(r.content),
    url: str(r.url),
    summary: str(r.summary),
    tags: Array.isArray(r.tags) ? r.tags.filter((t): t is string => typeof t === "string") : [],
    is_task: r.is_task === true,
    is_event: r.is_event === true,
    is_important: r.is_important === true,
    event_date: str(r.event_date),
    created_at: str(r.created_at) ?? "",
    duration_ms: typeof r.duration_ms === "number" ? r.duration_ms : null,
  };
}

export function readItems(rows: unknown): InboxItem[] {
  if (!Array.isArray(rows)) return [];
  return rows.map(readItem).filter((i): i is InboxItem => i !== null);
}

const time = (s: string) => {
  const t = Date.parse(s);
  return Number.isNaN(t) ? 0 : t;
};

const before = (a: InboxItem, ta: number, b: InboxItem, tb: number) => tb - ta || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

/** Newest first; equal times by id in ascending string order. */
export function sortItems(items: InboxItem[]): InboxItem[] {
  // The list procedure answers in this order already: one pass confirms it without sorting.
  let sorted = true;
  for (let i = 1, prev = items.length ? time(items[0].created_at) : 0; i < items.length && sorted; i++) {
    const t = time(items[i].created_at);
    sorted = before(items[i - 1], prev, items[i], t) <= 0;
    prev = t;
  }
  if (sorted) return [...items];
  const keyed = items.map((item) => ({ item, t: time(item.created_at) }));
  keyed.sort((a, b) => before(a.item, a.t, b.item, b.t));
  return keyed.map((k) => k.item);
}

// Plain ASCII, where folding is only lower case: most texts, at a fraction of the cost.
const NOT_ASCII = /[^\p{ASCII}]/u;

export function fold(s: string): string {
  if (!NOT_ASCII.test(s)) return s.toLowerCase();
  return s.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
}

// The folded texts a search looks in, made once per item (items are never changed in place).
const searchable = new WeakMap<InboxItem, string[]>();
function foldedTexts(i: InboxItem): string[] {
  let texts = searchable.get(i);
  if (!texts) {
    texts = [i.content, i.url, i.summary, ...i.tags].filter((v): v is string => v != null).map(fold);
    searchable.set(i, texts);
  }
  return texts;
}

/**
 * Folds the items' texts ahead of the first search, a slice at a time while `more()` says there
 * is time left; answers whether every item is done.
 */
export function prepareSearch(items: readonly InboxItem[], more: () => boolean): boolean {
  for (const i of items) {
    if (searchable.has(i)) continue;
    if (!more()) return false;
    foldedTexts(i);
  }
  return true;
}

// The last search, so that typing one more letter looks only through what the last one found.
let last: { items: InboxItem[]; q: string; found: InboxItem[] } | null = null;

export function searchItems(items: InboxItem[], search: string): InboxItem[] {
  const q = fold(search.trim());
  if (!q) return items;
  // Every text holding the longer query holds the shorter one it extends.
  const from = last && last.items === items && q.startsWith(last.q) ? last.found : items;
  const found = from.filter((i) => foldedTexts(i).some((t) => t.includes(q)));
  last = { items, q, found };
  return found;
}

export const isWebAddress = (url: string | null): url is string => !!url && /^https?:\/\//i.test(url);

/** The first 60 characters followed by "…" when longer. */
export function shorten(s: string): string {
  const chars = Array.from(s);
  return chars.length > 60 ? chars.slice(0, 60).join("") + "…" : s;
}

// Made once: a formatter costs far more to make than to use (the first one also loads the
// locale's data), so `prepareFormats` makes them while the list is still on its way.
let dateFormat: Intl.DateTimeFormat | undefined;
let hourFormat: Intl.DateTimeFormat | undefined;

export function prepareFormats(): void {
  dateFormat ??= new Intl.DateTimeFormat("es-CR", { day: "2-digit", month: "short", year: "numeric" });
  hourFormat ??= new Intl.DateTimeFormat("es-CR", { hour: "2-digit", minute: "2-digit" });
}

/** "dd mmm yyyy · HH:MM" in es-CR; empty for a missing or unparsable value. */
export function formatTime(value: string | null | undefined): string {
  if (!value) return "";
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return "";
  prepareFormats();
  return `${dateFormat!.format(d)} · ${hourFormat!.format(d)}`;
}

/** m:ss of the whole seconds. */
export function formatDuration(ms: number): string {
  const s = Math.floor(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export const countText = (n: number) => (n === 1 ? "1 elemento" : `${n} elementos`);

/** Whether a realtime message names a change of an item (it is only a hint to read again). */
export function isChangeMessage(message: unknown): boolean {
  if (!message || typeof message !== "object") return false;
  const m = message as Record<string, unknown>;
  const p = "payload" in m ? m.payload : m;
  if (!p || typeof p !== "object") return false;
  const q = p as Record<string, unknown>;
  return (
    (q.kind === "note" || q.kind === "link") &&
    (q.action === "added" || q.action === "changed" || q.action === "deleted") &&
    typeof q.id === "string" &&
    q.id !== ""
  );
}
