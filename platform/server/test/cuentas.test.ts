// Sign-in, refresh, current user and sign-out over HTTP, and the refusal of bad tokens.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SignJWT } from 'jose';
import { startPlatform, type Platform, type SeededUser } from '../../testing/instance.mjs';
import { entrar, llamador, PERFIL } from './ayuda.ts';

let p: Platform;
let ana: SeededUser;
let llamar: ReturnType<typeof llamador>;

beforeAll(async () => {
  p = await startPlatform();
  llamar = llamador(p);
  ana = await p.admin.seedUser({ name: 'Ana', institutionName: 'Colegio Norte' });
});
afterAll(() => p?.stop());

describe('password sign-in', () => {
  it.each([
    ['wrong password', () => ({ email: ana.email, password: 'otra' })],
    ['unknown e-mail', () => ({ email: 'nadie@prueba.local', password: ana.password })],
    ['password with blanks around it', () => ({ email: ana.email, password: ` ${ana.password} ` })],
  ])('%s answers "Invalid login credentials"', async (_name, body) => {
    const r = await llamar('POST', '/auth/v1/token?grant_type=password', { body: body() });
    expect(r.status).toBe(400);
    expect(r.body).toEqual({ code: 'invalid_credentials', message: 'Invalid login credentials' });
  });

  it('answers a session whose token names the account, and the profile with its institution', async () => {
    const s = await entrar(p, ana.email.toUpperCase(), ana.password);
    expect(s.user.id).toBe(ana.authId);
    const claims = JSON.parse(Buffer.from(s.access_token.split('.')[1], 'base64url').toString());
    expect(claims.sub).toBe(ana.authId);
    expect(claims.exp - claims.iat).toBe(3600);
    const perfil = await llamar('GET', PERFIL + ana.authId, { token: s.access_token });
    expect(perfil.status).toBe(200);
    expect(perfil.body).toEqual([
      {
        id: ana.userId,
        institution_id: ana.institutionId,
        name: 'Ana',
        email: ana.email,
        role: 'operational',
        photo: null,
        qz_institutions: { name: 'Colegio Norte' },
      },
    ]);
  });

  it('refuses a request without the public client key', async () => {
    const r = await llamar('POST', '/auth/v1/token?grant_type=password', {
      apikey: 'sb_publishable_otra_llave_que_no_es_la_del_servicio',
      body: { email: ana.email, password: ana.password },
    });
    expect(r.status).toBe(401);
  });
});

describe('refresh and sign-out', () => {
  it('a refresh gives a new pair; the old refresh token is refused once the reuse window passed', async () => {
    const s = await entrar(p, ana.email, ana.password);
    const r1 = await llamar('POST', '/auth/v1/token?grant_type=refresh_token', { body: { refresh_token: s.refresh_token } });
    expect(r1.status).toBe(200);
    expect(r1.body.refresh_token).not.toBe(s.refresh_token);
    // Two windows refreshing at once both get an answer.
    const again = await llamar('POST', '/auth/v1/token?grant_type=refresh_token', { body: { refresh_token: s.refresh_token } });
    expect(again.status).toBe(200);
    await p.admin.setClockOffset(60_000);
    try {
      const late = await llamar('POST', '/auth/v1/token?grant_type=refresh_token', { body: { refresh_token: s.refresh_token } });
      expect(late.status).toBe(400);
      expect(late.body.code).toBe('refresh_token_already_used');
      // Reuse ends the whole session: the newer token is refused too.
      const newer = await llamar('POST', '/auth/v1/token?grant_type=refresh_token', { body: { refresh_token: r1.body.refresh_token } });
      expect(newer.status).toBe(400);
    } finally {
      await p.admin.setClockOffset(0);
    }
  });

  it('current user answers the account; after sign-out its tokens are refused everywhere', async () => {
    const s = await entrar(p, ana.email, ana.password);
    const user = await llamar('GET', '/auth/v1/user', { token: s.access_token });
    expect(user.status).toBe(200);
    expect(user.body).toMatchObject({ id: ana.authId, email: ana.email, aud: 'authenticated' });
    const out = await llamar('POST', '/auth/v1/logout?scope=local', { token: s.access_token });
    expect(out.status).toBe(204);
    expect((await llamar('GET', '/auth/v1/user', { token: s.access_token })).status).toBe(403);
    expect((await llamar('GET', PERFIL + ana.authId, { token: s.access_token })).status).toBe(401);
    const refresh = await llamar('POST', '/auth/v1/token?grant_type=refresh_token', { body: { refresh_token: s.refresh_token } });
    expect(refresh.status).toBe(400);
  });

  it('a local sign-out leaves the sessions of other devices alone', async () => {
    const aqui = await entrar(p, ana.email, ana.password);
    const otro = await p.admin.signInElsewhere(ana.authId);
    await llamar('POST', '/auth/v1/logout?scope=local', { token: aqui.access_token });
    expect((await llamar('GET', PERFIL + ana.authId, { token: otro.access_token })).status).toBe(200);
  });
});

describe('tokens that are refused', () => {
  async function forjada(claims: Record<string, unknown>, secret = 'un-secreto-que-no-es-el-del-servicio-000000'): Promise<string> {
    return new SignJWT(claims).setProtectedHeader({ alg: 'HS256' }).sign(new TextEncoder().encode(secret));
  }

  it.each([
    ['expired', async () => {
      const s = await entrar(p, ana.email, ana.password);
      await p.admin.setClockOffset(3601_000);
      return s.access_token;
    }],
    ['signed with another secret', async () => {
      const s = await entrar(p, ana.email, ana.password);
      const claims = JSON.parse(Buffer.from(s.access_token.split('.')[1], 'base64url').toString());
      return forjada(claims);
    }],
    ['with an edited subject', async () => {
      const otra = await p.admin.seedUser();
      const s = await entrar(p, ana.email, ana.password);
      const [h, , sig] = s.access_token.split('.');
      const claims = JSON.parse(Buffer.from(s.access_token.split('.')[1], 'base64url').toString());
      return `${h}.${Buffer.from(JSON.stringify({ ...claims, sub: otra.authId })).toString('base64url')}.${sig}`;
    }],
    ['with alg none', async () => {
      const s = await entrar(p, ana.email, ana.password);
      const claims = s.access_token.split('.')[1];
      return `${Buffer.from('{"alg":"none","typ":"JWT"}').toString('base64url')}.${claims}.`;
    }],
    ['not a token at all', async () => 'hola'],
  ])('%s: the REST call, the procedure and current user are refused', async (_name, hacer) => {
    try {
      const token = await hacer();
      const perfil = await llamar('GET', PERFIL + ana.authId, { token });
      expect(perfil.status).toBe(401);
      expect(perfil.body.code).toBe('PGRST301');
      expect(perfil.body.message).toMatch(/jwt/i);
      expect((await llamar('POST', '/rest/v1/rpc/kelmot_yo', { token, body: {} })).status).toBe(401);
      expect((await llamar('GET', '/auth/v1/user', { token })).status).toBe(403);
    } finally {
      await p.admin.setClockOffset(0);
    }
  });
});
