// Table reads, inserts and procedure calls under /rest/v1, in the query language of the
// hosted-database client: column lists with many-to-one embeds (`rel!inner(cols)`), filters
// (`col=eq.value`), `order`, `limit`, `offset`, single-object answers and PostgREST-style errors.
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { DatabaseError } from 'pg';
import pg from 'pg';
import { consultaJson, consultaLista, enUnaVuelta, ErrorInstitucion, RAW_JSON, type Quien } from './base.ts';
import type { Contexto } from './contexto.ts';
import { enviar, ErrorHttp, errorRest, leerJson } from './http.ts';
import { ident, procedimiento, tabla, type Tabla } from './tablas.ts';

const OBJETO = 'application/vnd.pgrst.object+json';
const PARAMS_RESERVADOS = new Set(['select', 'order', 'limit', 'offset', 'columns', 'on_conflict']);

interface Seleccion {
  columnas: string[];
  embebidas: { nombre: string; inner: boolean; columnas: string[] }[];
}

/** Splits at commas that are not inside parentheses or double quotes. */
function partir(texto: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let quoted = false;
  let current = '';
  for (const c of texto) {
    if (c === '"') quoted = !quoted;
    if (!quoted && c === '(') depth++;
    if (!quoted && c === ')') depth--;
    if (!quoted && depth === 0 && c === ',') {
      out.push(current);
      current = '';
    } else {
      current += c;
    }
  }
  out.push(current);
  return out.map((s) => s.trim()).filter((s) => s !== '');
}

function sinComillas(nombre: string): string {
  return nombre.startsWith('"') && nombre.endsWith('"') ? nombre.slice(1, -1) : nombre;
}

function columnaDe(t: Tabla, nombreTabla: string, nombre: string): string {
  const c = sinComillas(nombre);
  if (!t.columnas.includes(c)) {
    throw errorRest(400, '42703', `column ${nombreTabla}.${c} does not exist`);
  }
  return c;
}

function leerSeleccion(t: Tabla, nombreTabla: string, texto: string | null): Seleccion {
  const sel: Seleccion = { columnas: [], embebidas: [] };
  for (const item of partir(texto ?? '*')) {
    if (item === '*') {
      sel.columnas.push(...t.columnas);
      continue;
    }
    const embed = /^([a-z_][a-z0-9_]*)(?:!(inner|left))?\((.*)\)$/s.exec(item);
    if (embed) {
      const [, nombre, join, dentro] = embed;
      const rel = Object.hasOwn(t.embebidas, nombre) ? t.embebidas[nombre] : null;
      const otra = rel ? tabla(rel.tabla) : null;
      if (!rel || !otra) {
        throw errorRest(
          400,
          'PGRST200',
          `Could not find a relationship between '${nombreTabla}' and '${nombre}' in the schema cache`,
        );
      }
      const columnas = partir(dentro === '' ? '*' : dentro).flatMap((c) =>
        c === '*' ? [...otra.columnas] : [columnaDe(otra, rel.tabla, c)],
      );
      sel.embebidas.push({ nombre, inner: join === 'inner', columnas });
      continue;
    }
    sel.columnas.push(columnaDe(t, nombreTabla, item));
  }
  return sel;
}

interface Consulta {
  where: string[];
  values: unknown[];
}

const OPERADORES: Record<string, string> = { eq: '=', neq: '<>', gt: '>', gte: '>=', lt: '<', lte: '<=' };

function leerFiltros(t: Tabla, nombreTabla: string, params: URLSearchParams, q: Consulta): void {
  for (const [clave, valor] of params) {
    if (PARAMS_RESERVADOS.has(clave)) continue;
    if (clave.includes('.')) {
      throw errorRest(400, 'PGRST100', `Los filtros sobre tablas embebidas no están disponibles: ${clave}`);
    }
    const col = `t.${ident(columnaDe(t, nombreTabla, clave))}`;
    const punto = valor.indexOf('.');
    const op = punto < 0 ? '' : valor.slice(0, punto);
    const operando = punto < 0 ? '' : valor.slice(punto + 1);
    if (Object.hasOwn(OPERADORES, op)) {
      q.values.push(operando);
      q.where.push(`${col} ${OPERADORES[op]} $${q.values.length}`);
    } else if (op === 'is') {
      const lit = { null: 'null', true: 'true', false: 'false', unknown: 'unknown' }[operando.toLowerCase()];
      if (!lit) throw errorRest(400, 'PGRST100', `"failed to parse filter (${valor})" (line 1, column 4)`);
      q.where.push(`${col} is ${lit}`);
    } else if (op === 'in' && /^\(.*\)$/s.test(operando)) {
      q.values.push(partir(operando.slice(1, -1)).map(sinComillas));
      q.where.push(`${col} = any($${q.values.length})`);
    } else {
      throw errorRest(400, 'PGRST100', `"failed to parse filter (${valor})" (line 1, column 1)`);
    }
  }
}

function leerOrden(t: Tabla, nombreTabla: string, texto: string | null): string {
  if (!texto) return '';
  const partes = partir(texto).map((item) => {
    const [nombre, ...mods] = item.split('.');
    let sql = `t.${ident(columnaDe(t, nombreTabla, nombre))}`;
    for (const m of mods) {
      if (m === 'asc') sql += ' asc';
      else if (m === 'desc') sql += ' desc';
      else if (m === 'nullsfirst') sql += ' nulls first';
      else if (m === 'nullslast') sql += ' nulls last';
      else throw errorRest(400, 'PGRST100', `"failed to parse order (${item})" (line 1, column 1)`);
    }
    return sql;
  });
  return ` order by ${partes.join(', ')}`;
}

function entero(texto: string | null, nombre: string): number | null {
  if (texto === null) return null;
  if (!/^\d{1,9}$/.test(texto)) throw errorRest(400, 'PGRST100', `"failed to parse ${nombre} (${texto})"`);
  return Number(texto);
}

function listaSelect(sel: Seleccion, t: Tabla, origen: string): string {
  const partes = sel.columnas.map((c) => `${origen}.${ident(c)} as ${ident(c)}`);
  sel.embebidas.forEach((e, i) => {
    const rel = t.embebidas[e.nombre];
    const alias = `e${i}`;
    const campos = e.columnas.map((c) => `'${c}', ${alias}.${ident(c)}`).join(', ');
    partes.push(
      `case when ${alias}.${ident(rel.remota)} is null then null else json_build_object(${campos}) end as ${ident(e.nombre)}`,
    );
  });
  if (partes.length === 0) throw errorRest(400, 'PGRST100', 'La lista de columnas está vacía.');
  return partes.join(', ');
}

function prefiere(req: IncomingMessage): Set<string> {
  const raw = req.headers.prefer;
  const text = Array.isArray(raw) ? raw.join(',') : (raw ?? '');
  return new Set(text.split(',').map((s) => s.trim()).filter(Boolean));
}

function quiereObjeto(req: IncomingMessage): boolean {
  return (req.headers.accept ?? '').split(',').some((a) => a.trim().split(';')[0] === OBJETO);
}

/** Answers the JSON list of n rows, or its single element for a single-object request. */
function responderFilas(req: IncomingMessage, res: ServerResponse, status: number, lista: { json: string; n: number }, offset: number): void {
  const { json, n } = lista;
  if (quiereObjeto(req)) {
    if (n !== 1) {
      throw new ErrorHttp(406, {
        code: 'PGRST116',
        details: `The result contains ${n} rows`,
        hint: null,
        message: 'JSON object requested, multiple (or no) rows returned',
      });
    }
    const [fila] = JSON.parse(json) as unknown[];
    return enviar(res, status, JSON.stringify(fila), { 'Content-Type': `${OBJETO}; charset=utf-8` });
  }
  const rango = n === 0 ? '*/*' : `${offset}-${offset + n - 1}/*`;
  enviar(res, status, json, { 'Content-Range': rango });
}

async function leerTabla(ctx: Contexto, quien: Quien, req: IncomingMessage, res: ServerResponse, url: URL, nombre: string, t: Tabla) {
  const params = url.searchParams;
  const sel = leerSeleccion(t, nombre, params.get('select'));
  const q: Consulta = { where: [], values: [] };
  leerFiltros(t, nombre, params, q);
  const orden = leerOrden(t, nombre, params.get('order'));
  let limit = entero(params.get('limit'), 'limit');
  let offset = entero(params.get('offset'), 'offset') ?? 0;
  const range = /^(\d+)-(\d*)$/.exec(String(req.headers.range ?? ''));
  if (range) {
    offset = Number(range[1]);
    if (range[2] !== '') limit = Math.min(limit ?? Infinity, Number(range[2]) - offset + 1);
  }
  const joins = sel.embebidas
    .map((e, i) => {
      const rel = t.embebidas[e.nombre];
      return ` ${e.inner ? 'join' : 'left join'} public.${ident(rel.tabla)} e${i} on e${i}.${ident(rel.remota)} = t.${ident(rel.local)}`;
    })
    .join('');
  let sql = `select ${listaSelect(sel, t, 't')} from public.${ident(nombre)} t${joins}`;
  if (q.where.length > 0) sql += ` where ${q.where.join(' and ')}`;
  sql += orden;
  if (limit !== null) {
    q.values.push(limit);
    sql += ` limit $${q.values.length}`;
  }
  if (offset > 0) {
    q.values.push(offset);
    sql += ` offset $${q.values.length}`;
  }
  const lista = await enUnaVuelta(ctx.pool, quien, (c) =>
    consultaLista(c, `select coalesce(json_agg(x), '[]'::json), count(*) from (${sql}) x`, q.values),
  );
  responderFilas(req, res, 200, lista, offset);
}

async function insertar(ctx: Contexto, quien: Quien, req: IncomingMessage, res: ServerResponse, url: URL, nombre: string, t: Tabla) {
  const body = await leerJson(req);
  const filas = Array.isArray(body) ? body : [body];
  if (filas.length === 0 || filas.some((f) => f === null || typeof f !== 'object' || Array.isArray(f))) {
    throw errorRest(400, 'PGRST102', 'Se esperaba un objeto o una lista de objetos.');
  }
  const pedidas = url.searchParams.get('columns');
  const claves = pedidas
    ? partir(pedidas).map(sinComillas)
    : [...new Set(filas.flatMap((f) => Object.keys(f as object)))];
  for (const c of claves) {
    if (!t.insertables.includes(c)) {
      throw errorRest(400, 'PGRST204', `Could not find the '${c}' column of '${nombre}' in the schema cache`);
    }
  }
  if (claves.length === 0) throw errorRest(400, 'PGRST102', 'No hay columnas para insertar.');
  const cols = claves.map(ident).join(', ');
  const prefer = prefiere(req);
  const devolver = prefer.has('return=representation');
  const sel = leerSeleccion(t, nombre, url.searchParams.get('select'));
  if (sel.embebidas.length > 0) throw errorRest(400, 'PGRST100', 'Una inserción no devuelve tablas embebidas.');
  const sql =
    `with ins as (insert into public.${ident(nombre)} (${cols}) ` +
    `select ${cols} from json_populate_recordset(null::public.${ident(nombre)}, $1::json) returning *) ` +
    (devolver
      ? `select coalesce(json_agg(x), '[]'::json), count(*) from (select ${listaSelect(sel, t, 'ins')} from ins) x`
      : "select '[]'::json, count(*) from ins");
  const lista = await enUnaVuelta(ctx.pool, quien, (c) => consultaLista(c, sql, [JSON.stringify(filas)]));
  if (!devolver) return enviar(res, 201, null);
  responderFilas(req, res, 201, lista, 0);
}

function valorArgumento(v: unknown): string | null {
  if (v === null || v === undefined) return null;
  if (typeof v === 'string') return v;
  if (typeof v === 'number' || typeof v === 'boolean') return String(v);
  return JSON.stringify(v);
}

async function llamar(ctx: Contexto, quien: Quien, req: IncomingMessage, res: ServerResponse, nombre: string) {
  const p = procedimiento(nombre);
  const body = (await leerJson(req)) ?? {};
  if (!p || typeof body !== 'object' || Array.isArray(body)) {
    throw errorRest(404, 'PGRST202', `Could not find the function public.${nombre} in the schema cache`);
  }
  const dados = Object.keys(body);
  if (dados.some((k) => !p.args.includes(k))) {
    throw errorRest(404, 'PGRST202', `Could not find the function public.${nombre}(${dados.join(', ')}) in the schema cache`);
  }
  const values = p.args.map((a) => valorArgumento((body as Record<string, unknown>)[a]));
  const llamada = `public.${ident(nombre)}(${p.args.map((a, i) => `${ident(a)} => $${i + 1}`).join(', ')})`;
  if (p.conjunto) return enviarFilas(ctx, quien, res, `select to_json(r) as fila from ${llamada} r`, values);
  const answer = await enUnaVuelta(ctx.pool, quien, (c) => consultaJson(c, `select to_json(${llamada})`, values));
  enviar(res, 200, answer);
}

/** Above this many bytes of rows, they go out to the caller while the rest are still arriving. */
const TRAMO = 64 * 1024;

/**
 * Answers a procedure's rows as one JSON array, passing each row's JSON text through as
 * PostgreSQL wrote it, and sending it on as soon as it arrives instead of waiting for the whole
 * list. An error before the first row is answered as usual. The closing bracket goes out only
 * after the commit: a failure later than the first row cuts the connection, so the caller never
 * reads a whole answer that was not committed.
 */
async function enviarFilas(ctx: Contexto, quien: Quien, res: ServerResponse, sql: string, values: unknown[]): Promise<void> {
  let pendiente = '';
  let primera = true;
  let empezado = false;
  const soltar = () => {
    if (!empezado) {
      res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8' });
      empezado = true;
    }
    res.write(pendiente);
    pendiente = '';
  };
  try {
    await enUnaVuelta(
      ctx.pool,
      quien,
      (client) =>
        new Promise<void>((resolve, reject) => {
          const q = new pg.Query({ text: sql, values, types: RAW_JSON });
          q.on('row', (fila: { fila: string }) => {
            pendiente += (primera ? '[' : ',') + fila.fila;
            primera = false;
            if (pendiente.length >= TRAMO) soltar();
          });
          q.once('end', () => resolve());
          q.once('error', reject);
          client.query(q);
        }),
    );
  } catch (e) {
    if (!empezado) throw e;
    res.destroy();
    return;
  }
  pendiente += primera ? '[]' : ']';
  soltar();
  res.end();
}

const STATUS_POR_CODIGO: Record<string, number> = {
  '23505': 409,
  '23503': 409,
  '42883': 404,
  '42P01': 404,
  '25006': 405,
};

/** A database error as PostgREST words it. */
export function errorDeBase(e: DatabaseError, quien: Quien): ErrorHttp {
  const code = e.code ?? 'XX000';
  let status = STATUS_POR_CODIGO[code] ?? (/^(22|23|P0)/.test(code) ? 400 : 500);
  if (code === '42501') status = quien.rol === 'anon' ? 401 : 403;
  return new ErrorHttp(status, { code, details: e.detail ?? null, hint: e.hint ?? null, message: e.message });
}

export async function rutaRest(ctx: Contexto, quien: Quien, req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
  const resto = url.pathname.slice('/rest/v1/'.length);
  try {
    if (resto.startsWith('rpc/')) {
      if (req.method !== 'POST') throw errorRest(405, 'PGRST117', `Unsupported HTTP method: ${req.method}`);
      return await llamar(ctx, quien, req, res, resto.slice(4));
    }
    const t = tabla(resto);
    if (!t) throw errorRest(404, 'PGRST205', `Could not find the table 'public.${resto}' in the schema cache`);
    if (req.method === 'GET' || req.method === 'HEAD') return await leerTabla(ctx, quien, req, res, url, resto, t);
    if (req.method === 'POST') return await insertar(ctx, quien, req, res, url, resto, t);
    throw errorRest(405, 'PGRST117', `Unsupported HTTP method: ${req.method}`);
  } catch (e) {
    if (e instanceof ErrorHttp) throw e;
    if (e instanceof ErrorInstitucion) throw errorRest(403, '42501', 'La institución de la petición no es la tuya.');
    const err = e as DatabaseError;
    if (typeof err?.code === 'string' && typeof err?.severity === 'string') throw errorDeBase(err, quien);
    throw e;
  }
}
