// Applies the SQL files of platform/schema in name order, each once and in its own transaction.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type pg from 'pg';

export const SCHEMA_DIR = new URL('../../schema/', import.meta.url).pathname;

export async function migrate(client: pg.Client, dir = SCHEMA_DIR): Promise<string[]> {
  await client.query(
    `create table if not exists public.kelmot_migraciones (
       nombre text primary key,
       aplicada timestamptz not null default now())`,
  );
  const done = new Set(
    (await client.query<{ nombre: string }>('select nombre from public.kelmot_migraciones')).rows.map((r) => r.nombre),
  );
  const applied: string[] = [];
  for (const name of readdirSync(dir).filter((f) => f.endsWith('.sql')).sort()) {
    if (done.has(name)) continue;
    const sql = readFileSync(join(dir, name), 'utf8');
    await client.query('begin');
    try {
      await client.query(sql);
      await client.query('insert into public.kelmot_migraciones (nombre) values ($1)', [name]);
      await client.query('commit');
    } catch (e) {
      await client.query('rollback');
      throw new Error(`La migración ${name} falló: ${(e as Error).message}`);
    }
    applied.push(name);
  }
  return applied;
}
