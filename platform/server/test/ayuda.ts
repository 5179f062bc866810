// Small helpers for the platform's tests: plain HTTP calls as the client makes them.
import type { Platform } from '../../testing/instance.mjs';

export interface Respuesta {
  status: number;
  body: any;
}

export function llamador(p: Platform) {
  return async function llamar(
    method: string,
    path: string,
    opts: { token?: string | null; body?: unknown; headers?: Record<string, string>; apikey?: string } = {},
  ): Promise<Respuesta> {
    const headers: Record<string, string> = { apikey: opts.apikey ?? p.anonKey, ...opts.headers };
    if (opts.token) headers.authorization = `Bearer ${opts.token}`;
    if (opts.body !== undefined) headers['content-type'] = 'application/json';
    const res = await fetch(`${p.url}${path}`, {
      method,
      headers,
      body: opts.body === undefined ? undefined : JSON.stringify(opts.body),
    });
    const text = await res.text();
    let body: any = text;
    try {
      body = text === '' ? null : JSON.parse(text);
    } catch {
      // not JSON: kept as text
    }
    return { status: res.status, body };
  };
}

export async function entrar(p: Platform, email: string, password: string): Promise<{ access_token: string; refresh_token: string; user: { id: string } }> {
  const r = await llamador(p)('POST', '/auth/v1/token?grant_type=password', { body: { email, password } });
  if (r.status !== 200) throw new Error(`sign-in ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

export const PERFIL =
  '/rest/v1/qz_users?select=id,institution_id,name,email,role,photo,qz_institutions!inner(name)&order=created_at.asc&limit=1&auth_id=eq.';
