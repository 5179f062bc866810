// One account cannot read, change or subscribe to another's rows or channel: every attempt below
// is refused by the database's row policies (or by the channel's check), whatever the request says.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { startPlatform, type Platform, type SeededUser } from '../../testing/instance.mjs';
import { entrar, llamador, type Respuesta } from './ayuda.ts';

let p: Platform;
let llamar: ReturnType<typeof llamador>;
let ana: SeededUser;
let carla: SeededUser; // Ana's colleague in the same institution
let bea: SeededUser; // another institution
const tokens: Record<string, string> = {};
let itemDeAna: string;
let archivoDeAna: string;

beforeAll(async () => {
  p = await startPlatform();
  llamar = llamador(p);
  ana = await p.admin.seedUser({ name: 'Ana' });
  carla = await p.admin.seedUser({ name: 'Carla', institutionId: ana.institutionId! });
  bea = await p.admin.seedUser({ name: 'Bea' });
  for (const [k, u] of Object.entries({ ana, carla, bea })) tokens[k] = (await entrar(p, u.email, u.password)).access_token;
  const [item] = await p.admin.insertRows('kelmot_items', [{ user_id: ana.userId, institution_id: ana.institutionId, kind: 'note', content: 'secreto' }]);
  itemDeAna = item.id;
  await p.admin.insertRows('notes_chat_messages', [{ teacher_id: ana.userId, institution_id: ana.institutionId, role: 'user', content: 'pregunta de Ana' }]);
  await p.admin.insertRows('assistant_notes', [
    { teacher_id: ana.userId, institution_id: ana.institutionId, title: 'Nota', note: 'texto', content_json: { type: 'doc' } },
  ]);
  const [carpeta] = await p.admin.insertRows('qz_folders', [{ name: 'Tarvo-Kelmot', user_id: ana.userId, institution_id: ana.institutionId }]);
  const [archivo] = await p.admin.insertRows('qz_files', [
    { name: 'a.md', folder_id: carpeta.id, created_by: ana.userId, institution_id: ana.institutionId, sha256: 'a'.repeat(64) },
  ]);
  archivoDeAna = archivo.id;
});
afterAll(() => p?.stop());

const vacia = (r: Respuesta) => r.status === 200 && Array.isArray(r.body) && r.body.length === 0;
const refusada = (r: Respuesta) => r.status >= 400;

describe('what the owner sees, for comparison', () => {
  it.each([
    [`/rest/v1/notes_chat_messages?select=id,role,content,created_at&teacher_id=eq.`, 1],
    [`/rest/v1/assistant_notes?select=id,title&teacher_id=eq.`, 1],
    [`/rest/v1/qz_folders?select=id,name,parent_id&user_id=eq.`, 1],
    [`/rest/v1/qz_files?select=id,name,folder_id,updated_at,sha256&created_by=eq.`, 1],
  ])('%s', async (path, n) => {
    const r = await llamar('GET', path + ana.userId, { token: tokens.ana });
    expect(r.status).toBe(200);
    expect(r.body).toHaveLength(n);
  });
});

describe('attempts on Ana\'s data', () => {
  const intentos: [string, 'carla' | 'bea', () => Promise<Respuesta>, (r: Respuesta) => boolean][] = [
    ['reads her chat', 'carla', () => llamar('GET', `/rest/v1/notes_chat_messages?select=id,content&teacher_id=eq.${ana.userId}`, { token: tokens.carla }), vacia],
    ['reads every chat row', 'bea', () => llamar('GET', '/rest/v1/notes_chat_messages?select=id,content', { token: tokens.bea }), vacia],
    ['reads her board notes', 'carla', () => llamar('GET', `/rest/v1/assistant_notes?select=id&teacher_id=eq.${ana.userId}`, { token: tokens.carla }), vacia],
    ['reads her folders', 'carla', () => llamar('GET', `/rest/v1/qz_folders?select=id&user_id=eq.${ana.userId}`, { token: tokens.carla }), vacia],
    ['reads her file by id', 'bea', () => llamar('GET', `/rest/v1/qz_files?select=id&id=eq.${archivoDeAna}`, { token: tokens.bea }), vacia],
    ['reads her profile', 'bea', () => llamar('GET', `/rest/v1/qz_users?select=id,email&auth_id=eq.${ana.authId}`, { token: tokens.bea }), vacia],
    ['lists her institution\'s people', 'bea', () => llamar('GET', `/rest/v1/qz_users?select=id&enabled=eq.true&institution_id=eq.${ana.institutionId}`, { token: tokens.bea }), vacia],
    ['reads her institution', 'bea', () => llamar('GET', `/rest/v1/qz_institutions?select=name&id=eq.${ana.institutionId}`, { token: tokens.bea }), vacia],
    ['writes a chat row in her name', 'carla', () => llamar('POST', '/rest/v1/notes_chat_messages', { token: tokens.carla, body: { teacher_id: ana.userId, institution_id: ana.institutionId, role: 'user', content: 'x' } }), refusada],
    ['writes a chat row of her own in Ana\'s institution', 'bea', () => llamar('POST', '/rest/v1/notes_chat_messages', { token: tokens.bea, body: { teacher_id: bea.userId, institution_id: ana.institutionId, role: 'user', content: 'x' } }), refusada],
    ['sends a board note in her name', 'bea', () => llamar('POST', '/rest/v1/assistant_notes', { token: tokens.bea, body: { teacher_id: ana.userId, institution_id: ana.institutionId, title: 't', note: 'n', content_json: {} } }), refusada],
    ['lists her inbox through her institution', 'bea', () => llamar('POST', '/rest/v1/rpc/kelmot_listar', { token: tokens.bea, body: { p_institution_id: ana.institutionId } }), refusada],
    ['adds to her institution\'s inbox', 'bea', () => llamar('POST', '/rest/v1/rpc/kelmot_agregar', { token: tokens.bea, body: { p_texto: 'x', p_institution_id: ana.institutionId } }), refusada],
    ['edits her item', 'carla', () => llamar('POST', '/rest/v1/rpc/kelmot_editar', { token: tokens.carla, body: { p_id: itemDeAna, p_texto: 'cambiado', p_url: null } }), (r) => r.status === 400 && r.body.code === 'P0002'],
    ['deletes her item', 'carla', () => llamar('POST', '/rest/v1/rpc/kelmot_borrar', { token: tokens.carla, body: { p_id: itemDeAna } }), (r) => r.body === false],
    ['changes a table with PATCH', 'carla', () => llamar('PATCH', `/rest/v1/notes_chat_messages?teacher_id=eq.${ana.userId}`, { token: tokens.carla, body: { content: 'x' } }), refusada],
    ['deletes rows with DELETE', 'bea', () => llamar('DELETE', `/rest/v1/qz_files?id=eq.${archivoDeAna}`, { token: tokens.bea }), refusada],
    ['reads her own files naming Ana\'s institution', 'bea', () => llamar('GET', `/rest/v1/qz_files?select=id&created_by=eq.${bea.userId}`, { token: tokens.bea, headers: { 'x-tarvo-institution-id': ana.institutionId! } }), (r) => r.status === 403 && r.body.code === '42501'],
    ['reads a table outside the list', 'bea', () => llamar('GET', '/rest/v1/kelmot_migraciones?select=nombre', { token: tokens.bea }), refusada],
    ['reads the accounts table', 'bea', () => llamar('GET', '/rest/v1/users?select=password_hash', { token: tokens.bea }), refusada],
    ['names a column outside the list', 'bea', () => llamar('GET', '/rest/v1/qz_users?select=id,auth_id;drop table qz_users', { token: tokens.bea }), refusada],
  ];

  it.each(intentos)('%s (%s) is refused', async (_name, _who, intento, ok) => {
    const r = await intento();
    expect(ok(r), JSON.stringify(r)).toBe(true);
  });

  it('after every attempt Ana\'s rows are as they were', async () => {
    const items = await llamar('POST', '/rest/v1/rpc/kelmot_listar', { token: tokens.ana, body: { p_institution_id: null } });
    expect(items.body).toMatchObject([{ id: itemDeAna, content: 'secreto' }]);
    const chat = await llamar('GET', `/rest/v1/notes_chat_messages?select=content&teacher_id=eq.${ana.userId}`, { token: tokens.ana });
    expect(chat.body).toEqual([{ content: 'pregunta de Ana' }]);
  });

  it('a colleague sees Ana among the institution\'s people, without reaching her rows', async () => {
    const r = await llamar('GET', `/rest/v1/qz_users?select=id,name,email,photo,avatar_color,role&enabled=eq.true&institution_id=eq.${ana.institutionId}`, { token: tokens.carla });
    expect(r.body.map((u: any) => u.name).sort()).toEqual(['Ana', 'Carla']);
  });
});

describe('many requests at once on shared connections', () => {
  // The service sends a request's opening, role, claims and work together on a pooled
  // connection; requests of three accounts interleaved with refused ones must still each see
  // exactly their own rows, and a refused request must leave nothing behind for the next one.
  it('each account lists only its own items, while refused calls run between them', async () => {
    await p.admin.insertRows('kelmot_items', [
      { user_id: carla.userId, institution_id: carla.institutionId, kind: 'note', content: 'de Carla' },
      { user_id: bea.userId, institution_id: bea.institutionId, kind: 'note', content: 'de Bea' },
    ]);
    const propio: Record<string, string> = { ana: 'secreto', carla: 'de Carla', bea: 'de Bea' };
    const quienes = Array.from({ length: 90 }, (_, i) => (['ana', 'carla', 'bea', 'anon', 'ajena'] as const)[i % 5]);
    const respuestas = await Promise.all(
      quienes.map((q) => {
        if (q === 'anon') return llamar('POST', '/rest/v1/rpc/kelmot_listar', { body: { p_institution_id: null } });
        if (q === 'ajena') return llamar('POST', '/rest/v1/rpc/kelmot_listar', { token: tokens.bea, body: { p_institution_id: ana.institutionId } });
        return llamar('POST', '/rest/v1/rpc/kelmot_listar', { token: tokens[q], body: { p_institution_id: null } });
      }),
    );
    respuestas.forEach((r, i) => {
      const q = quienes[i];
      if (q === 'anon' || q === 'ajena') {
        expect(r.status, `${q}: ${JSON.stringify(r.body)}`).toBe(q === 'anon' ? 401 : 403);
        expect(r.body.code).toBe('42501');
      } else {
        expect(r.status).toBe(200);
        expect(r.body.map((x: any) => x.content)).toEqual([propio[q]]);
      }
    });
  });
});

describe('the private channel', () => {
  function unirse(topic: string, token: string | null, privado = true): Promise<{ status: string; response: any }> {
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(`${p.url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${p.anonKey}&vsn=2.0.0`);
      ws.on('error', reject);
      ws.on('open', () =>
        ws.send(JSON.stringify(['1', '1', `realtime:${topic}`, 'phx_join', { config: { private: privado }, ...(token ? { access_token: token } : {}) }])),
      );
      ws.on('message', (data) => {
        const [, ref, , event, payload] = JSON.parse(data.toString());
        if (event === 'phx_reply' && ref === '1') {
          ws.close();
          resolve(payload);
        }
      });
    });
  }

  it.each([
    ['Carla joins Ana\'s channel', () => unirse(`kelmot:usuario:${ana.userId}`, tokens.carla)],
    ['Bea joins Ana\'s channel', () => unirse(`kelmot:usuario:${ana.userId}`, tokens.bea)],
    ['Ana\'s channel joined without a token', () => unirse(`kelmot:usuario:${ana.userId}`, null)],
    ['Ana\'s channel joined as a public channel', () => unirse(`kelmot:usuario:${ana.userId}`, tokens.ana, false)],
    ['Ana\'s channel with a forged token', () => unirse(`kelmot:usuario:${ana.userId}`, tokens.ana.slice(0, -2) + 'xx')],
    ['another topic', () => unirse('kelmot:todos', tokens.ana)],
  ])('%s is refused', async (_name, intento) => {
    const r = await intento();
    expect(r.status).toBe('error');
    expect(String(r.response.reason)).toMatch(/unauthorized|token/i);
  });

  it('Ana joins her own channel', async () => {
    expect((await unirse(`kelmot:usuario:${ana.userId}`, tokens.ana)).status).toBe('ok');
  });

  it('answers heartbeats', async () => {
    const ws = new WebSocket(`${p.url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${p.anonKey}&vsn=2.0.0`);
    await new Promise((r) => ws.on('open', r));
    ws.send(JSON.stringify([null, '7', 'phoenix', 'heartbeat', {}]));
    const reply = await new Promise((r) => ws.on('message', (d) => r(JSON.parse(d.toString()))));
    ws.close();
    expect(reply).toEqual([null, '7', 'phoenix', 'phx_reply', { status: 'ok', response: {} }]);
  });

  it('a connection without the public key is refused', async () => {
    const ws = new WebSocket(`${p.url.replace('http', 'ws')}/realtime/v1/websocket?apikey=otra&vsn=2.0.0`);
    const code = await new Promise((resolve) => ws.on('unexpected-response', (_req, res) => resolve(res.statusCode)).on('error', () => resolve('error')));
    expect(code).toBe(401);
  });
});
