// The database side of a request: one transaction in the role the request is entitled to, with
// the token's subject in a transaction-local setting that the row policies read. Values only ever
// travel as parameters; the role name comes from the fixed list below.
import pg from 'pg';
import type { Settings } from './ajustes.ts';

export type Rol = 'anon' | 'authenticated' | 'kelmot_auth' | 'kelmot_archivos';

const SET_ROLE: Record<Rol, string> = {
  anon: 'begin; set local role anon',
  authenticated: 'begin; set local role authenticated',
  kelmot_auth: 'begin; set local role kelmot_auth',
  kelmot_archivos: 'begin; set local role kelmot_archivos',
};

/** The caller of a request: anonymous, or the verified subject and claims of an access token. */
export interface Quien {
  rol: Rol;
  sub: string | null;
  claims: Record<string, unknown> | null;
  /** The institution the request says it acts for (the files' institution header), when it says one. */
  institucion?: string;
}

/** The request names an institution that is not the caller's. */
export class ErrorInstitucion extends Error {}

export const ANONIMO: Quien = { rol: 'anon', sub: null, claims: null };

// json and jsonb come back as their text: answers are sent as PostgreSQL wrote them.
export const RAW_JSON = {
  getTypeParser: (oid: number, format?: string) =>
    oid === 114 || oid === 3802 ? (v: string) => v : pg.types.getTypeParser(oid, format as 'text'),
};

export function crearPool(settings: Settings): pg.Pool {
  const pool = new pg.Pool({
    ...settings.database,
    max: 20,
    options: '-c TimeZone=UTC',
    // A request's statements go out together instead of one per round trip: the opening, the
    // role and the claims travel in the same write as the work behind them (see `abrir`).
    pipeline: true,
  });
  // A broken idle connection must not bring the service down.
  pool.on('error', () => {});
  return pool;
}

/**
 * Opens the transaction in the caller's role with its claims, without waiting for the answers:
 * whatever the caller sends next goes out behind them on the same connection. PostgreSQL runs
 * them in order, and if any of them fails the transaction is aborted, so every statement after it
 * fails too (25P02): nothing ever runs outside the role or without the claims. The returned
 * promise settles when the opening has been answered; it never rejects unobserved.
 */
function abrir(client: pg.PoolClient, quien: Quien): Promise<unknown> {
  const pasos: Promise<unknown>[] = [client.query(SET_ROLE[quien.rol])];
  if (quien.sub !== null) {
    pasos.push(
      client.query(
        "select set_config('request.jwt.claim.sub', $1, true), set_config('request.jwt.claims', $2, true)",
        [quien.sub, JSON.stringify(quien.claims ?? {})],
      ),
    );
  }
  const hecho = Promise.all(pasos);
  hecho.catch(() => {});
  return hecho;
}

/** Waits for the work after the opening, so that an opening failure is the error reported. */
async function tras<T>(apertura: Promise<unknown>, trabajo: Promise<T>): Promise<T> {
  trabajo.catch(() => {});
  await apertura;
  return trabajo;
}

async function cerrar(client: pg.PoolClient, fallo: boolean): Promise<void> {
  let roto = false;
  if (fallo) {
    try {
      await client.query('rollback');
    } catch {
      roto = true;
    }
  }
  client.release(roto);
}

export async function enTransaccion<T>(
  pool: pg.Pool,
  quien: Quien,
  trabajo: (client: pg.PoolClient) => Promise<T>,
): Promise<T> {
  const client = await pool.connect();
  let fallo = true;
  try {
    let apertura = abrir(client, quien);
    if (quien.institucion !== undefined) {
      // Checked before any work is sent: the work may write.
      const r = await tras(
        apertura,
        client.query<{ ok: boolean }>('select $1::uuid in (select kelmot.mis_instituciones()) as ok', [quien.institucion]),
      );
      if (!r.rows[0].ok) throw new ErrorInstitucion();
      apertura = Promise.resolve();
    }
    const value = await tras(apertura, trabajo(client));
    await client.query('commit');
    fallo = false;
    return value;
  } finally {
    await cerrar(client, fallo);
  }
}

/**
 * One statement in its own transaction, in a single round trip: the opening, the statement and
 * the commit are all written at once. `enviar` must send its one statement before it first
 * waits (every caller below does: its first line is the query). The answer is the statement's
 * result, and only once the commit has succeeded.
 */
export async function enUnaVuelta<T>(
  pool: pg.Pool,
  quien: Quien,
  enviar: (client: pg.PoolClient) => Promise<T>,
): Promise<T> {
  if (quien.institucion !== undefined) return enTransaccion(pool, quien, enviar);
  const client = await pool.connect();
  let fallo = true;
  try {
    const apertura = abrir(client, quien);
    const trabajo = enviar(client);
    const commit = client.query('commit');
    commit.catch(() => {});
    const value = await tras(apertura, trabajo);
    const fin = await commit;
    // A commit of an aborted transaction answers ROLLBACK instead of failing.
    if (fin.command !== 'COMMIT') throw new Error('La transacción no se confirmó.');
    fallo = false;
    return value;
  } finally {
    await cerrar(client, fallo);
  }
}

/** The first column of the first row as JSON text, and the second column (a count) when asked. */
export async function consultaJson(client: pg.PoolClient, text: string, values: unknown[]): Promise<string> {
  return (await consultaLista(client, text, values)).json;
}

export async function consultaLista(client: pg.PoolClient, text: string, values: unknown[]): Promise<{ json: string; n: number }> {
  const result = await client.query({ text, values, types: RAW_JSON, rowMode: 'array' });
  const [cell, n] = result.rows[0] ?? [];
  return { json: typeof cell === 'string' ? cell : JSON.stringify(cell ?? null), n: Number(n ?? 0) };
}
