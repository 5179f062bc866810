// The real pinned hosted-database client against the service: sign-in, refresh, the profile
// query, procedures, inserts, range paging, the private channel and sign-out.
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, expect, it } from 'vitest';
import WebSocket from 'ws';
import { startPlatform, type Platform, type SeededUser } from '../../testing/instance.mjs';

let p: Platform;
let ana: SeededUser;
let bea: SeededUser;

function cliente(): { db: SupabaseClient; storage: Map<string, string> } {
  const storage = new Map<string, string>();
  const db = createClient(p.url, p.anonKey, {
    auth: {
      storageKey: 'qz_auth_session',
      storage: {
        getItem: (k: string) => storage.get(k) ?? null,
        setItem: (k: string, v: string) => void storage.set(k, v),
        removeItem: (k: string) => void storage.delete(k),
      },
      persistSession: true,
      autoRefreshToken: false,
      detectSessionInUrl: false,
      lock: async (_name, _timeout, fn) => fn(),
    },
    // Node 20 has no WebSocket of its own; the page's webview has one.
    realtime: { transport: WebSocket as never },
  });
  return { db, storage };
}

function perfil(db: SupabaseClient, authId: string) {
  return db
    .from('qz_users')
    .select('id, institution_id, name, email, role, photo, qz_institutions!inner(name)')
    .eq('auth_id', authId)
    .order('created_at', { ascending: true })
    .limit(1)
    .retry(false);
}

beforeAll(async () => {
  p = await startPlatform();
  ana = await p.admin.seedUser({ name: 'Ana', institutionName: 'Colegio Sur' });
  bea = await p.admin.seedUser({ name: 'Bea' });
});
afterAll(() => p?.stop());

it('a wrong password gives the error text the editor maps', async () => {
  const { db } = cliente();
  const { data, error } = await db.auth.signInWithPassword({ email: ana.email, password: 'no' });
  expect(data.session).toBeNull();
  expect(error?.message).toBe('Invalid login credentials');
});

it('signs in, reads the profile, refreshes, and the current user follows', async () => {
  const { db, storage } = cliente();
  const { data, error } = await db.auth.signInWithPassword({ email: ana.email, password: ana.password });
  expect(error).toBeNull();
  expect(data.user?.id).toBe(ana.authId);
  expect(storage.has('qz_auth_session')).toBe(true);

  const r = await perfil(db, ana.authId);
  expect(r.error).toBeNull();
  expect(r.data).toEqual([
    { id: ana.userId, institution_id: ana.institutionId, name: 'Ana', email: ana.email, role: 'operational', photo: null, qz_institutions: { name: 'Colegio Sur' } },
  ]);

  const refreshed = await db.auth.refreshSession();
  expect(refreshed.error).toBeNull();
  expect(refreshed.data.session?.refresh_token).not.toBe(data.session?.refresh_token);
  expect((await perfil(db, ana.authId)).data).toHaveLength(1);
  const user = await db.auth.getUser();
  expect(user.data.user?.email).toBe(ana.email);
});

it('a user without an institution has no profile row through the inner join', async () => {
  const suelto = await p.admin.seedUser({ institution: null });
  const { db } = cliente();
  await db.auth.signInWithPassword({ email: suelto.email, password: suelto.password });
  const r = await perfil(db, suelto.authId);
  expect(r.error).toBeNull();
  expect(r.data).toEqual([]);
});

it('of two profile rows the earliest comes first', async () => {
  const dos = await p.admin.seedUser({ name: 'Segunda', createdAt: '2024-06-01T00:00:00Z' });
  const primera = await p.admin.addProfile({ authId: dos.authId, institutionId: dos.institutionId, name: 'Primera', createdAt: '2023-01-01T00:00:00Z' });
  const { db } = cliente();
  await db.auth.signInWithPassword({ email: dos.email, password: dos.password });
  const r = await perfil(db, dos.authId);
  expect(r.data).toMatchObject([{ id: primera.userId, name: 'Primera' }]);
});

it('procedures, inserts and range paging through the client', async () => {
  const { db } = cliente();
  await db.auth.signInWithPassword({ email: ana.email, password: ana.password });
  const yo = await db.rpc('kelmot_yo', {});
  expect(yo.data).toEqual([{ user_id: ana.userId, institution_id: ana.institutionId }]);
  const largo = await db.rpc('kelmot_agregar', { p_texto: 'x'.repeat(20_001), p_institution_id: ana.institutionId });
  expect(largo.error?.code).toBe('22001');
  const editar = await db.rpc('kelmot_editar', { p_id: '00000000-0000-4000-8000-000000000000', p_texto: 'x', p_url: null });
  expect(editar.error?.code).toBe('P0002');

  const pregunta = await db.from('notes_chat_messages').insert({ teacher_id: ana.userId, institution_id: ana.institutionId, role: 'user', content: '¿Qué tengo?' });
  expect(pregunta.error).toBeNull();
  const historia = await db
    .from('notes_chat_messages')
    .select('id, role, content, created_at')
    .eq('teacher_id', ana.userId)
    .eq('institution_id', ana.institutionId!)
    .order('created_at', { ascending: true });
  expect(historia.data).toMatchObject([{ role: 'user', content: '¿Qué tengo?' }]);

  const nota = await db
    .from('assistant_notes')
    .insert({ institution_id: ana.institutionId, teacher_id: ana.userId, title: 'T', note: 'n', content_json: { type: 'doc', content: [] }, editor_mode: 'richtext', plain_font: 'default', audio_url: null, duration_ms: 0, is_task: false, is_event: false, is_important: false, event_date: null, folder_id: null, sort_order: 0 })
    .select('id')
    .single();
  expect(nota.error).toBeNull();
  expect(typeof nota.data?.id).toBe('string');

  const otra = await db.from('assistant_notes').insert({ institution_id: bea.institutionId, teacher_id: bea.userId, title: 'T', note: 'n', content_json: {} }).select('id').single();
  expect(otra.error?.code).toBe('42501');

  const carpeta = (await p.admin.insertRows('qz_folders', [{ name: 'Tarvo-Kelmot', user_id: ana.userId, institution_id: ana.institutionId }]))[0];
  await p.admin.insertRows(
    'qz_files',
    Array.from({ length: 5 }, (_, i) => ({ name: `n${i}.md`, folder_id: carpeta.id, created_by: ana.userId, institution_id: ana.institutionId, sha256: String(i).repeat(64) })),
  );
  const ids: string[] = [];
  for (let from = 0; ; from += 2) {
    const page = await db
      .from('qz_files')
      .select('id,name,folder_id,updated_at,sha256')
      .eq('institution_id', ana.institutionId!)
      .eq('category', 'personal')
      .eq('created_by', ana.userId!)
      .order('id', { ascending: true })
      .range(from, from + 1)
      .setHeader('x-tarvo-institution-id', ana.institutionId!)
      .retry(false);
    expect(page.error).toBeNull();
    ids.push(...page.data!.map((r) => r.id));
    if (page.data!.length < 2) break;
  }
  expect(ids).toHaveLength(5);
  expect([...ids].sort()).toEqual(ids);
});

it('joins the private channel, hears "cambio" after every change, and is refused another\'s channel', async () => {
  const { db } = cliente();
  await db.auth.signInWithPassword({ email: ana.email, password: ana.password });
  const oidos: unknown[] = [];
  const estado = await new Promise<string>((resolve) => {
    db.channel(`kelmot:usuario:${ana.userId}`, { config: { private: true } })
      .on('broadcast', { event: 'cambio' }, (m) => oidos.push(m.payload))
      .subscribe((s) => {
        if (s !== 'CLOSED') resolve(s);
      });
  });
  expect(estado).toBe('SUBSCRIBED');

  const nuevo = await db.rpc('kelmot_agregar', { p_texto: 'desde el cliente', p_institution_id: ana.institutionId });
  const id = nuevo.data[0].id;
  // Another device of the same account edits and deletes it.
  const otro = await p.admin.signInElsewhere(ana.authId);
  const headers = { apikey: p.anonKey, authorization: `Bearer ${otro.access_token}`, 'content-type': 'application/json' };
  await fetch(`${p.url}/rest/v1/rpc/kelmot_editar`, { method: 'POST', headers, body: JSON.stringify({ p_id: id, p_texto: 'editado', p_url: null }) });
  await fetch(`${p.url}/rest/v1/rpc/kelmot_borrar`, { method: 'POST', headers, body: JSON.stringify({ p_id: id }) });
  await expect.poll(() => oidos.length, { timeout: 5000 }).toBe(3);
  expect(oidos).toEqual([
    { kind: 'note', action: 'added', id },
    { kind: 'note', action: 'changed', id },
    { kind: 'note', action: 'deleted', id },
  ]);

  const ajeno = await new Promise<{ s: string; e?: Error }>((resolve) => {
    db.channel(`kelmot:usuario:${bea.userId}`, { config: { private: true } }).subscribe((s, e) => {
      if (s !== 'CLOSED') resolve({ s, e });
    });
  });
  expect(ajeno.s).toBe('CHANNEL_ERROR');
  await db.removeAllChannels();
});

it('signs out: the stored sign-in goes and the old token is refused', async () => {
  const { db, storage } = cliente();
  const { data } = await db.auth.signInWithPassword({ email: ana.email, password: ana.password });
  const token = data.session!.access_token;
  const out = await db.auth.signOut({ scope: 'local' });
  expect(out.error).toBeNull();
  expect(storage.has('qz_auth_session')).toBe(false);
  const r = await fetch(`${p.url}/rest/v1/rpc/kelmot_yo`, {
    method: 'POST',
    headers: { apikey: p.anonKey, authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    body: '{}',
  });
  expect(r.status).toBe(401);
  expect((await db.auth.getSession()).data.session).toBeNull();
});
