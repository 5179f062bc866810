// "@" mentions of the people of the signed-in user's institution. The people come from the
// hosted database once per institution and stay for the life of the page; the database
// itself only returns rows of the caller's own institutions.
import type { CompletionContext, CompletionResult } from "@codemirror/autocomplete";

export interface Person {
  id: string;
  name: string;
  email: string;
  photo: string | null;
  avatarColor: string | null;
  role: string;
}

/** The institution's enabled people as the database returns them; throws when the call fails outright. */
export type PeopleQuery = (institutionId: string) => Promise<{ data: unknown[] | null; error: unknown }>;

export interface MentionSource {
  /** The institution id of the cached profile, or "" / null without one. */
  institutionId(): string | null;
  query: PeopleQuery;
}

const AT = /@[\p{L}\p{N}_]*$/u;
const MAX = 8;

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const strOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);

export function personFromRow(row: unknown): Person {
  const r = (row && typeof row === "object" ? row : {}) as Record<string, unknown>;
  return {
    id: str(r.id),
    name: str(r.name),
    email: str(r.email),
    photo: strOrNull(r.photo),
    avatarColor: strOrNull(r.avatar_color),
    role: typeof r.role === "string" && r.role !== "" ? r.role : "operational",
  };
}

/** The people cache: institution id → its people, filled on first use. */
export function peopleCache(query: PeopleQuery) {
  const cache = new Map<string, Person[]>();
  return async (institutionId: string): Promise<Person[]> => {
    const known = cache.get(institutionId);
    if (known) return known;
    const r = await query(institutionId);
    const people = r.error || !Array.isArray(r.data) ? [] : r.data.map(personFromRow);
    if (people.length > 0) cache.set(institutionId, people);
    return people;
  };
}

/** The first people whose name or e-mail holds the query, without regard to case. */
export function matchPeople(people: readonly Person[], query: string): Person[] {
  const q = query.toLowerCase();
  const out: Person[] = [];
  for (const p of people) {
    if (out.length === MAX) break;
    if (p.name.toLowerCase().includes(q) || p.email.toLowerCase().includes(q)) out.push(p);
  }
  return out;
}

/** `mentionCompletions`: the completion source for "@…" before the cursor. */
export function mentionCompletions(source: MentionSource) {
  const people = peopleCache(source.query);
  return async (context: CompletionContext): Promise<CompletionResult | null> => {
    const line = context.state.doc.lineAt(context.pos);
    const m = AT.exec(line.text.slice(0, context.pos - line.from));
    if (!m) return null;
    const institution = source.institutionId();
    if (!institution) return null;
    let list: Person[];
    try {
      list = await people(institution);
    } catch {
      return null;
    }
    const from = context.pos - m[0].length;
    const options = matchPeople(list, m[0].slice(1)).map((p) => ({
      label: "@" + p.name,
      detail: p.role,
      apply: "@" + p.name + " ",
    }));
    if (options.length === 0) return null;
    return { from, to: context.pos, options, filter: false };
  };
}
