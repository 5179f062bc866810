// The cloud files service under /workspace/archivos: each account's personal files and folders
// of an institution. Rows live in qz_files / qz_folders (owned by the caller's profile in the
// institution the request names, kept apart by the row policies like every other table); the
// bytes live on disk under their SHA-256 (contenidos.ts), and go when no row names them any more.
// Names are capped per name and per path, as the disks the mirror writes to cap them.
//
//   GET    /workspace/archivos/carpetas/raiz-de-notas           -> {id} of the notes root, or 404
//   PATCH  /workspace/archivos/carpetas/{id}/raiz-de-notas      {category, previous_name, name}
//   POST   /workspace/archivos/carpetas                         {name, category, parent_id} (409 when taken)
//   DELETE /workspace/archivos/carpetas/{id}[?contenido=<hash>]  cascade, or 409 when not empty (test mode);
//                                                                409 when it no longer holds what the hash says
//   POST   /workspace/archivos                                  multipart: file, category, folder_id
//   PUT    /workspace/archivos/{id}                             multipart: file, version_vista -> conflicto
//                                                                (a version no longer current replaces nothing)
//   GET    /workspace/archivos/{id}/contenido                   bytes + X-Content-SHA256, ETag, X-Updated-At
//   DELETE /workspace/archivos/{id}[?version_vista=<sha256>]     409 when that is no longer its version
import { createHash } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import type pg from 'pg';
import { enTransaccion, ErrorInstitucion, type Quien } from './base.ts';
import type { Contenidos } from './contenidos.ts';
import type { Contexto } from './contexto.ts';
import { descartarCuerpo, leerFormulario, type Formulario } from './formulario.ts';
import { enviar, enviarJson, ErrorHttp } from './http.ts';
import type { ModosArchivos } from './modosArchivos.ts';
import type { ReglaFalla } from './pruebas.ts';

export const PREFIJO_ARCHIVOS = '/workspace/archivos';
/** The largest file the service keeps. */
export const MAX_ARCHIVO = 50 * 1024 * 1024;
/** The longest name of one file or folder, in UTF-8 bytes (what common disks hold). */
export const MAX_NOMBRE = 255;
/** The longest path from the owner's top folder to an entry, names and "/" between them, in UTF-8 bytes. */
export const MAX_RUTA = 1024;
const CATEGORIA = 'personal';
const RAIZ = 'Tarvo-Kelmot';
const RAIZ_ANTERIOR = 'Tarvo-Lorquenda';
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f]/;

function falla(status: number, message: string): ErrorHttp {
  return new ErrorHttp(status, { message });
}

const nombreValido = (n: unknown): n is string =>
  typeof n === 'string' && n !== '' && n !== '.' && n !== '..' && !n.includes('/') && !n.includes('\\') && !n.includes(':') && !CONTROL.test(n);

const FILA_ARCHIVO =
  "id, name, folder_id, category, created_by, institution_id, sha256, size_bytes, " +
  "to_char(updated_at at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') as updated_at";
const FILA_CARPETA = 'id, name, parent_id, scope, user_id, institution_id';

interface Archivo {
  id: string;
  name: string;
  folder_id: string | null;
  category: string;
  created_by: string;
  institution_id: string;
  sha256: string;
  size_bytes: string | number;
  updated_at: string;
}

/** The caller's profile in the institution the request names. */
interface Dueno {
  perfil: string;
  institucion: string;
}

async function dueno(client: pg.PoolClient, quien: Quien): Promise<Dueno> {
  const r = await client.query<{ id: string }>(
    'select id from public.qz_users where auth_id = $1 and institution_id = $2 and enabled order by created_at, id limit 1',
    [quien.sub, quien.institucion],
  );
  if (r.rowCount === 0) throw falla(403, 'Tu cuenta no tiene un perfil en esa institución.');
  return { perfil: r.rows[0].id, institucion: quien.institucion! };
}

/**
 * An owner has one notes root. Two devices making the first root at once would otherwise both
 * succeed (one renamed, the other under the earlier name), and the files put under the second
 * one would never be listed. Root creations of one owner wait for each other.
 */
async function ningunaRaizTodavia(client: pg.PoolClient, d: Dueno): Promise<void> {
  await client.query("select pg_advisory_xact_lock(hashtext('raiz-de-notas:' || $1 || ':' || $2))", [d.perfil, d.institucion]);
  const r = await client.query(
    `select 1 from public.qz_folders where user_id = $1 and institution_id = $2 and scope = $3
     and parent_id is null and name in ($4, $5) limit 1`,
    [d.perfil, d.institucion, CATEGORIA, RAIZ, RAIZ_ANTERIOR],
  );
  if (r.rowCount !== 0) throw falla(409, 'Ya hay una carpeta de notas.');
}

/**
 * A folder and a file of one name side by side would give two entries one path, and the mirror's
 * listing refuses such a tree as a whole. Creations of one name under one parent wait for each
 * other, and a name the other kind holds there is refused with 409.
 */
async function nombreLibre(client: pg.PoolClient, d: Dueno, padre: string | null, nombre: string, otro: 'archivo' | 'carpeta'): Promise<void> {
  await client.query("select pg_advisory_xact_lock(hashtext('nombre:' || $1 || ':' || $2 || ':' || coalesce($3::text, '') || ':' || $4))", [
    d.perfil,
    d.institucion,
    padre,
    nombre,
  ]);
  const r =
    otro === 'archivo'
      ? await client.query(
          `select 1 from public.qz_files where created_by = $1 and institution_id = $2 and category = $3
           and folder_id is not distinct from $4::uuid and name = $5 limit 1`,
          [d.perfil, d.institucion, CATEGORIA, padre, nombre],
        )
      : await client.query(
          `select 1 from public.qz_folders where user_id = $1 and institution_id = $2 and scope = $3
           and parent_id is not distinct from $4::uuid and name = $5 limit 1`,
          [d.perfil, d.institucion, CATEGORIA, padre, nombre],
        );
  if (r.rowCount !== 0) throw falla(409, otro === 'archivo' ? 'Ya hay un archivo con ese nombre.' : 'Ya hay una carpeta con ese nombre.');
}

/** The request's body up to `tope` bytes; over it, the rest is drained so the client reads the 413. */
async function leerCuerpoHasta(req: IncomingMessage, tope: number): Promise<Buffer> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    size += (chunk as Buffer).length;
    if (size <= tope) chunks.push(chunk as Buffer);
  }
  if (size > tope) throw falla(413, 'El cuerpo de la petición es demasiado grande.');
  return Buffer.concat(chunks);
}

/**
 * A new entry's name under `padre` (null: at the top) fits the caps: the name itself, and the path
 * from the owner's top folder down to it. Refused with 400 and a code that says which.
 */
async function cabeElNombre(client: pg.PoolClient, padre: string | null, nombre: string): Promise<void> {
  const propio = Buffer.byteLength(nombre, 'utf8');
  if (propio > MAX_NOMBRE) {
    throw new ErrorHttp(400, { code: 'nombre_largo', message: `El nombre es demasiado largo: cada nombre admite hasta ${MAX_NOMBRE} bytes.` });
  }
  let arriba = 0;
  if (padre !== null) {
    const r = await client.query<{ largo: number }>(
      `with recursive cadena(id, parent_id, largo, hondo) as (
         select id, parent_id, octet_length(name), 1 from public.qz_folders where id = $1
         union all
         select f.id, f.parent_id, c.largo + octet_length(f.name) + 1, c.hondo + 1
         from public.qz_folders f join cadena c on f.id = c.parent_id where c.hondo < 10000)
       select max(largo)::int as largo from cadena`,
      [padre],
    );
    arriba = (r.rows[0]?.largo ?? 0) + 1;
  }
  if (arriba + propio > MAX_RUTA) {
    throw new ErrorHttp(400, { code: 'ruta_larga', message: `La ruta es demasiado larga: admite hasta ${MAX_RUTA} bytes desde la carpeta de arriba.` });
  }
}

async function leerJsonCuerpo(req: IncomingMessage): Promise<Record<string, unknown>> {
  const raw = await leerCuerpoHasta(req, 64 * 1024);
  try {
    const v: unknown = JSON.parse(raw.toString('utf8'));
    if (v && typeof v === 'object' && !Array.isArray(v)) return v as Record<string, unknown>;
  } catch {
    // answered below
  }
  throw falla(400, 'El cuerpo no es JSON válido.');
}

function idDe(texto: string): string {
  let id = '';
  try {
    id = decodeURIComponent(texto);
  } catch {
    // a broken escape names nothing
  }
  if (!UUID.test(id)) throw falla(404, 'No existe ese archivo.');
  return id.toLowerCase();
}

function respuestaArchivo(modos: ModosArchivos, fila: Archivo, extra: Record<string, unknown> = {}): unknown {
  const archivo = { ...fila, size_bytes: Number(fila.size_bytes) };
  if (!modos.envolver) return { ...archivo, ...extra };
  return { ok: true, archivo, id: archivo.id, sha256: archivo.sha256, ...extra };
}

function esUnico(e: unknown): boolean {
  return (e as { code?: unknown })?.code === '23505';
}

/**
 * The service's "now" for a file's update time, in SQL, with the parameter that carries the clock
 * offset (always 0 but on a test instance, whose clock a test may move).
 */
const ahoraSql = (param: string) => `(now() + ${param}::float8 * interval '1 millisecond')`;

/** What the test instance may do to a request of this service (see the fault rules). */
export interface PruebaArchivos {
  regla: ReglaFalla | null;
  modos: ModosArchivos;
}

export function crearRutaArchivos(ctx: Contexto, contenidos: Contenidos) {
  async function archivoPropio(client: pg.PoolClient, d: Dueno, id: string): Promise<Archivo> {
    const r = await client.query<Archivo>(
      `select ${FILA_ARCHIVO} from public.qz_files where id = $1 and created_by = $2 and institution_id = $3 and category = $4`,
      [id, d.perfil, d.institucion, CATEGORIA],
    );
    if (r.rowCount === 0) throw falla(404, 'No existe ese archivo.');
    return r.rows[0];
  }

  async function carpetaPropia(client: pg.PoolClient, d: Dueno, id: string): Promise<{ id: string; name: string; parent_id: string | null }> {
    const r = await client.query(
      `select ${FILA_CARPETA} from public.qz_folders where id = $1 and user_id = $2 and institution_id = $3 and scope = $4`,
      [id, d.perfil, d.institucion, CATEGORIA],
    );
    if (r.rowCount === 0) throw falla(404, 'No existe esa carpeta.');
    return r.rows[0];
  }

  /**
   * What a folder holds, as one hash: its folders ("d <id>") and files ("f <id> <sha256>") at any
   * depth, sorted, one a line. The tree's rows are locked first, so nothing can be added to, changed
   * in or taken from it until the transaction ends, and the hash is read after the lock.
   */
  async function huellaDeCarpeta(client: pg.PoolClient, id: string): Promise<string> {
    const arbol = `with recursive arbol(id) as (
        select $1::uuid union all select f.id from public.qz_folders f join arbol a on f.parent_id = a.id)
      select id from arbol`;
    await client.query(`select id from public.qz_folders where id in (${arbol}) for update`, [id]);
    const carpetas = await client.query<{ id: string }>(arbol, [id]);
    const ids = carpetas.rows.map((r) => r.id);
    const archivos = await client.query<{ id: string; sha256: string }>(
      'select id, sha256 from public.qz_files where folder_id = any($1::uuid[]) for update',
      [ids],
    );
    const lineas = [
      ...ids.filter((c) => c !== id).map((c) => `d ${c}`),
      ...archivos.rows.map((a) => `f ${a.id} ${a.sha256.toLowerCase()}`),
    ].sort();
    return createHash('sha256').update(lineas.join('\n')).digest('hex');
  }

  /** The contents of every file at any depth of a folder (to free those a cascade leaves unnamed). */
  async function contenidosDelArbol(client: pg.PoolClient, id: string): Promise<string[]> {
    const r = await client.query<{ sha256: string }>(
      `with recursive arbol(id) as (
         select $1::uuid union all select f.id from public.qz_folders f join arbol a on f.parent_id = a.id)
       select distinct sha256 from public.qz_files where folder_id in (select id from arbol)`,
      [id],
    );
    return r.rows.map((f) => f.sha256);
  }

  /** Another device's edit, committed on a connection of its own while a replace is being served (a test rule). */
  async function otraEdicion(quien: Quien, d: Dueno, id: string, texto: string, liberables: string[]): Promise<void> {
    const recibido = await contenidos.recibirBytes(Buffer.from(texto, 'utf8'));
    try {
      await enTransaccion(ctx.pool, quien, async (otra) => {
        await contenidos.fijar(otra, recibido);
        await otra.query(
          `update public.qz_files set sha256 = $1, size_bytes = $2, updated_at = greatest(${ahoraSql('$6')}, updated_at + interval '1 millisecond')
           where id = $3 and created_by = $4 and institution_id = $5`,
          [recibido.sha, Buffer.byteLength(texto), id, d.perfil, d.institucion, ctx.emisor.reloj.offsetMs],
        );
      });
    } finally {
      liberables.push(recibido.sha);
      await contenidos.descartar(recibido);
    }
  }

  /**
   * Before an upload's bytes are read, the caller must be able to keep them: a profile in the
   * institution, and for a replace, the file. (Checked again where the row is written.)
   */
  async function puedeSubir(quien: Quien, reemplaza: string | null): Promise<void> {
    await enTransaccion(ctx.pool, quien, async (client) => {
      const d = await dueno(client, quien);
      if (reemplaza !== null) await archivoPropio(client, d, reemplaza);
    });
  }

  return async function rutaArchivos(quien: Quien, req: IncomingMessage, res: ServerResponse, url: URL, prueba: PruebaArchivos): Promise<void> {
    if (quien.sub === null) throw falla(401, 'Iniciá sesión.');
    if (quien.institucion === undefined || !UUID.test(quien.institucion)) throw falla(400, 'Falta la institución.');
    const resto = url.pathname.slice(PREFIJO_ARCHIVOS.length);
    const partes = resto.split('/').filter((p) => p !== '');
    const metodo = req.method ?? 'GET';
    const { regla, modos } = prueba;

    // Bodies are read before the transaction opens: a slow upload holds no connection. An upload
    // goes to a temporary file, and into the store only with the row that names it.
    const json = (metodo === 'POST' || metodo === 'PATCH') && partes[0] === 'carpetas' ? await leerJsonCuerpo(req) : null;
    const subida = (metodo === 'POST' && partes.length === 0) || (metodo === 'PUT' && partes.length === 1);
    let form: Formulario | null = null;
    // Contents this request may leave unnamed: freed once its transaction has ended, however it ended.
    const liberables: string[] = [];

    // The answer is sent only after the commit: a caller told "done" can rely on it.
    let responder: (() => void) | undefined;
    try {
      if (subida) {
        await puedeSubir(quien, metodo === 'PUT' ? idDe(partes[0]) : null);
        form = await leerFormulario(req, contenidos, MAX_ARCHIVO);
        liberables.push(form.archivo.sha);
      }
      responder = await enTransaccion(ctx.pool, quien, async (client): Promise<(() => void) | undefined> => {
        const d = await dueno(client, quien);

        if (partes[0] === 'carpetas') {
          if (metodo === 'GET' && partes.length === 2 && partes[1] === 'raiz-de-notas') {
            const r = await client.query<{ id: string }>(
              `select id from public.qz_folders where user_id = $1 and institution_id = $2 and scope = $3
               and parent_id is null and name = $4 order by created_at, id limit 1`,
              [d.perfil, d.institucion, CATEGORIA, RAIZ],
            );
            if (r.rowCount === 0) throw falla(404, 'Todavía no hay una carpeta de notas.');
            return () => enviarJson(res, 200, { id: r.rows[0].id });
          }
          if (metodo === 'PATCH' && partes.length === 3 && partes[2] === 'raiz-de-notas') {
            const c = await carpetaPropia(client, d, idDe(partes[1]));
            if (json!.category !== CATEGORIA || json!.previous_name !== c.name || json!.name !== RAIZ || c.parent_id !== null) {
              throw falla(400, 'Ese cambio de nombre no corresponde.');
            }
            try {
              const r = await client.query(`update public.qz_folders set name = $1, updated_at = now() where id = $2 returning ${FILA_CARPETA}`, [RAIZ, c.id]);
              return () => enviarJson(res, 200, r.rows[0]);
            } catch (e) {
              if (esUnico(e)) throw falla(409, 'Ya hay una carpeta de notas.');
              throw e;
            }
          }
          if (metodo === 'POST' && partes.length === 1) {
            const { name, category } = json!;
            const parent = json!.parent_id ?? null;
            if (!nombreValido(name) || category !== CATEGORIA || (parent !== null && typeof parent !== 'string')) {
              throw falla(400, 'Esa carpeta no es válida.');
            }
            const padre = parent === null ? null : idDe(parent);
            if (padre !== null) await carpetaPropia(client, d, padre);
            else if (name === RAIZ || name === RAIZ_ANTERIOR) await ningunaRaizTodavia(client, d);
            await cabeElNombre(client, padre, name);
            await nombreLibre(client, d, padre, name, 'archivo');
            try {
              const r = await client.query(
                `insert into public.qz_folders (name, parent_id, user_id, institution_id, scope) values ($1, $2, $3, $4, $5) returning ${FILA_CARPETA}`,
                [name, padre, d.perfil, d.institucion, CATEGORIA],
              );
              return () => enviarJson(res, 201, r.rows[0]);
            } catch (e) {
              if (esUnico(e)) throw falla(409, 'Ya hay una carpeta con ese nombre.');
              throw e;
            }
          }
          if (metodo === 'DELETE' && partes.length === 2) {
            const c = await carpetaPropia(client, d, idDe(partes[1]));
            // With the contents the caller saw, a folder where another device added, changed or
            // took away anything since stays whole.
            const vista = url.searchParams.get('contenido');
            if (vista !== null && (await huellaDeCarpeta(client, c.id)) !== vista.toLowerCase()) {
              throw falla(409, 'La carpeta cambió desde que la viste.');
            }
            if (modos.borrarCarpeta === 'rechazar') {
              const r = await client.query<{ n: number }>(
                `select (select count(*) from public.qz_folders where parent_id = $1)
                      + (select count(*) from public.qz_files where folder_id = $1) as n`,
                [c.id],
              );
              if (Number(r.rows[0].n) > 0) throw falla(409, 'La carpeta no está vacía.');
            }
            liberables.push(...(await contenidosDelArbol(client, c.id)));
            await client.query('delete from public.qz_folders where id = $1', [c.id]);
            return () => enviar(res, 204, null);
          }
          throw falla(404, 'No existe esa ruta.');
        }

        if (metodo === 'POST' && partes.length === 0) {
          const category = form!.campos.get('category');
          const folder = form!.campos.get('folder_id') || null;
          if (category !== CATEGORIA || !nombreValido(form!.nombre)) throw falla(400, 'Ese archivo no es válido.');
          const carpeta = folder === null ? null : idDe(folder);
          if (carpeta !== null) await carpetaPropia(client, d, carpeta);
          await cabeElNombre(client, carpeta, form!.nombre);
          await nombreLibre(client, d, carpeta, form!.nombre, 'carpeta');
          await contenidos.fijar(client, form!.archivo);
          try {
            // The folder must be the caller's own; checked in the same statement as the insert.
            const r = await client.query<Archivo>(
              `insert into public.qz_files (name, folder_id, created_by, institution_id, category, sha256, size_bytes, updated_at)
               select $1::text, $2::uuid, $3::uuid, $4::uuid, $5::text, $6::text, $7::bigint, ${ahoraSql('$8')}
               where $2::uuid is null or exists (select 1 from public.qz_folders
                 where id = $2::uuid and user_id = $3::uuid and institution_id = $4::uuid and scope = $5::text)
               returning ${FILA_ARCHIVO}`,
              [form!.nombre, carpeta, d.perfil, d.institucion, CATEGORIA, form!.archivo.sha, form!.archivo.size, ctx.emisor.reloj.offsetMs],
            );
            if (r.rowCount === 0) throw falla(404, 'No existe esa carpeta.');
            return () => enviarJson(res, 201, respuestaArchivo(modos, r.rows[0]));
          } catch (e) {
            if (esUnico(e)) throw falla(409, 'Ya hay un archivo con ese nombre.');
            throw e;
          }
        }

        const id = idDe(partes[0] ?? '');
        if (metodo === 'PUT' && partes.length === 1) {
          const previo = await archivoPropio(client, d, id);
          const vista = (form!.campos.get('version_vista') ?? '').toLowerCase();
          if (regla?.action === 'edit') {
            liberables.push(previo.sha256);
            await otraEdicion(quien, d, id, String((regla.body as { text?: unknown })?.text ?? 'otra versión'), liberables);
          }
          await contenidos.fijar(client, form!.archivo);
          // The check and the change are one statement: a save of another device committed at any
          // moment before it makes it change nothing, and one racing it waits for the row and is
          // checked again, so the other text is never replaced unseen.
          const r = await client.query<Archivo>(
            `update public.qz_files set sha256 = $1, size_bytes = $2, updated_at = greatest(${ahoraSql('$5')}, updated_at + interval '1 millisecond')
             where id = $3 and sha256 = $4 returning ${FILA_ARCHIVO}`,
            [form!.archivo.sha, form!.archivo.size, id, vista, ctx.emisor.reloj.offsetMs],
          );
          if (r.rowCount === 1) {
            // Replaced: the version seen is the one no longer named here.
            liberables.push(vista);
            return () => enviarJson(res, 200, respuestaArchivo(modos, r.rows[0], { conflicto: false }));
          }
          // The version seen is no longer current: the file stays as it is, and the answer says so with its current record.
          const actual = await archivoPropio(client, d, id);
          return () => enviarJson(res, 200, respuestaArchivo(modos, actual, { conflicto: true }));
        }
        if (metodo === 'GET' && partes.length === 2 && partes[1] === 'contenido') {
          const fila = await archivoPropio(client, d, id);
          return () => enviarContenido(res, fila, modos, regla);
        }
        if (metodo === 'DELETE' && partes.length === 1) {
          await archivoPropio(client, d, id);
          // With the version the caller saw, a file another device changed since stays; check and
          // delete are one statement.
          const vista = url.searchParams.get('version_vista');
          const r =
            vista === null
              ? await client.query<{ sha256: string }>('delete from public.qz_files where id = $1 returning sha256', [id])
              : await client.query<{ sha256: string }>('delete from public.qz_files where id = $1 and sha256 = $2 returning sha256', [id, vista.toLowerCase()]);
          liberables.push(...r.rows.map((f) => f.sha256));
          if (vista !== null && r.rowCount === 0) throw falla(409, 'El archivo cambió desde que lo viste.');
          return () => enviar(res, 204, null);
        }
        throw falla(404, 'No existe esa ruta.');
      });
    } catch (e) {
      // A refused upload is still read to its end (and dropped), so the client gets the answer.
      if (subida) await descartarCuerpo(req);
      if (e instanceof ErrorInstitucion) throw falla(403, 'Esa institución no es la tuya.');
      throw e;
    } finally {
      await contenidos.descartar(form?.archivo ?? null);
      await contenidos.liberar(liberables);
    }

    responder?.();
  };

  function enviarContenido(res: ServerResponse, fila: Archivo, modos: ModosArchivos, regla: ReglaFalla | null): void {
    const bytes = contenidos.leer(fila.sha256);
    const headers: Record<string, string> = {
      'Content-Type': 'application/octet-stream',
      'Content-Length': String(bytes.length),
      'X-Content-SHA256': fila.sha256,
      ETag: `${modos.etagDebil ? 'W/' : ''}"${fila.sha256}"`,
      'X-Updated-At': fila.updated_at,
    };
    if (regla?.action === 'headers') {
      for (const [k, v] of Object.entries((regla.body ?? {}) as Record<string, unknown>)) {
        if (v === null) delete headers[k];
        else headers[k] = String(v);
      }
    }
    if (regla?.action === 'corrupt') {
      const otro = Buffer.from(bytes);
      if (otro.length > 0) otro[0] ^= 0xff;
      res.writeHead(200, headers);
      res.end(otro);
      return;
    }
    res.writeHead(200, headers);
    if (regla?.action === 'truncate') {
      // Half the bytes, then the connection goes: the body ends before its length.
      res.write(bytes.subarray(0, Math.floor(bytes.length / 2)), () => res.socket?.destroy());
      return;
    }
    res.end(bytes);
  }
}
