// The sign-in endpoints under /auth/v1, as the hosted-database client speaks them: password
// sign-in, refresh, the current user and sign-out.
import type { IncomingMessage, ServerResponse } from 'node:http';
import type pg from 'pg';
import { enTransaccion, type Quien } from './base.ts';
import type { Contexto } from './contexto.ts';
import {
  ahora,
  claveCorrecta,
  firmarAcceso,
  hashFicha,
  nuevaFichaRefresco,
  verificarAcceso,
  type Verificada,
} from './fichas.ts';
import { bearer, enviar, enviarJson, ErrorHttp, leerJson } from './http.ts';
import { esperaEnPalabras } from './intentos.ts';

const COMO_AUTH: Quien = { rol: 'kelmot_auth', sub: null, claims: null };
const API_VERSION = { 'X-Supabase-Api-Version': '2024-01-01' };

function errorAuth(status: number, code: string, message: string): ErrorHttp {
  return new ErrorHttp(status, { code, message }, API_VERSION);
}

interface FilaUsuario {
  id: string;
  email: string;
  created_at: Date;
  updated_at: Date;
  last_sign_in_at: Date | null;
}

function usuarioJson(u: FilaUsuario): Record<string, unknown> {
  const created = u.created_at.toISOString();
  return {
    id: u.id,
    aud: 'authenticated',
    role: 'authenticated',
    email: u.email,
    email_confirmed_at: created,
    phone: '',
    confirmed_at: created,
    last_sign_in_at: u.last_sign_in_at?.toISOString() ?? null,
    app_metadata: { provider: 'email', providers: ['email'] },
    user_metadata: {},
    identities: [],
    created_at: created,
    updated_at: u.updated_at.toISOString(),
    is_anonymous: false,
  };
}

async function emitirSesion(
  ctx: Contexto,
  client: pg.PoolClient,
  user: FilaUsuario,
  sessionId: string,
): Promise<Record<string, unknown>> {
  const refresh = nuevaFichaRefresco();
  await client.query(
    'insert into auth.refresh_tokens (token_hash, session_id, user_id, created_at) values ($1, $2, $3, $4)',
    [refresh.hash, sessionId, user.id, new Date(ahora(ctx.emisor.reloj))],
  );
  const access = await firmarAcceso(ctx.emisor, { id: user.id, email: user.email }, sessionId);
  return {
    access_token: access.token,
    token_type: 'bearer',
    expires_in: ctx.emisor.ttlSeconds,
    expires_at: access.expiresAt,
    refresh_token: refresh.token,
    user: usuarioJson(user),
  };
}

/** Password sign-in; also used by the admin endpoints to open a session for "another device". */
export async function iniciarSesion(ctx: Contexto, email: string, password: string): Promise<Record<string, unknown>> {
  const correo = email.trim().toLowerCase();
  return enTransaccion(ctx.pool, COMO_AUTH, async (client) => {
    const found = await client.query<FilaUsuario & { password_hash: string }>(
      'select id, email, password_hash, created_at, updated_at, last_sign_in_at from auth.users where email = $1',
      [correo],
    );
    const row = found.rows[0] ?? null;
    if (!(await claveCorrecta(password, row?.password_hash ?? null)) || !row) {
      throw errorAuth(400, 'invalid_credentials', 'Invalid login credentials');
    }
    const now = new Date(ahora(ctx.emisor.reloj));
    const session = await client.query<{ id: string }>(
      'insert into auth.sessions (user_id, created_at) values ($1, $2) returning id',
      [row.id, now],
    );
    await client.query('update auth.users set last_sign_in_at = $2 where id = $1', [row.id, now]);
    return emitirSesion(ctx, client, { ...row, last_sign_in_at: now }, session.rows[0].id);
  });
}

async function refrescar(ctx: Contexto, token: string): Promise<Record<string, unknown>> {
  const answer = await enTransaccion(ctx.pool, COMO_AUTH, async (client): Promise<Record<string, unknown> | 'reusada'> => {
    const found = await client.query<{ session_id: string; used_at: Date | null; revoked: boolean } & FilaUsuario>(
      `select t.session_id, t.used_at, t.revoked, u.id, u.email, u.created_at, u.updated_at, u.last_sign_in_at
         from auth.refresh_tokens t
         join auth.sessions s on s.id = t.session_id
         join auth.users u on u.id = t.user_id
        where t.token_hash = $1 and s.ended_at is null
        for update of t`,
      [hashFicha(token)],
    );
    const row = found.rows[0];
    if (!row || row.revoked) {
      throw errorAuth(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
    }
    const now = ahora(ctx.emisor.reloj);
    if (row.used_at !== null) {
      // Two windows may refresh with the same token at once: a second exchange shortly after the
      // first is answered too. A later one means the token leaked, so the session ends.
      if (now - row.used_at.getTime() > ctx.settings.refreshReuseSeconds * 1000) {
        await cerrarSesiones(ctx, client, 'update auth.sessions set ended_at = $2 where id = $1 and ended_at is null returning id', [
          row.session_id,
          new Date(now),
        ]);
        // Answered after the commit, so that the session stays ended.
        return 'reusada';
      }
    } else {
      await client.query('update auth.refresh_tokens set used_at = $2 where token_hash = $1', [
        hashFicha(token),
        new Date(now),
      ]);
    }
    return emitirSesion(ctx, client, row, row.session_id);
  });
  if (answer === 'reusada') throw errorAuth(400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used');
  return answer;
}

async function cerrarSesiones(ctx: Contexto, client: pg.PoolClient, sql: string, values: unknown[]): Promise<void> {
  const ended = await client.query<{ id: string }>(sql, values);
  for (const { id } of ended.rows) ctx.sesionesCerradas.add(id);
  if (ended.rows.length > 0) {
    await client.query('update auth.refresh_tokens set revoked = true where session_id = any($1::uuid[])', [
      ended.rows.map((r) => r.id),
    ]);
  }
}

/** The verified access token of a request, refused when expired, forged or signed out. */
export async function fichaValida(ctx: Contexto, token: string | null): Promise<Verificada> {
  if (!token) return { ok: false, expired: false };
  const v = await verificarAcceso(ctx.emisor, token);
  if (v.ok && ctx.sesionesCerradas.has(v.sessionId)) return { ok: false, expired: false };
  return v;
}

/** The address a request comes from, as the connection says (forwarding headers can be written by anyone). */
function direccionDe(req: IncomingMessage): string {
  const a = req.socket.remoteAddress ?? '';
  return a.startsWith('::ffff:') ? a.slice(7) : a;
}

export async function rutaCuentas(ctx: Contexto, req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
  const path = url.pathname.slice('/auth/v1'.length);
  if (req.method === 'POST' && path === '/token') {
    const body = (await leerJson(req)) as Record<string, unknown> | null;
    const grant = url.searchParams.get('grant_type');
    if (grant === 'password') {
      const email = body?.email;
      const password = body?.password;
      if (typeof email !== 'string' || typeof password !== 'string' || email.trim() === '' || password === '') {
        throw errorAuth(400, 'validation_failed', 'missing email or phone');
      }
      const cuenta = email.trim().toLowerCase();
      const direccion = direccionDe(req);
      // Checked before the password is: a sign-in that must wait learns nothing about it.
      const espera = ctx.intentos.empezar(cuenta, direccion, ahora(ctx.emisor.reloj));
      if (espera > 0) {
        throw new ErrorHttp(
          429,
          { code: 'over_request_rate_limit', message: `Demasiados intentos de iniciar sesión. Volvé a intentarlo en ${esperaEnPalabras(espera)}.` },
          { ...API_VERSION, 'Retry-After': String(Math.ceil(espera / 1000)) },
        );
      }
      const sesion = await iniciarSesion(ctx, email, password);
      ctx.intentos.exito(cuenta, direccion);
      return enviarJson(res, 200, sesion, API_VERSION);
    }
    if (grant === 'refresh_token') {
      const token = body?.refresh_token;
      if (typeof token !== 'string' || token === '') {
        throw errorAuth(400, 'validation_failed', 'Refresh Token is required');
      }
      return enviarJson(res, 200, await refrescar(ctx, token), API_VERSION);
    }
    throw errorAuth(400, 'validation_failed', 'unsupported_grant_type');
  }
  if (req.method === 'GET' && path === '/user') {
    const v = await fichaValida(ctx, bearer(req));
    if (!v.ok) throw errorAuth(403, 'bad_jwt', v.expired ? 'invalid JWT: token is expired' : 'invalid JWT');
    const user = await enTransaccion(ctx.pool, COMO_AUTH, async (client) => {
      const r = await client.query<FilaUsuario>(
        `select u.id, u.email, u.created_at, u.updated_at, u.last_sign_in_at
           from auth.users u join auth.sessions s on s.user_id = u.id
          where u.id = $1 and s.id = $2 and s.ended_at is null`,
        [v.sub, v.sessionId],
      );
      return r.rows[0];
    });
    if (!user) throw errorAuth(403, 'session_not_found', 'Session from session_id claim in JWT does not exist');
    return enviarJson(res, 200, usuarioJson(user), API_VERSION);
  }
  if (req.method === 'POST' && path === '/logout') {
    const v = await fichaValida(ctx, bearer(req));
    if (!v.ok) throw errorAuth(401, 'bad_jwt', 'invalid JWT');
    const scope = url.searchParams.get('scope') ?? 'global';
    const now = new Date(ahora(ctx.emisor.reloj));
    await enTransaccion(ctx.pool, COMO_AUTH, async (client) => {
      if (scope === 'local') {
        await cerrarSesiones(ctx, client, 'update auth.sessions set ended_at = $2 where id = $1 and ended_at is null returning id', [v.sessionId, now]);
      } else if (scope === 'others') {
        await cerrarSesiones(
          ctx,
          client,
          'update auth.sessions set ended_at = $3 where user_id = $1 and id <> $2 and ended_at is null returning id',
          [v.sub, v.sessionId, now],
        );
      } else if (scope === 'global') {
        await cerrarSesiones(ctx, client, 'update auth.sessions set ended_at = $2 where user_id = $1 and ended_at is null returning id', [v.sub, now]);
      } else {
        throw errorAuth(400, 'validation_failed', 'invalid scope');
      }
    });
    return enviar(res, 204, null, API_VERSION);
  }
  throw errorAuth(404, 'not_found', 'Not found');
}

export async function sesionesCerradasRecientes(ctx: Contexto): Promise<void> {
  const rows = await enTransaccion(ctx.pool, COMO_AUTH, (client) =>
    client.query<{ id: string }>('select id from auth.sessions where ended_at is not null and ended_at > now() - make_interval(secs => $1)', [
      ctx.emisor.ttlSeconds + 3600,
    ]),
  );
  for (const { id } of rows.rows) ctx.sesionesCerradas.add(id);
}

/** A new session for an account without its password: only for the admin endpoints of tests. */
export async function iniciarSesionSinClave(ctx: Contexto, authId: string): Promise<Record<string, unknown>> {
  return enTransaccion(ctx.pool, COMO_AUTH, async (client) => {
    const found = await client.query<FilaUsuario>(
      'select id, email, created_at, updated_at, last_sign_in_at from auth.users where id = $1',
      [authId],
    );
    const row = found.rows[0];
    if (!row) throw errorAuth(404, 'user_not_found', 'User not found');
    const session = await client.query<{ id: string }>(
      'insert into auth.sessions (user_id, created_at) values ($1, $2) returning id',
      [row.id, new Date(ahora(ctx.emisor.reloj))],
    );
    return emitirSesion(ctx, client, row, session.rows[0].id);
  });
}
