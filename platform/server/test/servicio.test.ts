// The service's edges that tests of the editor lean on: cross-origin answers, the test instance's
// fault rules, request log and clock, and a channel whose token runs out.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { startPlatform, type Platform, type SeededUser } from '../../testing/instance.mjs';
import { entrar, llamador, PERFIL } from './ayuda.ts';

let p: Platform;
let llamar: ReturnType<typeof llamador>;
let ana: SeededUser;
let token: string;

beforeAll(async () => {
  p = await startPlatform({ accessTtlSeconds: 600 });
  llamar = llamador(p);
  ana = await p.admin.seedUser({ name: 'Ana' });
  token = (await entrar(p, ana.email, ana.password)).access_token;
});
afterAll(() => p?.stop());

it('answers a preflight from the app\'s page and exposes the headers its clients read', async () => {
  const res = await fetch(`${p.url}/rest/v1/qz_users`, {
    method: 'OPTIONS',
    headers: { origin: 'tarvo://localhost', 'access-control-request-method': 'GET', 'access-control-request-headers': 'apikey,authorization,x-client-info' },
  });
  expect(res.status).toBe(204);
  expect(res.headers.get('access-control-allow-headers')).toBe('apikey,authorization,x-client-info');
  const get = await fetch(`${p.url}${PERFIL}${ana.authId}`, { headers: { apikey: p.anonKey, authorization: `Bearer ${token}` } });
  expect(get.headers.get('access-control-allow-origin')).toBe('*');
  expect(get.headers.get('access-control-expose-headers')).toContain('Content-Range');
  expect(get.headers.get('content-range')).toBe('0-0/*');
});

it('asks that no answer be kept in a client\'s cache, errors and file downloads included', async () => {
  const auth = { apikey: p.anonKey, authorization: `Bearer ${token}` };
  const answers = [
    await fetch(`${p.url}${PERFIL}${ana.authId}`, { headers: auth }),
    await fetch(`${p.url}/rest/v1/no_such_table`, { headers: auth }),
    await fetch(`${p.url}/workspace/archivos/no-such-file`, { headers: auth }),
  ];
  expect(answers.map((r) => [r.status >= 400, r.headers.get('cache-control')])).toEqual([
    [false, 'no-store'],
    [true, 'no-store'],
    [true, 'no-store'],
  ]);
});

describe('test instance tools', () => {
  it('fails the n-th matching call for as many calls as asked, then answers again', async () => {
    await p.admin.addFault({ method: 'GET', path: '/rest/v1/qz_users', nth: 2, times: 2, status: 503 });
    const estados = [];
    for (let i = 0; i < 4; i++) estados.push((await llamar('GET', PERFIL + ana.authId, { token })).status);
    expect(estados).toEqual([200, 503, 503, 200]);
    await p.admin.clearFaults();
  });

  it('a dropped call reaches the client as a network failure', async () => {
    await p.admin.addFault({ path: '/rest/v1/rpc/kelmot_yo', action: 'drop' });
    await expect(llamar('POST', '/rest/v1/rpc/kelmot_yo', { token, body: {} })).rejects.toThrow();
    expect((await llamar('POST', '/rest/v1/rpc/kelmot_yo', { token, body: {} })).status).toBe(200);
  });

  /** A realtime connection, the messages it got so far, and Ana's own topic (not joined yet). */
  async function abrirCanalDeAna() {
    const ws = new WebSocket(`${p.url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${p.anonKey}&vsn=2.0.0`);
    const mensajes: any[] = [];
    ws.on('message', (d) => mensajes.push(JSON.parse(d.toString())));
    await new Promise((r) => ws.on('open', r));
    return { ws, mensajes, topic: `realtime:kelmot:usuario:${ana.userId}` };
  }

  it('a channel given a refreshed token keeps delivering after the first token ran out', async () => {
    const sesion = await entrar(p, ana.email, ana.password);
    const { ws, mensajes, topic } = await abrirCanalDeAna();
    ws.send(JSON.stringify(['1', '1', topic, 'phx_join', { config: { private: true }, access_token: sesion.access_token }]));
    await expect.poll(() => mensajes.length).toBe(1);
    try {
      await p.admin.setClockOffset(500_000);
      const nueva = await llamar('POST', '/auth/v1/token?grant_type=refresh_token', { body: { refresh_token: sesion.refresh_token } });
      ws.send(JSON.stringify(['1', '2', topic, 'access_token', { access_token: nueva.body.access_token }]));
      // The heartbeat's reply comes once the token before it was taken.
      ws.send(JSON.stringify([null, '3', 'phoenix', 'heartbeat', {}]));
      await expect.poll(() => mensajes.some((m) => m[1] === '3' && m[3] === 'phx_reply')).toBe(true);
      await p.admin.setClockOffset(700_000);
      await expect.poll(async () => (await p.admin.broadcast(ana.userId!, { kind: 'note', action: 'added', id: 'z' })).delivered).toBe(1);
    } finally {
      await p.admin.setClockOffset(0);
      ws.close();
    }
  });

  it('a token sent right after the join, before its reply, is taken for that channel', async () => {
    const sesion = await entrar(p, ana.email, ana.password);
    const { ws, mensajes, topic } = await abrirCanalDeAna();
    try {
      await p.admin.setClockOffset(500_000);
      const nueva = await llamar('POST', '/auth/v1/token?grant_type=refresh_token', { body: { refresh_token: sesion.refresh_token } });
      await p.admin.setClockOffset(0);
      ws.send(JSON.stringify(['1', '1', topic, 'phx_join', { config: { private: true }, access_token: sesion.access_token }]));
      ws.send(JSON.stringify(['1', '2', topic, 'access_token', { access_token: nueva.body.access_token }]));
      ws.send(JSON.stringify([null, '3', 'phoenix', 'heartbeat', {}]));
      await expect.poll(() => mensajes.some((m) => m[1] === '3' && m[3] === 'phx_reply')).toBe(true);
      await p.admin.setClockOffset(700_000);
      expect((await p.admin.broadcast(ana.userId!, { kind: 'note', action: 'added', id: 'y' })).delivered).toBe(1);
    } finally {
      await p.admin.setClockOffset(0);
      ws.close();
    }
  });

  it('a fault rule refuses the realtime connection, and the next one goes through', async () => {
    await p.admin.addFault({ path: '/realtime/v1/websocket', status: 503 });
    const abrir = () =>
      new Promise((resolve) => {
        const ws = new WebSocket(`${p.url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${p.anonKey}&vsn=2.0.0`);
        ws.on('unexpected-response', (_req, res) => resolve(res.statusCode));
        ws.on('open', () => {
          ws.close();
          resolve('open');
        });
      });
    expect(await abrir()).toBe(503);
    expect(await abrir()).toBe('open');
    await p.admin.clearFaults();
  });

  it('logs each call with its path, status and subject, never its token or password', async () => {
    await p.admin.clearRequests();
    await entrar(p, ana.email, ana.password);
    await llamar('GET', PERFIL + ana.authId, { token });
    await llamar('POST', '/rest/v1/rpc/kelmot_listar', { token, body: { p_institution_id: '00000000-0000-4000-8000-000000000000' } });
    const log = await p.admin.requests();
    expect(log.map((r) => [r.method, r.path, r.status, r.sub])).toEqual([
      ['POST', '/auth/v1/token', 200, null],
      ['GET', '/rest/v1/qz_users', 200, ana.authId],
      ['POST', '/rest/v1/rpc/kelmot_listar', 403, ana.authId],
    ]);
    expect(JSON.stringify(log)).not.toContain(token);
    expect(JSON.stringify(log)).not.toContain(ana.password);
  });

  it('a broadcast on demand reaches the joined channel', async () => {
    const { ws, mensajes, topic } = await abrirCanalDeAna();
    ws.send(JSON.stringify(['1', '1', topic, 'phx_join', { config: { private: true }, access_token: token }]));
    await expect.poll(() => mensajes.length).toBe(1);
    expect((await p.admin.broadcast(ana.userId!, { kind: 'link', action: 'changed', id: 'x' })).delivered).toBe(1);
    await expect.poll(() => mensajes.length).toBe(2);
    expect(mensajes[1]).toEqual([null, null, topic, 'broadcast', { type: 'broadcast', event: 'cambio', payload: { kind: 'link', action: 'changed', id: 'x' } }]);

    // Once the token has run out the channel says so and closes instead of delivering.
    await p.admin.setClockOffset(601_000);
    try {
      expect((await p.admin.broadcast(ana.userId!, { kind: 'note', action: 'added', id: 'y' })).delivered).toBe(0);
      await expect.poll(() => mensajes.length).toBe(4);
      expect(mensajes[2]).toMatchObject(['1', null, topic, 'system', { status: 'error' }]);
      expect(mensajes[3]).toMatchObject(['1', '1', topic, 'phx_close', {}]);
    } finally {
      await p.admin.setClockOffset(0);
      ws.close();
    }
  });
});
