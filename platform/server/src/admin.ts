// Admin endpoints of a test instance (/admin/v1, opened by the instance's admin key): seed
// institutions and people, open a session as another device, fault rules, the request log, the
// clock offset (token times and a file's update time) and a broadcast on demand. A service
// started without the test flag has none.
import type { IncomingMessage, ServerResponse } from 'node:http';
import type pg from 'pg';
import { iniciarSesionSinClave } from './cuentas.ts';
import type { Contenidos } from './contenidos.ts';
import type { Contexto } from './contexto.ts';
import { hashClave } from './fichas.ts';
import { enviar, enviarJson, ErrorHttp, leerJson } from './http.ts';
import type { Pruebas } from './pruebas.ts';
import { ident } from './tablas.ts';

const FILAS_SEMBRABLES = ['kelmot_items', 'notes_chat_messages', 'assistant_notes', 'qz_files', 'qz_folders'];

export interface Admin {
  pool: pg.Pool;
  pruebas: Pruebas;
  contenidos: Contenidos;
  difundir(usuario: string, payload: unknown): number;
}

function texto(v: unknown): string | null {
  return typeof v === 'string' ? v : null;
}

function mal(message: string): ErrorHttp {
  return new ErrorHttp(400, { message });
}

async function crearInstitucion(pool: pg.Pool, name: string): Promise<string> {
  const r = await pool.query<{ id: string }>('insert into public.qz_institutions (name) values ($1) returning id', [name]);
  return r.rows[0].id;
}

async function crearPerfil(pool: pg.Pool, authId: string | null, body: Record<string, unknown>, institutionId: string | null): Promise<string> {
  const r = await pool.query<{ id: string }>(
    `insert into public.qz_users (auth_id, institution_id, name, email, role, photo, avatar_color, enabled, created_at)
     values ($1, $2, $3, $4, coalesce($5, 'operational'), $6, $7, coalesce($8, true), coalesce($9::timestamptz, now()))
     returning id`,
    [
      authId,
      institutionId,
      texto(body.name),
      texto(body.profileEmail) ?? texto(body.email),
      texto(body.role),
      texto(body.photo),
      texto(body.avatarColor),
      typeof body.enabled === 'boolean' ? body.enabled : null,
      texto(body.createdAt),
    ],
  );
  return r.rows[0].id;
}

export async function rutaAdmin(ctx: Contexto, admin: Admin, req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
  const path = url.pathname.slice('/admin/v1'.length);
  const body = (req.method === 'POST' ? ((await leerJson(req)) ?? {}) : {}) as Record<string, unknown>;
  const route = `${req.method} ${path}`;
  switch (route) {
    case 'POST /institutions': {
      const name = texto(body.name);
      if (!name) throw mal('name');
      return enviarJson(res, 201, { id: await crearInstitucion(admin.pool, name), name });
    }
    case 'POST /users': {
      // {email, password, name?, role?, enabled?, photo?, avatarColor?, createdAt?,
      //  institutionId? | institutionName?, institution: null (a profile without one), profile: false (no profile row)}
      const email = texto(body.email)?.trim().toLowerCase();
      const password = texto(body.password);
      if (!email || !password) throw mal('email y password');
      const user = await admin.pool.query<{ id: string }>(
        'insert into auth.users (email, password_hash) values ($1, $2) returning id',
        [email, await hashClave(password)],
      );
      const authId = user.rows[0].id;
      let institutionId: string | null = null;
      let userId: string | null = null;
      if (body.profile !== false) {
        if (body.institution !== null) {
          institutionId = texto(body.institutionId) ?? (await crearInstitucion(admin.pool, texto(body.institutionName) ?? `Institución de ${email}`));
        }
        userId = await crearPerfil(admin.pool, authId, { ...body, email }, institutionId);
      }
      return enviarJson(res, 201, { authId, userId, institutionId, email });
    }
    case 'POST /profiles': {
      // Another qz_users row: {authId, institutionId (or null), name?, email?, createdAt?, enabled?}
      const authId = texto(body.authId);
      const userId = await crearPerfil(admin.pool, authId, body, texto(body.institutionId));
      return enviarJson(res, 201, { userId });
    }
    case 'POST /sessions': {
      // Another device of the same account signs in: {authId}
      const authId = texto(body.authId);
      if (!authId) throw mal('authId');
      return enviarJson(res, 200, await iniciarSesionSinClave(ctx, authId));
    }
    case 'POST /rows': {
      // Rows written as another device or the files service would: {table, rows: [{column: value}]}.
      const table = texto(body.table);
      const rows = body.rows;
      if (!table || !FILAS_SEMBRABLES.includes(table) || !Array.isArray(rows) || rows.length === 0) throw mal('table y rows');
      const cols = [...new Set(rows.flatMap((r) => Object.keys((r ?? {}) as object)))].map(ident).join(', ');
      const r = await admin.pool.query(
        `with ins as (insert into public.${ident(table)} (${cols}) select ${cols} ` +
          `from json_populate_recordset(null::public.${ident(table)}, $1::json) returning *) ` +
          `select coalesce(json_agg(ins), '[]'::json) as filas from ins`,
        [JSON.stringify(rows)],
      );
      return enviarJson(res, 201, r.rows[0].filas);
    }
    case 'GET /rows': {
      // The rows of one of the same tables as stored: ?table=
      const table = url.searchParams.get('table');
      if (!table || !FILAS_SEMBRABLES.includes(table)) throw mal('table');
      const r = await admin.pool.query(
        `select coalesce(json_agg(t), '[]'::json) as filas from public.${ident(table)} t`,
      );
      return enviarJson(res, 200, r.rows[0].filas);
    }
    case 'POST /faults':
      return enviarJson(res, 201, admin.pruebas.agregarRegla(body));
    case 'DELETE /faults':
      admin.pruebas.reglas = [];
      return enviar(res, 204, null);
    case 'GET /faults':
      return enviarJson(res, 200, admin.pruebas.reglas);
    case 'POST /files-mode': {
      // {folderDelete?: 'cascade' | 'refuse', wrapAnswers?: bool, weakEtag?: bool}
      const m = admin.pruebas.modosArchivos;
      if (body.folderDelete === 'cascade' || body.folderDelete === 'refuse') m.borrarCarpeta = body.folderDelete === 'cascade' ? 'cascada' : 'rechazar';
      if (typeof body.wrapAnswers === 'boolean') m.envolver = body.wrapAnswers;
      if (typeof body.weakEtag === 'boolean') m.etagDebil = body.weakEtag;
      return enviarJson(res, 200, m);
    }
    case 'GET /contents':
      // What the files service keeps on disk: {stored: [sha256…], incoming: n (uploads being received)}
      return enviarJson(res, 200, { stored: admin.contenidos.guardados(), incoming: admin.contenidos.entrantes() });
    case 'GET /requests':
      return enviarJson(res, 200, admin.pruebas.registro);
    case 'DELETE /requests':
      admin.pruebas.registro = [];
      return enviar(res, 204, null);
    case 'POST /clock': {
      const offsetMs = body.offsetMs;
      if (typeof offsetMs !== 'number' || !Number.isFinite(offsetMs)) throw mal('offsetMs');
      ctx.emisor.reloj.offsetMs = offsetMs;
      return enviarJson(res, 200, { offsetMs });
    }
    case 'POST /broadcast': {
      const usuario = texto(body.userId);
      if (!usuario) throw mal('userId');
      return enviarJson(res, 200, { delivered: admin.difundir(usuario, body.payload ?? {}) });
    }
    default:
      throw new ErrorHttp(404, { message: 'No existe esa ruta de administración.' });
  }
}
