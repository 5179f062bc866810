// Failed sign-ins slow the next ones down, per account and per address, with the sign-in wire
// protocol's 429; the wait is capped and passes, so no account is ever locked out for good.
import { createClient } from '@supabase/supabase-js';
import { afterAll, afterEach, beforeAll, expect, it } from 'vitest';
import WebSocket from 'ws';
import { startPlatform, type Platform, type SeededUser } from '../../testing/instance.mjs';
import { llamador, type Respuesta } from './ayuda.ts';

let p: Platform;
/** The service's clock, moved forward only, so each test starts where no failure is remembered. */
let reloj = 0;

beforeAll(async () => {
  p = await startPlatform();
});
afterAll(() => p?.stop());
afterEach(async () => {
  // Past the 15 minutes after which failures are forgotten.
  await adelantar(16 * 60_000);
});

async function adelantar(ms: number): Promise<void> {
  reloj += ms;
  await p.admin.setClockOffset(reloj);
}

const entrar = (email: string, password: string): Promise<Respuesta> =>
  llamador(p)('POST', '/auth/v1/token?grant_type=password', { body: { email, password } });

/** A sign-in with the headers of its answer. */
async function entrarConCabeceras(email: string, password: string): Promise<{ status: number; body: any; retryAfter: string | null }> {
  const r = await fetch(`${p.url}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: p.anonKey, 'content-type': 'application/json' },
    body: JSON.stringify({ email, password }),
  });
  return { status: r.status, body: await r.json(), retryAfter: r.headers.get('retry-after') };
}

it('slows an account down after five failures, says so in the protocol, and lets it in once the wait has passed', async () => {
  const ana: SeededUser = await p.admin.seedUser({ name: 'Ana' });
  for (let i = 0; i < 6; i++) expect((await entrar(ana.email, 'mala')).status).toBe(400);
  // Even the right password waits now, and is not checked.
  const lenta = await entrarConCabeceras(ana.email.toUpperCase(), ana.password);
  expect(lenta.status).toBe(429);
  expect(lenta.body.code).toBe('over_request_rate_limit');
  expect(lenta.body.message).toBe('Demasiados intentos de iniciar sesión. Volvé a intentarlo en 1 segundo.');
  expect(lenta.retryAfter).toBe('1');

  // The pinned client reads it as an API error of that status and code.
  const db = createClient(p.url, p.anonKey, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: WebSocket as never },
  });
  const { error } = await db.auth.signInWithPassword({ email: ana.email, password: ana.password });
  expect(error).toMatchObject({ status: 429, code: 'over_request_rate_limit' });

  await adelantar(1001);
  expect((await entrar(ana.email, ana.password)).status).toBe(200);
  // A sign-in that worked starts the account afresh.
  for (let i = 0; i < 5; i++) expect((await entrar(ana.email, 'mala')).status).toBe(400);
});

it('doubles the wait with each failure up to 15 minutes, and never locks the account for good', { timeout: 60_000 }, async () => {
  const bea = await p.admin.seedUser({ name: 'Bea' });
  const esperas: number[] = [];
  for (let intentos = 0; esperas.at(-1) !== 900; intentos++) {
    expect(intentos).toBeLessThan(40);
    const r = await entrarConCabeceras(bea.email, 'mala');
    if (r.status === 429) {
      const s = Number(r.retryAfter);
      esperas.push(s);
      await adelantar(s * 1000);
    } else expect(r.status).toBe(400);
  }
  expect(esperas).toEqual([1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 900]);
  await adelantar(900_000);
  expect((await entrar(bea.email, bea.password)).status).toBe(200);
});

it('slows an address down after twenty failures, whatever accounts they were for', { timeout: 60_000 }, async () => {
  const cami = await p.admin.seedUser({ name: 'Cami' });
  for (let i = 0; i < 21; i++) expect((await entrar(`nadie${i}@prueba.local`, 'mala')).status).toBe(400);
  const r = await entrarConCabeceras(cami.email, cami.password);
  expect(r.status).toBe(429);
  await adelantar(Number(r.retryAfter) * 1000);
  expect((await entrar(cami.email, cami.password)).status).toBe(200);
});

it('counts attempts sent all at once before any password is checked', async () => {
  const dani = await p.admin.seedUser({ name: 'Dani' });
  const answers = await Promise.all(Array.from({ length: 10 }, () => entrar(dani.email, 'mala')));
  expect(answers.map((a) => a.status).sort()).toEqual([400, 400, 400, 400, 400, 400, 429, 429, 429, 429]);
});

it('a right password from a busy address gives that attempt back to the address', async () => {
  const eli = await p.admin.seedUser({ name: 'Eli' });
  // Twenty right sign-ins and twenty failures of other accounts: the address is still free.
  for (let i = 0; i < 20; i++) expect((await entrar(eli.email, eli.password)).status).toBe(200);
  for (let i = 0; i < 20; i++) expect((await entrar(`otra${i}@prueba.local`, 'mala')).status).toBe(400);
  expect((await entrar(eli.email, eli.password)).status).toBe(200);
});
