// The database side of a request: one transaction in the role the request is entitled to, with
// the token's subject in a transaction-local setting that the row policies read. Values only ever
// travel as parameters; the role name comes from the fixed list below.
import pg from 'pg';
import type { Settings } from './ajustes.ts';

export type Rol = 'anon' | 'authenticated' | 'kelmot_auth';

const SET_ROLE: Record<Rol, string> = {
  anon: 'begin; set local role anon',
  authenticated: 'begin; set local role authenticated',
  kelmot_auth: 'begin; set local role kelmot_auth',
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
const RAW_JSON = {
  getTypeParser: (oid: number, format?: string) =>
    oid === 114 || oid === 3802 ? (v: string) => v : pg.types.getTypeParser(oid, format as 'text'),
};

export function crearPool(settings: Settings): pg.Pool {
  const pool = new pg.Pool({
    ...settings.database,
    max: 20,
    options: '-c TimeZone=UTC',
  });
  // A broken idle connection must not bring the service down.
  pool.on('error', () => {});
  return pool;
}

export async function enTransaccion<T>(
  pool: pg.Pool,
  quien: Quien,
  trabajo: (client: pg.PoolClient) => Promise<T>,
): Promise<T> {
  const client = await pool.connect();
  let roto = false;
  try {
    await client.query(SET_ROLE[quien.rol]);
    if (quien.sub !== null) {
      await client.query(
        "select set_config('request.jwt.claim.sub', $1, true), set_config('request.jwt.claims', $2, true)",
        [quien.sub, JSON.stringify(quien.claims ?? {})],
      );
    }
    if (quien.institucion !== undefined) {
      const r = await client.query<{ ok: boolean }>(
        'select $1::uuid in (select kelmot.mis_instituciones()) as ok',
        [quien.institucion],
      );
      if (!r.rows[0].ok) throw new ErrorInstitucion();
    }
    const value = await trabajo(client);
    await client.query('commit');
    return value;
  } catch (e) {
    try {
      await client.query('rollback');
    } catch {
      roto = true;
    }
    throw e;
  } finally {
    client.release(roto);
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
