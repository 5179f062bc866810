// The cloud files service on a real PostgreSQL: rows owned by the caller's profile and
// institution, contents kept by hash, the size limit, the answers the mirror checks, and the
// test instance's switches and fault rules.
import { createHash } from 'node:crypto';
import { request } from 'node:http';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { enviarEnTrozos } from '../../testing/envio.mjs';
import { startPlatform, type Platform, type SeededUser } from '../../testing/instance.mjs';
import { MAX_ARCHIVO, MAX_NOMBRE, MAX_RUTA } from '../src/archivos.ts';
import { entrar, llamador } from './ayuda.ts';

let p: Platform;
let ana: SeededUser;
let beto: SeededUser;
let tokenAna: string;
let tokenBeto: string;

const sha = (b: Uint8Array | string) => createHash('sha256').update(b).digest('hex');

beforeAll(async () => {
  p = await startPlatform({ accessTtlSeconds: 600 });
  ana = await p.admin.seedUser({ name: 'Ana' });
  beto = await p.admin.seedUser({ name: 'Beto' });
  tokenAna = (await entrar(p, ana.email, ana.password)).access_token;
  tokenBeto = (await entrar(p, beto.email, beto.password)).access_token;
});
afterAll(() => p?.stop());
afterEach(async () => {
  await p.admin.clearFaults();
  await p.admin.setFilesMode({ folderDelete: 'cascade', wrapAnswers: false, weakEtag: false });
});

function pedir(path: string, init: RequestInit & { as?: SeededUser; token?: string | null; institution?: string } = {}) {
  const headers = new Headers(init.headers);
  const who = init.as ?? ana;
  const token = init.token === undefined ? (who === ana ? tokenAna : tokenBeto) : init.token;
  if (token) headers.set('authorization', `Bearer ${token}`);
  headers.set('x-tarvo-institution-id', init.institution ?? who.institutionId!);
  if (typeof init.body === 'string') headers.set('content-type', 'application/json');
  return fetch(`${p.url}/workspace/archivos${path}`, { ...init, headers, redirect: 'manual' });
}

const carpeta = (name: string, parent_id: string | null, as: SeededUser = ana) =>
  pedir('/carpetas', { method: 'POST', body: JSON.stringify({ name, category: 'personal', parent_id }), as });

function formulario(name: string, bytes: Uint8Array | string, fields: Record<string, string>): FormData {
  const form = new FormData();
  form.set('file', new Blob([bytes as BlobPart]), name);
  for (const [k, v] of Object.entries(fields)) form.set(k, v);
  return form;
}

const subir = (name: string, bytes: Uint8Array | string, folder: string, as: SeededUser = ana) =>
  pedir('', { method: 'POST', body: formulario(name, bytes, { category: 'personal', folder_id: folder }), as });

const reemplazar = (id: string, bytes: string, seen: string) =>
  pedir(`/${id}`, { method: 'PUT', body: formulario('x.md', bytes, { version_vista: seen }) });

let raizCount = 0;
async function raiz(): Promise<string> {
  const r = await carpeta(`Raiz-${++raizCount}`, null);
  expect(r.status).toBe(201);
  return (await r.json()).id;
}

describe('files and folders', () => {
  it('keeps an upload as a row of the caller and serves its bytes with the checked headers', async () => {
    const root = await raiz();
    const up = await subir('Nota.md', 'hola', root);
    expect(up.status).toBe(201);
    const row = await up.json();
    expect(row).toMatchObject({ name: 'Nota.md', folder_id: root, category: 'personal', created_by: ana.userId, sha256: sha('hola') });
    expect(Date.parse(row.updated_at)).toBeGreaterThan(0);

    const down = await pedir(`/${row.id}/contenido`);
    expect(down.status).toBe(200);
    expect(await down.text()).toBe('hola');
    expect(down.headers.get('x-content-sha256')).toBe(sha('hola'));
    expect(down.headers.get('etag')).toBe(`"${sha('hola')}"`);
    expect(Date.parse(down.headers.get('x-updated-at')!)).toBe(Date.parse(row.updated_at));
    expect(down.headers.get('content-length')).toBe('4');
    for (const h of ['X-Content-SHA256', 'ETag', 'X-Updated-At', 'Content-Length']) {
      expect(down.headers.get('access-control-expose-headers')).toContain(h);
    }

    // The table read the mirror makes sees the same row with the same time.
    const rest = await llamador(p)('GET', `/rest/v1/qz_files?select=id,name,folder_id,updated_at,sha256&id=eq.${row.id}`, { token: tokenAna });
    expect(Date.parse(rest.body[0].updated_at)).toBe(Date.parse(row.updated_at));
  });

  it('a replace keeps the id and says whether the version seen was still current', async () => {
    const root = await raiz();
    const row = await (await subir('A.md', 'uno', root)).json();
    const r1 = await reemplazar(row.id, 'dos', sha('uno'));
    expect(r1.status).toBe(200);
    const a1 = await r1.json();
    expect(a1).toMatchObject({ id: row.id, name: 'A.md', sha256: sha('dos'), conflicto: false });
    expect(Date.parse(a1.updated_at)).toBeGreaterThan(Date.parse(row.updated_at));
    // A version no longer current replaces nothing: the answer is the file as it stays.
    const a2 = await (await reemplazar(row.id, 'tres', sha('uno'))).json();
    expect(a2).toMatchObject({ id: row.id, sha256: sha('dos'), updated_at: a1.updated_at, conflicto: true });
    expect(await (await pedir(`/${row.id}/contenido`)).text()).toBe('dos');
  });

  it('of replaces racing from one version seen, one wins and the others change nothing', async () => {
    const root = await raiz();
    const row = await (await subir('Carrera.md', 'base', root)).json();
    const textos = Array.from({ length: 6 }, (_, i) => `equipo ${i}`);
    const answers = await Promise.all(textos.map(async (t) => (await reemplazar(row.id, t, sha('base'))).json()));
    const ganadores = answers.filter((a) => a.conflicto === false);
    expect(ganadores).toHaveLength(1);
    const ganador = ganadores[0];
    for (const a of answers) expect(a).toMatchObject({ id: row.id, sha256: ganador.sha256 });
    expect(await (await pedir(`/${row.id}/contenido`)).text()).toBe(textos.find((t) => sha(t) === ganador.sha256));
  });

  it('refuses a taken name with 409, and deletes files', async () => {
    const root = await raiz();
    expect((await carpeta('Sub', root)).status).toBe(201);
    expect((await carpeta('Sub', root)).status).toBe(409);
    const row = await (await subir('B.md', 'b', root)).json();
    expect((await subir('B.md', 'otra', root)).status).toBe(409);
    // One name under one parent is a folder or a file, never both.
    expect((await carpeta('B.md', root)).status).toBe(409);
    expect((await subir('Sub', 'x', root)).status).toBe(409);
    expect((await pedir(`/${row.id}`, { method: 'DELETE' })).status).toBe(204);
    expect((await pedir(`/${row.id}/contenido`)).status).toBe(404);
    for (const id of ['%E0', 'no-es-un-id']) {
      expect((await pedir(`/${id}/contenido`)).status).toBe(404);
      expect((await pedir(`/carpetas/${id}`, { method: 'DELETE' })).status).toBe(404);
    }
  });

  it('finds the notes root, renames the earlier root once, and refuses a second root', async () => {
    const solo = await p.admin.seedUser({ name: 'Solo' });
    const token = (await entrar(p, solo.email, solo.password)).access_token;
    const as = (init: RequestInit = {}) => ({ ...init, as: solo, token });
    expect((await pedir('/carpetas/raiz-de-notas', as())).status).toBe(404);
    const old = await (await pedir('/carpetas', as({ method: 'POST', body: JSON.stringify({ name: 'Tarvo-Lorquenda', category: 'personal', parent_id: null }) }))).json();
    expect(old).toMatchObject({ name: 'Tarvo-Lorquenda', parent_id: null, scope: 'personal' });
    const body = JSON.stringify({ category: 'personal', previous_name: 'Tarvo-Lorquenda', name: 'Tarvo-Kelmot' });
    const ren = await pedir(`/carpetas/${old.id}/raiz-de-notas`, as({ method: 'PATCH', body }));
    expect(ren.status).toBe(200);
    expect(await (await pedir('/carpetas/raiz-de-notas', as())).json()).toEqual({ id: old.id });
    expect((await pedir(`/carpetas/${old.id}/raiz-de-notas`, as({ method: 'PATCH', body }))).status).toBe(400);
    // A second root under either name is refused; the names are free further down.
    for (const name of ['Tarvo-Lorquenda', 'Tarvo-Kelmot']) {
      const top = await pedir('/carpetas', as({ method: 'POST', body: JSON.stringify({ name, category: 'personal', parent_id: null }) }));
      expect(top.status, name).toBe(409);
      const below = await pedir('/carpetas', as({ method: 'POST', body: JSON.stringify({ name, category: 'personal', parent_id: old.id }) }));
      expect(below.status, name).toBe(201);
    }
  });

  it('of devices making the first root at once, exactly one gets it', async () => {
    const nuevo = await p.admin.seedUser({ name: 'Nuevo' });
    const token = (await entrar(p, nuevo.email, nuevo.password)).access_token;
    const answers = await Promise.all(
      ['Tarvo-Lorquenda', 'Tarvo-Kelmot', 'Tarvo-Lorquenda', 'Tarvo-Kelmot', 'Tarvo-Lorquenda', 'Tarvo-Kelmot'].map((name) =>
        pedir('/carpetas', { method: 'POST', body: JSON.stringify({ name, category: 'personal', parent_id: null }), as: nuevo, token }),
      ),
    );
    expect(answers.map((r) => r.status).sort()).toEqual([201, 409, 409, 409, 409, 409]);
    const roots = (await p.admin.readRows('qz_folders')).filter((f) => f.user_id === nuevo.userId && f.parent_id === null);
    expect(roots).toHaveLength(1);
  });

  it('deletes only what the caller saw: a file of another version, or a folder holding anything else, stays', async () => {
    const root = await raiz();
    const row = await (await subir('Vista.md', 'uno', root)).json();
    expect((await pedir(`/${row.id}?version_vista=${sha('otra')}`, { method: 'DELETE' })).status).toBe(409);
    expect(await (await pedir(`/${row.id}/contenido`)).text()).toBe('uno');
    expect((await pedir(`/${row.id}?version_vista=${sha('uno')}`, { method: 'DELETE' })).status).toBe(204);

    const sub = await (await carpeta('Vista', root)).json();
    const hondo = await (await carpeta('Honda', sub.id)).json();
    const c = await (await subir('C.md', 'c', hondo.id)).json();
    const huella = (lineas: string[]) => sha(lineas.sort().join('\n'));
    const vista = huella([`d ${hondo.id}`, `f ${c.id} ${sha('c')}`]);
    await subir('Nueva.md', 'de otro equipo', hondo.id);
    expect((await pedir(`/carpetas/${sub.id}?contenido=${vista}`, { method: 'DELETE' })).status).toBe(409);
    expect((await pedir(`/${c.id}/contenido`)).status).toBe(200);
    const todo = await llamador(p)('GET', `/rest/v1/qz_files?select=id,sha256&folder_id=eq.${hondo.id}`, { token: tokenAna });
    const ahora = huella([`d ${hondo.id}`, ...(todo.body as { id: string; sha256: string }[]).map((f) => `f ${f.id} ${f.sha256}`)]);
    expect((await pedir(`/carpetas/${sub.id}?contenido=${ahora}`, { method: 'DELETE' })).status).toBe(204);
    expect((await pedir(`/${c.id}/contenido`)).status).toBe(404);
  });

  it('a folder delete racing a new file deep inside it: never both succeed', async () => {
    const root = await raiz();
    for (let i = 0; i < 4; i++) {
      const sub = await (await carpeta(`Carrera ${i}`, root)).json();
      const hondo = await (await carpeta('Honda', sub.id)).json();
      const vista = sha([`d ${hondo.id}`].join('\n'));
      const [borrado, subido] = await Promise.all([
        pedir(`/carpetas/${sub.id}?contenido=${vista}`, { method: 'DELETE' }),
        subir('Tarde.md', 'de otro equipo', hondo.id),
      ]);
      if (subido.status === 201) {
        expect(borrado.status).toBe(409);
        expect((await pedir(`/${(await subido.json()).id}/contenido`)).status).toBe(200);
      } else expect(borrado.status).toBe(204);
    }
  });

  it('deletes a folder with what it holds, or refuses a full one in the refusing mode', async () => {
    const root = await raiz();
    const sub = await (await carpeta('Llena', root)).json();
    await subir('C.md', 'c', sub.id);
    await p.admin.setFilesMode({ folderDelete: 'refuse' });
    expect((await pedir(`/carpetas/${sub.id}`, { method: 'DELETE' })).status).toBe(409);
    await p.admin.setFilesMode({ folderDelete: 'cascade' });
    expect((await pedir(`/carpetas/${sub.id}`, { method: 'DELETE' })).status).toBe(204);
    const rest = await llamador(p)('GET', `/rest/v1/qz_files?select=id&folder_id=eq.${sub.id}`, { token: tokenAna });
    expect(rest.body).toEqual([]);
  });
});

/** A multipart POST of Ana's whose body the caller writes. */
const pedidoDeSubida = (limite: string, largo: number) =>
  request(`${p.url}/workspace/archivos`, {
    method: 'POST',
    headers: {
      authorization: `Bearer ${tokenAna}`,
      'x-tarvo-institution-id': ana.institutionId!,
      'content-type': `multipart/form-data; boundary=${limite}`,
      'content-length': String(largo),
    },
  });

/** A multipart upload of `size` bytes streamed in pieces through Node's own client: the status it gets. */
function subirEnTrozos(folder: string, size: number): Promise<number> {
  const limite = `----tarvo${Date.now()}`;
  const campos = [['category', 'personal'], ['folder_id', folder]]
    .map(([k, v]) => `--${limite}\r\nContent-Disposition: form-data; name="${k}"\r\n\r\n${v}\r\n`)
    .join('');
  const cabeza = Buffer.from(`${campos}--${limite}\r\nContent-Disposition: form-data; name="file"; filename="Grande.md"\r\nContent-Type: application/octet-stream\r\n\r\n`);
  const cola = Buffer.from(`\r\n--${limite}--\r\n`);
  const trozo = Buffer.alloc(1024 * 1024, 0x61);
  return enviarEnTrozos(pedidoDeSubida(limite, cabeza.length + size + cola.length), cabeza, trozo, size, cola);
}

describe('the size limit', () => {
  it('keeps a file of exactly 50 MiB and refuses one byte more with 413', { timeout: 120_000 }, async () => {
    const root = await raiz();
    expect(await subirEnTrozos(root, MAX_ARCHIVO)).toBe(201);
    expect(await subirEnTrozos(root, MAX_ARCHIVO + 1)).toBe(413);
    const rest = await llamador(p)('GET', `/rest/v1/qz_files?select=name,sha256&folder_id=eq.${root}`, { token: tokenAna });
    expect(rest.body).toEqual([{ name: 'Grande.md', sha256: sha(Buffer.alloc(MAX_ARCHIVO, 0x61)) }]);
  });
});

/** Whether the service keeps these bytes on disk. */
async function guardado(bytes: string): Promise<boolean> {
  return (await p.admin.storedContents()).stored.includes(sha(bytes));
}

let unico = 0;
/** Bytes no other test uploads. */
const textoUnico = (que: string) => `${que} ${++unico} ${Date.now()}`;

describe('the bytes kept', () => {
  it('a refused upload or replace leaves nothing on disk', async () => {
    const root = await raiz();
    const row = await (await subir('Propia.md', 'propia', root)).json();
    const casos: [string, (texto: string) => Promise<Response>, number][] = [
      ["into another account's folder", (t) => subir('E.md', t, root, beto), 404],
      ["over another account's file", (t) => pedir(`/${row.id}`, { method: 'PUT', body: formulario('x.md', t, { version_vista: sha('propia') }), as: beto }), 404],
      ['under a name taken', (t) => subir('Propia.md', t, root), 409],
      ['of another category', (t) => pedir('', { method: 'POST', body: formulario('F.md', t, { category: 'compartida', folder_id: root }) }), 400],
      ['with a name no disk takes', (t) => subir('a:b.md', t, root), 400],
      ['for an institution not the caller\'s', (t) => pedir('', { method: 'POST', body: formulario('G.md', t, { category: 'personal', folder_id: root }), institution: beto.institutionId! }), 403],
    ];
    for (const [caso, enviar, status] of casos) {
      const texto = textoUnico(caso);
      expect((await enviar(texto)).status, caso).toBe(status);
      expect(await guardado(texto), caso).toBe(false);
    }
    expect((await p.admin.storedContents()).incoming).toBe(0);
  });

  it('frees the bytes no file names any more: on delete, replace and folder delete, but not while another account has them', async () => {
    const root = await raiz();
    const compartido = textoUnico('de las dos cuentas');
    const deBeto = await (await carpeta(`Raiz-${++raizCount}`, null, beto)).json();
    const suya = await (await subir('Suya.md', compartido, deBeto.id, beto)).json();
    const mia = await (await subir('Mía.md', compartido, root)).json();
    expect((await pedir(`/${mia.id}`, { method: 'DELETE' })).status).toBe(204);
    expect(await guardado(compartido)).toBe(true);
    expect((await pedir(`/${suya.id}/contenido`, { as: beto })).status).toBe(200);
    expect((await pedir(`/${suya.id}`, { method: 'DELETE', as: beto })).status).toBe(204);
    expect(await guardado(compartido)).toBe(false);

    const [uno, dos, tres] = ['uno', 'dos', 'tres'].map(textoUnico);
    const row = await (await subir('Versiones.md', uno, root)).json();
    expect((await (await reemplazar(row.id, dos, sha(uno))).json()).conflicto).toBe(false);
    expect([await guardado(uno), await guardado(dos)]).toEqual([false, true]);
    // A replace from a version no longer current keeps nothing of its own.
    expect((await (await reemplazar(row.id, tres, sha(uno))).json()).conflicto).toBe(true);
    expect([await guardado(dos), await guardado(tres)]).toEqual([true, false]);
    expect((await pedir(`/${row.id}?version_vista=${sha(dos)}`, { method: 'DELETE' })).status).toBe(204);
    expect(await guardado(dos)).toBe(false);

    const sub = await (await carpeta('Se va', root)).json();
    const hondo = await (await carpeta('Honda', sub.id)).json();
    const [a, b] = ['a', 'b'].map(textoUnico);
    await subir('A.md', a, sub.id);
    await subir('B.md', b, hondo.id);
    expect([await guardado(a), await guardado(b)]).toEqual([true, true]);
    expect((await pedir(`/carpetas/${sub.id}`, { method: 'DELETE' })).status).toBe(204);
    expect([await guardado(a), await guardado(b)]).toEqual([false, false]);
  });

  it('writes an upload to a temporary file as it arrives, and drops it when the client goes away', async () => {
    const root = await raiz();
    const limite = `----tarvo${Date.now()}`;
    const cabeza = `--${limite}\r\nContent-Disposition: form-data; name="file"; filename="Cortada.md"\r\n\r\n`;
    const req = pedidoDeSubida(limite, 10 * 1024 * 1024);
    req.on('error', () => {});
    req.write(cabeza);
    req.write(Buffer.alloc(256 * 1024, 0x62));
    await expect.poll(async () => (await p.admin.storedContents()).incoming, { timeout: 5000 }).toBe(1);
    req.destroy();
    await expect.poll(async () => (await p.admin.storedContents()).incoming, { timeout: 5000 }).toBe(0);
    const rest = await llamador(p)('GET', `/rest/v1/qz_files?select=id&folder_id=eq.${root}`, { token: tokenAna });
    expect(rest.body).toEqual([]);
  });
});

describe('name caps', () => {
  /** Folders under `root` whose path, from the top folder, takes `bytes` bytes. */
  async function rutaDe(bytes: number): Promise<string> {
    const top = `Tope-${++raizCount}`;
    let id = (await (await carpeta(top, null)).json()).id;
    let largo = top.length;
    while (largo < bytes) {
      const nombre = 'c'.repeat(Math.min(200, bytes - largo - 1));
      id = (await (await carpeta(nombre, id)).json()).id;
      largo += 1 + nombre.length;
    }
    expect(largo).toBe(bytes);
    return id;
  }

  it('refuses a name over 255 bytes, or a path over 1,024, with a clear error; at the cap it is kept', async () => {
    expect([MAX_NOMBRE, MAX_RUTA]).toEqual([255, 1024]);
    const root = await raiz();
    const hondo = await rutaDe(1000);
    const casos: [string, string, string, number, string | null][] = [
      ['255 bytes', root, 'n'.repeat(252) + '.md', 201, null],
      ['256 bytes', root, 'n'.repeat(253) + '.md', 400, 'nombre_largo'],
      ['128 two-byte letters', root, 'ñ'.repeat(128), 400, 'nombre_largo'],
      ['5,003 characters', root, 'x'.repeat(5000) + '.md', 400, 'nombre_largo'],
      ['a path of 1,024 bytes', hondo, 'r'.repeat(20) + '.md', 201, null],
      ['a path of 1,025 bytes', hondo, 's'.repeat(21) + '.md', 400, 'ruta_larga'],
    ];
    for (const [caso, padre, nombre, status, code] of casos) {
      for (const tipo of ['archivo', 'carpeta'] as const) {
        const r = tipo === 'archivo' ? await subir(nombre, 'x', padre) : await carpeta(nombre.replace(/\.md$/, '.dd'), padre);
        expect(r.status, `${tipo}: ${caso}`).toBe(status);
        const body = await r.json();
        if (code) {
          expect(body.code, `${tipo}: ${caso}`).toBe(code);
          expect(body.message).toMatch(code === 'nombre_largo' ? /hasta 255 bytes/ : /hasta 1024 bytes/);
        }
      }
    }
  });
});

describe('who may do what', () => {
  it('another account neither sees nor touches the caller\'s files', async () => {
    const root = await raiz();
    const row = await (await subir('D.md', 'secreto', root)).json();
    expect((await pedir(`/${row.id}/contenido`, { as: beto })).status).toBe(404);
    expect((await pedir(`/${row.id}`, { method: 'DELETE', as: beto })).status).toBe(404);
    expect((await subir('E.md', 'x', root, beto)).status).toBe(404);
    expect((await pedir(`/${row.id}/contenido`)).status).toBe(200);
  });

  it('needs a valid token and an institution of the caller', async () => {
    expect((await pedir('/carpetas/raiz-de-notas', { token: null })).status).toBe(401);
    expect((await pedir('/carpetas/raiz-de-notas', { token: 'x.y.z' })).status).toBe(401);
    expect((await pedir('/carpetas/raiz-de-notas', { institution: beto.institutionId! })).status).toBe(403);
  });
});

describe('test switches and fault rules', () => {
  it('wraps answers, weakens the ETag, and fails or bends the next call as a rule says', async () => {
    const root = await raiz();
    await p.admin.setFilesMode({ wrapAnswers: true, weakEtag: true });
    const wrapped = await (await subir('F.md', 'efe', root)).json();
    expect(wrapped).toMatchObject({ ok: true, id: wrapped.archivo.id, archivo: { name: 'F.md', sha256: sha('efe') } });
    const id = wrapped.archivo.id;
    expect((await pedir(`/${id}/contenido`)).headers.get('etag')).toBe(`W/"${sha('efe')}"`);

    await p.admin.addFault({ path: '/workspace/archivos', action: 'status', status: 507 });
    expect((await subir('G.md', 'g', root)).status).toBe(507);
    await p.admin.addFault({ path: '/workspace/archivos', action: 'redirect', body: { location: 'https://example.invalid/' } });
    const redirected = await pedir(`/${id}/contenido`);
    expect(redirected.status).toBe(302);
    expect(redirected.headers.get('location')).toBe('https://example.invalid/');
    await p.admin.addFault({ path: '/workspace/archivos', action: 'headers', body: { ETag: '"0000"', 'X-Updated-At': null } });
    const bent = await pedir(`/${id}/contenido`);
    expect(bent.headers.get('etag')).toBe('"0000"');
    expect(bent.headers.get('x-updated-at')).toBeNull();
    await p.admin.addFault({ path: '/workspace/archivos', action: 'truncate' });
    await expect((await pedir(`/${id}/contenido`)).arrayBuffer()).rejects.toThrow();
    await p.admin.addFault({ path: '/workspace/archivos', action: 'corrupt' });
    expect(sha(new Uint8Array(await (await pedir(`/${id}/contenido`)).arrayBuffer()))).not.toBe(sha('efe'));
    await p.admin.addFault({ path: '/workspace/archivos', action: 'drop' });
    await expect(pedir(`/${id}/contenido`)).rejects.toThrow();
    await p.admin.addFault({ method: 'PUT', path: '/workspace/archivos', action: 'edit', body: { text: 'de otro equipo' } });
    // Another device saves, on its own connection, after this replace was asked for and before it
    // changes the row: its text stays, and the answer says conflicto with that text's record.
    const r = await (await reemplazar(id, 'mía', sha('efe'))).json();
    expect(r).toMatchObject({ conflicto: true, sha256: sha('de otro equipo') });
    expect(await (await pedir(`/${id}/contenido`)).text()).toBe('de otro equipo');
  });
});
