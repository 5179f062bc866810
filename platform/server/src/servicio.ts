// The platform service: one HTTP server for sign-in (/auth/v1), tables and procedures
// (/rest/v1), the realtime websocket (/realtime/v1) and, on test instances, /admin/v1.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { timingSafeEqual } from 'node:crypto';
import type { AddressInfo } from 'node:net';
import pg from 'pg';
import { rutaAdmin, type Admin } from './admin.ts';
import { crearRutaArchivos, PREFIJO_ARCHIVOS } from './archivos.ts';
import { Contenidos } from './contenidos.ts';
import type { Settings } from './ajustes.ts';
import { ANONIMO, crearPool, type Quien } from './base.ts';
import type { Contexto } from './contexto.ts';
import { fichaValida, rutaCuentas, sesionesCerradasRecientes } from './cuentas.ts';
import { bearer, enviarJson, ErrorHttp, errorRest } from './http.ts';
import { Intentos } from './intentos.ts';
import { modosIniciales } from './modosArchivos.ts';
import { Pruebas, type ReglaFalla } from './pruebas.ts';
import { rutaRest } from './rest.ts';
import { TiempoReal } from './tiempo_real.ts';

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
  'Access-Control-Expose-Headers': 'Content-Range, Content-Length, ETag, X-Content-SHA256, X-Updated-At, X-Supabase-Api-Version',
  'Access-Control-Max-Age': '600',
};

export interface Servicio {
  url: string;
  close(): Promise<void>;
}

function mismoTexto(a: string, b: string): boolean {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

export async function iniciarServicio(settings: Settings, adminDatabase: pg.PoolConfig | null): Promise<Servicio> {
  const pool = crearPool(settings);
  const ctx: Contexto = {
    settings,
    pool,
    emisor: {
      secret: new TextEncoder().encode(settings.jwtSecret),
      issuer: `${settings.publicUrl}/auth/v1`,
      ttlSeconds: settings.accessTtl,
      reloj: { offsetMs: 0 },
    },
    sesionesCerradas: new Set(),
    intentos: new Intentos(),
  };
  await sesionesCerradasRecientes(ctx);
  const contenidos = new Contenidos(settings.carpetaArchivos, settings.adminKey === null, pool);
  await contenidos.barrer();
  const tiempoReal = new TiempoReal(ctx);
  await tiempoReal.escuchar();

  let admin: Admin | null = null;
  if (settings.adminKey && adminDatabase) {
    const adminPool = new pg.Pool({ ...adminDatabase, max: 4 });
    adminPool.on('error', () => {});
    admin = { pool: adminPool, pruebas: new Pruebas(), contenidos, difundir: (u, p) => tiempoReal.difundir(u, p) };
  }

  /** Every sign-in and table request carries the project's public client key. */
  function exigirLlave(req: IncomingMessage): void {
    const apikey = req.headers.apikey;
    if (typeof apikey !== 'string' || !mismoTexto(apikey, settings.anonKey)) {
      throw new ErrorHttp(401, { message: 'Invalid API key', hint: 'Revisá la llave pública del proyecto.' });
    }
  }

  const rutaArchivos = crearRutaArchivos(ctx, contenidos);
  const modosDeProduccion = modosIniciales();

  /** Who makes the request: anonymous with the public key, or the subject of a valid token. */
  async function quienEs(req: IncomingMessage, conLlave = true): Promise<Quien> {
    if (conLlave) exigirLlave(req);
    const token = bearer(req);
    if (token === null || mismoTexto(token, settings.anonKey)) return ANONIMO;
    const v = await fichaValida(ctx, token);
    if (!v.ok) {
      throw new ErrorHttp(401, {
        code: 'PGRST301',
        details: null,
        hint: null,
        message: v.expired ? 'JWT expired' : 'JWT could not be verified',
      });
    }
    const institucion = req.headers['x-tarvo-institution-id'];
    return {
      rol: 'authenticated',
      sub: v.sub,
      claims: v.claims,
      ...(typeof institucion === 'string' ? { institucion } : {}),
    };
  }

  /** Serves one request; `visto.sub` takes the caller's subject as soon as it is known, for the log. */
  async function atender(
    req: IncomingMessage,
    res: ServerResponse,
    url: URL,
    visto: { sub: string | null },
    regla: ReglaFalla | null,
  ): Promise<void> {
    const path = url.pathname;
    if (path === PREFIJO_ARCHIVOS || path.startsWith(PREFIJO_ARCHIVOS + '/')) {
      // The files service takes the access token and the institution header, no client key.
      const quien = await quienEs(req, false);
      visto.sub = quien.sub;
      return rutaArchivos(quien, req, res, url, { regla, modos: admin?.pruebas.modosArchivos ?? modosDeProduccion });
    }
    if (path.startsWith('/auth/v1/')) {
      exigirLlave(req);
      return rutaCuentas(ctx, req, res, url);
    }
    if (path.startsWith('/rest/v1/')) {
      const quien = await quienEs(req);
      visto.sub = quien.sub;
      return rutaRest(ctx, quien, req, res, url);
    }
    if (admin && path.startsWith('/admin/v1/')) {
      const key = req.headers['x-kelmot-admin'];
      if (typeof key !== 'string' || !mismoTexto(key, settings.adminKey ?? '')) {
        throw new ErrorHttp(403, { message: 'Falta la llave de administración.' });
      }
      return rutaAdmin(ctx, admin, req, res, url);
    }
    if (path === '/' || path === '/health') return enviarJson(res, 200, { ok: true });
    throw errorRest(404, 'PGRST125', `Invalid path specified in request URL: ${path}`);
  }

  const server: Server = createServer(async (req, res) => {
    const url = new URL(req.url ?? '/', 'http://localhost');
    for (const [k, v] of Object.entries(CORS)) res.setHeader(k, v);
    // Every answer is one account's data: nothing is to be kept in a client's HTTP cache on disk.
    res.setHeader('Cache-Control', 'no-store');
    if (req.method === 'OPTIONS') {
      const pedidos = req.headers['access-control-request-headers'];
      res.setHeader('Access-Control-Allow-Headers', typeof pedidos === 'string' ? pedidos : '*');
      res.writeHead(204);
      res.end();
      return;
    }
    const esAdmin = url.pathname.startsWith('/admin/');
    const visto = { sub: null as string | null };
    let cortada = false;
    try {
      const regla = admin && !esAdmin ? admin.pruebas.falla(req.method ?? 'GET', url.pathname) : null;
      if (regla?.action === 'drop') {
        cortada = true;
        req.socket.destroy();
        return;
      }
      if (regla?.action === 'delay') await new Promise((r) => setTimeout(r, regla.delayMs));
      if (regla?.action === 'status') {
        enviarJson(res, regla.status, regla.body);
      } else if (regla?.action === 'redirect') {
        const destino = (regla.body as { location?: unknown } | null)?.location;
        res.writeHead(302, { Location: typeof destino === 'string' ? destino : '/health' });
        res.end();
      } else {
        await atender(req, res, url, visto, regla);
      }
    } catch (e) {
      if (e instanceof ErrorHttp) {
        if (!res.headersSent) enviarJson(res, e.status, e.body, e.headers);
      } else {
        console.error('Falla interna:', (e as Error).message);
        if (!res.headersSent) enviarJson(res, 500, { code: 'XX000', details: null, hint: null, message: 'Falla interna del servicio' });
      }
    } finally {
      if (admin && !esAdmin) anotar(req, url, cortada ? 0 : res.statusCode, visto.sub);
    }
  });

  // Paths and queries only: tokens travel in headers and passwords in bodies, never here. (The
  // realtime address carries the public key, which is no secret.)
  function anotar(req: IncomingMessage, url: URL, status: number, sub: string | null): void {
    admin?.pruebas.anotar({ at: new Date().toISOString(), method: req.method ?? '', path: url.pathname, query: url.search, status, sub });
  }

  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url ?? '/', 'http://localhost');
    // Fault rules reach the realtime connection too, so tests can refuse or cut it.
    const regla = admin ? admin.pruebas.falla(req.method ?? 'GET', url.pathname) : null;
    if (admin) anotar(req, url, regla ? (regla.action === 'status' ? regla.status : 0) : 101, null);
    if (regla?.action === 'drop') return void socket.destroy();
    if (regla?.action === 'status') {
      return void socket.end(`HTTP/1.1 ${regla.status} Falla de prueba\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
    }
    const seguir = () => tiempoReal.upgrade(req, socket, head);
    if (regla?.action === 'delay') setTimeout(seguir, regla.delayMs);
    else seguir();
  });

  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(settings.port, settings.host, () => resolve());
  });
  const port = (server.address() as AddressInfo).port;
  const url = `http://${settings.host}:${port}`;
  // Tokens name the address clients use; a test instance only knows its port now.
  ctx.emisor.issuer = `${settings.publicUrl || url}/auth/v1`;
  return {
    url,
    async close() {
      tiempoReal.cerrar();
      server.closeAllConnections();
      await new Promise<void>((r) => server.close(() => r()));
      await tiempoReal.dejarDeEscuchar();
      await pool.end();
      await admin?.pool.end();
    },
  };
}
