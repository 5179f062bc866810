// A scripted hosted-database client for the inbox and chat tests: procedure answers by
// name, a channel whose status and broadcasts the test drives, recorded calls.
import type { DbChannel, DbClient, DbQuery, DbResult } from "../hosted/client";

export type RpcAnswer = DbResult | Promise<DbResult> | ((args: Record<string, unknown>) => DbResult | Promise<DbResult>);

export interface FakeChannel extends DbChannel {
  name: string;
  removed: boolean;
  status(s: string): void;
  send(message: unknown): void;
}

export function fakeDb() {
  const rpcCalls: { name: string; args: Record<string, unknown> }[] = [];
  const answers = new Map<string, RpcAnswer[]>();
  const channels: FakeChannel[] = [];
  const inserts: { table: string; row: Record<string, unknown> }[] = [];
  const selects: { table: string; filters: [string, unknown][] }[] = [];
  let tableAnswer: (table: string, op: "select" | "insert") => DbResult | Promise<DbResult> = () => ({ data: [], error: null });
  const setAuth: (string | null | undefined)[] = [];

  const query = (done: () => DbResult | Promise<DbResult>, filters: [string, unknown][] = []) => {
    const q = {
      select: () => q,
      eq: (c: string, v: unknown) => (filters.push([c, v]), q),
      is: (c: string, v: unknown) => (filters.push([c, v]), q),
      order: () => q,
      single: () => q,
      then: (ok: (v: DbResult) => unknown, bad: (e: unknown) => unknown) => Promise.resolve().then(done).then(ok, bad),
    };
    return q as unknown as DbQuery;
  };

  const client: DbClient = {
    rpc(name, args) {
      rpcCalls.push({ name, args });
      const list = answers.get(name) ?? [];
      const a = list.length > 1 ? list.shift()! : list[0];
      if (a === undefined) return Promise.resolve({ data: [], error: null });
      return Promise.resolve(typeof a === "function" ? a(args) : a);
    },
    from(table) {
      return {
        select: () => {
          const filters: [string, unknown][] = [];
          selects.push({ table, filters });
          return query(() => tableAnswer(table, "select"), filters);
        },
        insert: (row) => {
          inserts.push({ table, row });
          return query(() => tableAnswer(table, "insert"));
        },
      };
    },
    channel(name) {
      let onStatus: (s: string) => void = () => {};
      const handlers: ((m: unknown) => void)[] = [];
      const ch: FakeChannel = {
        name,
        removed: false,
        on(_t, _f, cb) {
          handlers.push(cb);
          return ch;
        },
        subscribe(cb) {
          onStatus = cb ?? (() => {});
          return ch;
        },
        status: (s) => onStatus(s),
        send: (m) => handlers.forEach((h) => h(m)),
      };
      channels.push(ch);
      return ch;
    },
    removeChannel(ch) {
      (ch as FakeChannel).removed = true;
    },
    realtime: { setAuth: (t) => void setAuth.push(t) },
  };

  return {
    client,
    get: () => Promise.resolve(client),
    rpcCalls,
    channels,
    inserts,
    selects,
    setAuth,
    /** Answers in turn; the last one stays. */
    answer(name: string, ...a: RpcAnswer[]) {
      answers.set(name, a);
    },
    onTable(f: typeof tableAnswer) {
      tableAnswer = f;
    },
    calls: (name: string) => rpcCalls.filter((c) => c.name === name),
  };
}
