// Access tokens: HS256 JWTs signed with the instance's secret, bound to this service (issuer and
// audience) and expiring. Refresh tokens are random and stored only as their SHA-256.
import { createHash, randomBytes, randomUUID, scrypt, timingSafeEqual } from 'node:crypto';
import { errors as joseErrors, jwtVerify, SignJWT } from 'jose';

export interface Reloj {
  /** Milliseconds added to the real time (tests move the service's clock). */
  offsetMs: number;
}

export function ahora(reloj: Reloj): number {
  return Date.now() + reloj.offsetMs;
}

export interface Emisor {
  secret: Uint8Array;
  issuer: string;
  ttlSeconds: number;
  reloj: Reloj;
}

export interface UsuarioFicha {
  id: string;
  email: string;
}

export async function firmarAcceso(
  emisor: Emisor,
  user: UsuarioFicha,
  sessionId: string,
): Promise<{ token: string; expiresAt: number; issuedAt: number }> {
  const iat = Math.floor(ahora(emisor.reloj) / 1000);
  const exp = iat + emisor.ttlSeconds;
  const token = await new SignJWT({
    email: user.email,
    phone: '',
    app_metadata: { provider: 'email', providers: ['email'] },
    user_metadata: {},
    role: 'authenticated',
    aal: 'aal1',
    amr: [{ method: 'password', timestamp: iat }],
    session_id: sessionId,
    is_anonymous: false,
  })
    .setProtectedHeader({ alg: 'HS256', typ: 'JWT' })
    .setSubject(user.id)
    .setIssuer(emisor.issuer)
    .setAudience('authenticated')
    .setIssuedAt(iat)
    .setExpirationTime(exp)
    .setJti(randomUUID())
    .sign(emisor.secret);
  return { token, expiresAt: exp, issuedAt: iat };
}

export type Verificada =
  | { ok: true; sub: string; sessionId: string; exp: number; claims: Record<string, unknown> }
  | { ok: false; expired: boolean };

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

export async function verificarAcceso(emisor: Emisor, token: string): Promise<Verificada> {
  try {
    const { payload } = await jwtVerify(token, emisor.secret, {
      algorithms: ['HS256'],
      issuer: emisor.issuer,
      audience: 'authenticated',
      currentDate: new Date(ahora(emisor.reloj)),
      requiredClaims: ['exp', 'sub', 'session_id'],
    });
    const sub = payload.sub ?? '';
    const sessionId = typeof payload.session_id === 'string' ? payload.session_id : '';
    if (!UUID.test(sub) || !UUID.test(sessionId) || payload.role !== 'authenticated') {
      return { ok: false, expired: false };
    }
    return { ok: true, sub, sessionId, exp: payload.exp ?? 0, claims: payload as Record<string, unknown> };
  } catch (e) {
    return { ok: false, expired: e instanceof joseErrors.JWTExpired };
  }
}

export function nuevaFichaRefresco(): { token: string; hash: string } {
  const token = randomBytes(32).toString('base64url');
  return { token, hash: hashFicha(token) };
}

export function hashFicha(token: string): string {
  return createHash('sha256').update(token).digest('hex');
}

// Passwords: scrypt with a random salt, stored as scrypt$N$r$p$salt$hash.
const N = 16384;
const R = 8;
const P = 1;

function derivar(password: string, salt: Buffer, n: number, r: number, p: number): Promise<Buffer> {
  return new Promise((resolve, reject) =>
    scrypt(password.normalize('NFC'), salt, 32, { N: n, r, p, maxmem: 64 * 1024 * 1024 }, (err, key) =>
      err ? reject(err) : resolve(key),
    ),
  );
}

export async function hashClave(password: string): Promise<string> {
  const salt = randomBytes(16);
  const key = await derivar(password, salt, N, R, P);
  return `scrypt$${N}$${R}$${P}$${salt.toString('base64')}$${key.toString('base64')}`;
}

// Compared against when the e-mail is unknown, so both cases take the same time.
let hashDeRelleno: Promise<string> | null = null;

export async function claveCorrecta(password: string, stored: string | null): Promise<boolean> {
  if (stored === null) {
    hashDeRelleno ??= hashClave(randomBytes(12).toString('hex'));
    stored = await hashDeRelleno;
    await claveCorrecta(password, stored);
    return false;
  }
  const [kind, n, r, p, salt, hash] = stored.split('$');
  if (kind !== 'scrypt' || !salt || !hash) return false;
  const expected = Buffer.from(hash, 'base64');
  const key = await derivar(password, Buffer.from(salt, 'base64'), Number(n), Number(r), Number(p));
  return key.length === expected.length && timingSafeEqual(key, expected);
}
