// The realtime websocket (/realtime/v1/websocket), as the client's Phoenix channels speak it:
// heartbeats on the topic "phoenix", joins with the access token, and the private channel
// "kelmot:usuario:<profile id>", which only the owner of that profile may join. Every change of
// the inbox arrives from PostgreSQL (NOTIFY kelmot_cambio) and goes out as the broadcast "cambio".
import type { IncomingMessage } from 'node:http';
import type { Duplex } from 'node:stream';
import { timingSafeEqual } from 'node:crypto';
import pg from 'pg';
import { WebSocket, WebSocketServer } from 'ws';
import { enTransaccion } from './base.ts';
import type { Contexto } from './contexto.ts';
import { fichaValida } from './cuentas.ts';
import { ahora } from './fichas.ts';

const TOPICO = /^realtime:kelmot:usuario:([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})$/;
const SIN_LATIDO_MS = 60_000;
const MAX_MENSAJE = 64 * 1024;

type Mensaje = { join_ref: string | null; ref: string | null; topic: string; event: string; payload: unknown };

interface Suscripcion {
  joinRef: string | null;
  usuario: string;
  sub: string;
  sessionId: string;
  exp: number;
}

interface Conexion {
  ws: WebSocket;
  vsn2: boolean;
  canales: Map<string, Suscripcion>;
  visto: number;
  /** The connection's messages are handled one after another, in the order they came. */
  turno: Promise<void>;
}

export class TiempoReal {
  private wss = new WebSocketServer({ noServer: true, maxPayload: MAX_MENSAJE });
  private conexiones = new Set<Conexion>();
  private oyente: pg.Client | null = null;
  private cerrado = false;
  private vigia: NodeJS.Timeout;

  constructor(private ctx: Contexto) {
    this.vigia = setInterval(() => {
      const limite = Date.now() - SIN_LATIDO_MS;
      for (const c of this.conexiones) if (c.visto < limite) c.ws.terminate();
    }, 15_000);
    this.vigia.unref();
  }

  /** Listens for the database's change notices, reconnecting when the connection drops. */
  async escuchar(): Promise<void> {
    const client = new pg.Client(this.ctx.settings.database);
    client.on('notification', (n) => {
      try {
        const aviso = JSON.parse(n.payload ?? '') as { usuario: string; kind: string; action: string; id: string };
        this.difundir(aviso.usuario, { kind: aviso.kind, action: aviso.action, id: aviso.id });
      } catch {
        // A notice this service did not write: nothing to send.
      }
    });
    client.on('error', () => {
      if (this.oyente === client) this.oyente = null;
      client.end().catch(() => {});
      if (!this.cerrado) setTimeout(() => this.escuchar().catch(() => {}), 1000).unref();
    });
    await client.connect();
    await client.query('listen kelmot_cambio');
    this.oyente = client;
  }

  async dejarDeEscuchar(): Promise<void> {
    this.cerrado = true;
    const client = this.oyente;
    this.oyente = null;
    await client?.end().catch(() => {});
  }

  cerrar(): void {
    this.cerrado = true;
    clearInterval(this.vigia);
    for (const c of this.conexiones) c.ws.terminate();
  }

  upgrade(req: IncomingMessage, socket: Duplex, head: Buffer): void {
    const url = new URL(req.url ?? '/', 'http://localhost');
    const apikey = url.searchParams.get('apikey') ?? '';
    const expected = Buffer.from(this.ctx.settings.anonKey);
    const given = Buffer.from(apikey);
    if (url.pathname !== '/realtime/v1/websocket' || given.length !== expected.length || !timingSafeEqual(given, expected)) {
      socket.end('HTTP/1.1 401 Unauthorized\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    const vsn2 = (url.searchParams.get('vsn') ?? '1.0.0') === '2.0.0';
    this.wss.handleUpgrade(req, socket, head, (ws) => this.conectar(ws, vsn2));
  }

  private conectar(ws: WebSocket, vsn2: boolean): void {
    const c: Conexion = { ws, vsn2, canales: new Map(), visto: Date.now(), turno: Promise.resolve() };
    this.conexiones.add(c);
    ws.on('close', () => this.conexiones.delete(c));
    ws.on('error', () => ws.terminate());
    ws.on('message', (data, isBinary) => {
      c.visto = Date.now();
      // Broadcasts from clients come as binary frames; nobody may send on these channels.
      if (isBinary) return;
      let m: Mensaje;
      try {
        const raw = JSON.parse(data.toString()) as unknown;
        m = Array.isArray(raw)
          ? { join_ref: raw[0] ?? null, ref: raw[1] ?? null, topic: String(raw[2]), event: String(raw[3]), payload: raw[4] }
          : (raw as Mensaje);
      } catch {
        return;
      }
      // In order, as a socket's messages are: a token sent right after a join must find the channel
      // joined, and the reply to a later message says the earlier ones were handled.
      c.turno = c.turno.then(() => this.atender(c, m)).catch(() => ws.terminate());
    });
  }

  private enviar(c: Conexion, m: Mensaje): void {
    if (c.ws.readyState !== WebSocket.OPEN) return;
    c.ws.send(c.vsn2 ? JSON.stringify([m.join_ref, m.ref, m.topic, m.event, m.payload]) : JSON.stringify(m));
  }

  private responder(c: Conexion, m: Mensaje, status: 'ok' | 'error', response: unknown): void {
    this.enviar(c, { join_ref: m.join_ref, ref: m.ref, topic: m.topic, event: 'phx_reply', payload: { status, response } });
  }

  private cerrarCanal(c: Conexion, topic: string, message: string): void {
    const s = c.canales.get(topic);
    if (!s) return;
    c.canales.delete(topic);
    this.enviar(c, {
      join_ref: s.joinRef,
      ref: null,
      topic,
      event: 'system',
      payload: { status: 'error', extension: 'system', message, channel: topic.slice('realtime:'.length) },
    });
    this.enviar(c, { join_ref: s.joinRef, ref: s.joinRef, topic, event: 'phx_close', payload: {} });
  }

  private async atender(c: Conexion, m: Mensaje): Promise<void> {
    const payload = (m.payload && typeof m.payload === 'object' ? m.payload : {}) as Record<string, unknown>;
    if (m.topic === 'phoenix' && m.event === 'heartbeat') return this.responder(c, m, 'ok', {});
    if (m.event === 'phx_join') {
      const razon = await this.permitir(m.topic, payload);
      if (typeof razon === 'string') return this.responder(c, m, 'error', { reason: razon });
      c.canales.set(m.topic, { joinRef: m.join_ref, ...razon });
      return this.responder(c, m, 'ok', { postgres_changes: [] });
    }
    if (m.event === 'phx_leave') {
      const s = c.canales.get(m.topic);
      c.canales.delete(m.topic);
      this.responder(c, m, 'ok', {});
      if (s) this.enviar(c, { join_ref: s.joinRef, ref: s.joinRef, topic: m.topic, event: 'phx_close', payload: {} });
      return;
    }
    if (m.event === 'access_token') {
      const s = c.canales.get(m.topic);
      if (!s) return;
      const v = await fichaValida(this.ctx, typeof payload.access_token === 'string' ? payload.access_token : null);
      if (!v.ok || v.sub !== s.sub) return this.cerrarCanal(c, m.topic, 'Token has expired or is not valid for this channel');
      s.exp = v.exp;
      s.sessionId = v.sessionId;
      return;
    }
    if (m.ref !== null) this.responder(c, m, 'error', { reason: 'Solo se reciben avisos en este canal.' });
  }

  /** The subscription when this token may join this topic, else the reason it may not. */
  private async permitir(topic: string, payload: Record<string, unknown>): Promise<Omit<Suscripcion, 'joinRef'> | string> {
    const match = TOPICO.exec(topic);
    const config = (payload.config ?? {}) as Record<string, unknown>;
    if (!match || config.private !== true) return `Unauthorized: the channel ${topic} is not available`;
    const v = await fichaValida(this.ctx, typeof payload.access_token === 'string' ? payload.access_token : null);
    if (!v.ok) return v.expired ? 'Token has expired' : 'Unauthorized: invalid access token';
    const usuario = match[1];
    const propio = await enTransaccion(this.ctx.pool, { rol: 'authenticated', sub: v.sub, claims: v.claims }, async (client) => {
      const r = await client.query<{ ok: boolean }>(
        'select exists (select 1 from public.qz_users where id = $1 and auth_id = auth.uid()) as ok',
        [usuario],
      );
      return r.rows[0].ok;
    });
    if (!propio) return `Unauthorized: You do not have permissions to read from this Channel topic: ${topic}`;
    return { usuario, sub: v.sub, sessionId: v.sessionId, exp: v.exp };
  }

  /** Sends "cambio" to every live subscription of this profile; answers how many got it. */
  difundir(usuario: string, payload: unknown): number {
    const topic = `realtime:kelmot:usuario:${usuario}`;
    const now = ahora(this.ctx.emisor.reloj) / 1000;
    let delivered = 0;
    for (const c of this.conexiones) {
      const s = c.canales.get(topic);
      if (!s) continue;
      if (s.exp <= now || this.ctx.sesionesCerradas.has(s.sessionId)) {
        this.cerrarCanal(c, topic, 'Token has expired');
        continue;
      }
      this.enviar(c, {
        join_ref: null,
        ref: null,
        topic,
        event: 'broadcast',
        payload: { type: 'broadcast', event: 'cambio', payload },
      });
      delivered++;
    }
    return delivered;
  }
}
