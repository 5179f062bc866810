// The database itself keeps accounts apart: statements sent straight to PostgreSQL with the
// service's login, in the role and subject of a request, reach no one else's rows.
import pg from 'pg';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startPlatform, type Platform, type SeededUser } from '../../testing/instance.mjs';

let p: Platform;
let ana: SeededUser;
let bea: SeededUser;
let db: pg.Client;

beforeAll(async () => {
  p = await startPlatform();
  ana = await p.admin.seedUser({ name: 'Ana' });
  bea = await p.admin.seedUser({ name: 'Bea' });
  await p.admin.insertRows('kelmot_items', [{ user_id: ana.userId, institution_id: ana.institutionId, kind: 'note', content: 'de Ana' }]);
  await p.admin.insertRows('notes_chat_messages', [{ teacher_id: ana.userId, institution_id: ana.institutionId, role: 'user', content: 'de Ana' }]);
  const [carpeta] = await p.admin.insertRows('qz_folders', [{ name: 'raiz', user_id: ana.userId, institution_id: ana.institutionId }]);
  await p.admin.insertRows('qz_files', [{ name: 'a.md', folder_id: carpeta.id, created_by: ana.userId, institution_id: ana.institutionId, sha256: 'b'.repeat(64) }]);
  db = new pg.Client(p.database);
  await db.connect();
});
afterAll(async () => {
  await db?.end();
  await p?.stop();
});

/** Runs one statement as a request of this subject (or anonymous) would, then rolls back. */
async function como(sub: string | null, sql: string, values: unknown[] = []): Promise<{ rows: number; code?: string }> {
  await db.query(sub ? 'begin; set local role authenticated' : 'begin; set local role anon');
  try {
    if (sub) await db.query("select set_config('request.jwt.claim.sub', $1, true)", [sub]);
    const r = await db.query(sql, values);
    return { rows: r.rowCount ?? 0 };
  } catch (e) {
    return { rows: 0, code: (e as pg.DatabaseError).code };
  } finally {
    await db.query('rollback');
  }
}

it('the service\'s login alone reads nothing', async () => {
  const r = await db.query('select 1 from public.qz_users').catch((e: pg.DatabaseError) => e);
  expect((r as pg.DatabaseError).code).toBe('42501');
});

it.each([
  ['reads the inbox', 'select * from public.kelmot_items', { rows: 0 }],
  ['changes every inbox item', "update public.kelmot_items set content = 'x'", { rows: 0 }],
  ['deletes every inbox item', 'delete from public.kelmot_items', { rows: 0 }],
  ['reads the chat', 'select * from public.notes_chat_messages', { rows: 0 }],
  ['changes the chat', "update public.notes_chat_messages set content = 'x'", { code: '42501' }],
  ['deletes files', 'delete from public.qz_files', { rows: 0 }],
  ['renames folders', "update public.qz_folders set name = 'x'", { rows: 0 }],
  ['reads the accounts', 'select * from auth.users', { code: '42501' }],
  ['reads the refresh tokens', 'select * from auth.refresh_tokens', { code: '42501' }],
  ['becomes the superuser', 'set role postgres', { code: '42501' }],
])('Bea %s: nothing of Ana\'s', async (_name, sql, esperado) => {
  expect(await como(bea.authId, sql)).toMatchObject(esperado);
});

it.each([
  ['an inbox item', 'insert into public.kelmot_items (user_id, institution_id, kind, content) values ($1, $2, \'note\', \'x\')'],
  ['a chat row', 'insert into public.notes_chat_messages (teacher_id, institution_id, role, content) values ($1, $2, \'user\', \'x\')'],
  ['a board note', 'insert into public.assistant_notes (teacher_id, institution_id, title, note, content_json) values ($1, $2, \'t\', \'n\', \'{}\')'],
  ['a file row', 'insert into public.qz_files (created_by, institution_id, name, sha256) values ($1, $2, \'x.md\', repeat(\'c\', 64))'],
])('Bea cannot write %s in Ana\'s name', async (_name, sql) => {
  expect(await como(bea.authId, sql, [ana.userId, ana.institutionId])).toMatchObject({ code: '42501' });
});

it('without a subject the anonymous role reads no table', async () => {
  for (const t of ['qz_users', 'qz_institutions', 'kelmot_items', 'notes_chat_messages', 'qz_files']) {
    expect(await como(null, `select * from public.${t}`)).toMatchObject({ code: '42501' });
  }
});

it('Ana, for comparison, reaches her own rows', async () => {
  expect(await como(ana.authId, 'select * from public.kelmot_items')).toEqual({ rows: 1 });
  expect(await como(ana.authId, "update public.kelmot_items set content = 'y'")).toEqual({ rows: 1 });
  expect(await como(ana.authId, 'select * from public.qz_files')).toEqual({ rows: 1 });
});
