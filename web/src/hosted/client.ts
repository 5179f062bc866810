// The part of the hosted-database client that the inbox, its chat and the board send use.
// The account module creates the one client of the page; these features only receive a
// getter for it, so tests hand in a client of their own.

export interface DbError {
  message?: string;
  code?: string;
}

export interface DbResult<T = unknown> {
  data: T | null;
  error: DbError | null;
}

/** A query builder: awaitable, and chainable as far as these features chain it. */
export interface DbQuery<T = unknown> extends PromiseLike<DbResult<T>> {
  select(columns?: string): DbQuery<T>;
  eq(column: string, value: unknown): DbQuery<T>;
  is(column: string, value: null): DbQuery<T>;
  order(column: string, opts?: { ascending?: boolean }): DbQuery<T>;
  single(): DbQuery<T>;
}

export interface DbChannel {
  on(type: "broadcast", filter: { event: string }, callback: (message: unknown) => void): DbChannel;
  subscribe(callback?: (status: string, err?: unknown) => void): DbChannel;
}

export interface DbClient {
  rpc(name: string, args: Record<string, unknown>): PromiseLike<DbResult>;
  from(table: string): {
    select(columns?: string): DbQuery;
    insert(row: Record<string, unknown>): DbQuery;
  };
  channel(name: string, opts?: { config?: { private?: boolean } }): DbChannel;
  removeChannel(channel: DbChannel): unknown;
  realtime: { setAuth(token?: string | null): unknown };
}

export type DbClientGetter = () => Promise<DbClient>;

/** The signed-in profile as these features read it. */
export interface SessionIds {
  teacherId: string;
  institutionId: string;
  accessToken?: string;
}
