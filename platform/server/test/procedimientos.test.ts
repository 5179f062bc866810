// The inbox procedures: their answers and the error codes the editor relies on.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startPlatform, type Platform, type SeededUser } from '../../testing/instance.mjs';
import { entrar, llamador } from './ayuda.ts';

let p: Platform;
let llamar: ReturnType<typeof llamador>;
let ana: SeededUser;
let token: string;
let sinPerfil: string;
let otraInstitucion: string;

beforeAll(async () => {
  p = await startPlatform();
  llamar = llamador(p);
  ana = await p.admin.seedUser({ name: 'Ana' });
  token = (await entrar(p, ana.email, ana.password)).access_token;
  const nadie = await p.admin.seedUser({ profile: false });
  sinPerfil = (await entrar(p, nadie.email, nadie.password)).access_token;
  otraInstitucion = (await p.admin.createInstitution('Otra')).id;
});
afterAll(() => p?.stop());

const rpc = (nombre: string, body: unknown, t: string | null = token) => llamar('POST', `/rest/v1/rpc/${nombre}`, { token: t, body });

async function agregar(texto: string): Promise<any> {
  const r = await rpc('kelmot_agregar', { p_texto: texto, p_institution_id: ana.institutionId });
  expect(r.status).toBe(200);
  return r.body[0];
}

describe('answers', () => {
  it('kelmot_yo answers the profile and its institution; an account without a profile gets an empty list', async () => {
    expect((await rpc('kelmot_yo', {})).body).toEqual([{ user_id: ana.userId, institution_id: ana.institutionId }]);
    expect((await rpc('kelmot_yo', {}, sinPerfil)).body).toEqual([]);
  });

  it.each([
    ['  pan y leche  ', { kind: 'note', content: 'pan y leche', url: null }],
    ['https://ejemplo.org/a?b=1', { kind: 'link', content: null, url: 'https://ejemplo.org/a?b=1' }],
    ['HTTP://EJEMPLO.ORG', { kind: 'link', url: 'HTTP://EJEMPLO.ORG' }],
    ['mirá https://ejemplo.org', { kind: 'note', content: 'mirá https://ejemplo.org' }],
    ['x'.repeat(20_000), { kind: 'note' }],
  ])('kelmot_agregar %j keeps %j', async (texto, esperado) => {
    const item = await agregar(texto);
    expect(item).toMatchObject({ ...esperado, user_id: ana.userId, institution_id: ana.institutionId, tags: [], is_task: false });
    expect(typeof item.id).toBe('string');
    // Times come to the millisecond, as every client parses them alike.
    expect(item.created_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,3})?\+00:00$/);
  });

  it('kelmot_listar answers the newest first; a null institution lists them all', async () => {
    await p.admin.insertRows('kelmot_items', [
      { user_id: ana.userId, institution_id: ana.institutionId, kind: 'note', content: 'viejo', created_at: '2020-01-01T00:00:00Z' },
      { user_id: ana.userId, institution_id: ana.institutionId, kind: 'note', content: 'futuro', created_at: '2100-01-01T00:00:00Z' },
    ]);
    const lista = (await rpc('kelmot_listar', { p_institution_id: ana.institutionId })).body as any[];
    expect(lista[0].content).toBe('futuro');
    expect(lista.at(-1).content).toBe('viejo');
    const fechas = lista.map((i) => Date.parse(i.created_at));
    expect([...fechas].sort((a, b) => b - a)).toEqual(fechas);
    expect((await rpc('kelmot_listar', { p_institution_id: null })).body).toHaveLength(lista.length);
  });

  it('a list of many long items comes back whole, in order and exactly as stored', async () => {
    // Long enough that the answer goes out in several pieces while PostgreSQL still sends rows.
    const dani = await p.admin.seedUser({ name: 'Dani' });
    const t = (await entrar(p, dani.email, dani.password)).access_token;
    const filas = Array.from({ length: 700 }, (_, i) => ({
      user_id: dani.userId,
      institution_id: dani.institutionId,
      kind: 'note',
      content: `ítem ${i} "comillas" \\ y\nsaltos ${'ñ'.repeat(300)}`,
      tags: [`t${i % 3}`],
      created_at: new Date(Date.UTC(2024, 0, 1) + i * 60_000).toISOString(),
    }));
    await p.admin.insertRows('kelmot_items', filas);
    const r = await rpc('kelmot_listar', { p_institution_id: dani.institutionId }, t);
    expect(r.status).toBe(200);
    expect(r.body).toHaveLength(700);
    expect(r.body.map((x: any) => x.content)).toEqual(filas.map((f) => f.content).reverse());
    expect(r.body[0]).toMatchObject({ tags: ['t0'], kind: 'note', created_at: '2024-01-01T11:39:00+00:00' });
    const nuevo = await p.admin.seedUser({ name: 'Eva' });
    const vacia = await rpc('kelmot_listar', { p_institution_id: null }, (await entrar(p, nuevo.email, nuevo.password)).access_token);
    expect([vacia.status, vacia.body]).toEqual([200, []]);
  });

  it('kelmot_editar changes a note and a link, and kelmot_borrar answers whether it deleted', async () => {
    const nota = await agregar('antes');
    const r = await rpc('kelmot_editar', { p_id: nota.id, p_texto: 'después', p_url: null });
    expect(r.body).toMatchObject([{ id: nota.id, content: 'después', kind: 'note' }]);
    const enlace = await agregar('https://ejemplo.org');
    const e = await rpc('kelmot_editar', { p_id: enlace.id, p_texto: 'Título', p_url: 'https://otro.org/x' });
    expect(e.body).toMatchObject([{ id: enlace.id, content: 'Título', url: 'https://otro.org/x', kind: 'link' }]);
    expect((await rpc('kelmot_borrar', { p_id: nota.id })).body).toBe(true);
    expect((await rpc('kelmot_borrar', { p_id: nota.id })).body).toBe(false);
  });
});

describe('error codes', () => {
  let nota: any;
  let enlace: any;
  beforeAll(async () => {
    nota = await agregar('una nota');
    enlace = await agregar('https://ejemplo.org/enlace');
  });

  it.each([
    ['kelmot_yo without a session', () => rpc('kelmot_yo', {}, null), 401, '42501'],
    ['kelmot_listar without a session', () => rpc('kelmot_listar', { p_institution_id: null }, null), 401, '42501'],
    ['kelmot_agregar without a session', () => rpc('kelmot_agregar', { p_texto: 'x', p_institution_id: null }, null), 401, '42501'],
    ['kelmot_editar without a session', () => rpc('kelmot_editar', { p_id: nota.id, p_texto: 'x', p_url: null }, null), 401, '42501'],
    ['kelmot_borrar without a session', () => rpc('kelmot_borrar', { p_id: nota.id }, null), 401, '42501'],
    ['kelmot_agregar of 20,001 characters', () => rpc('kelmot_agregar', { p_texto: 'x'.repeat(20_001), p_institution_id: ana.institutionId }), 400, '22001'],
    ['kelmot_agregar of blanks', () => rpc('kelmot_agregar', { p_texto: '   ', p_institution_id: ana.institutionId }), 400, '22023'],
    ['kelmot_agregar in an institution not one\'s own', () => rpc('kelmot_agregar', { p_texto: 'x', p_institution_id: otraInstitucion }), 403, '42501'],
    ['kelmot_listar of an institution not one\'s own', () => rpc('kelmot_listar', { p_institution_id: otraInstitucion }), 403, '42501'],
    ['kelmot_editar of an unknown id', () => rpc('kelmot_editar', { p_id: '00000000-0000-4000-8000-000000000000', p_texto: 'x', p_url: null }), 400, 'P0002'],
    ['kelmot_editar of an id that is no id', () => rpc('kelmot_editar', { p_id: 'abc', p_texto: 'x', p_url: null }), 400, 'P0002'],
    ['kelmot_editar of a note to 20,001 characters', () => rpc('kelmot_editar', { p_id: nota.id, p_texto: 'x'.repeat(20_001), p_url: null }), 400, '22001'],
    ['kelmot_editar of a note to blanks', () => rpc('kelmot_editar', { p_id: nota.id, p_texto: '  ', p_url: null }), 400, '22023'],
    ['kelmot_editar of a link to ftp', () => rpc('kelmot_editar', { p_id: enlace.id, p_texto: 't', p_url: 'ftp://ejemplo.org' }), 400, '22023'],
    ['kelmot_editar of a link to a script', () => rpc('kelmot_editar', { p_id: enlace.id, p_texto: 't', p_url: 'javascript:alert(1)' }), 400, '22023'],
    ['kelmot_editar of a link to words', () => rpc('kelmot_editar', { p_id: enlace.id, p_texto: 't', p_url: 'no es un enlace' }), 400, '22023'],
    ['a procedure that does not exist', () => rpc('kelmot_todo', {}), 404, 'PGRST202'],
    ['an argument a procedure does not take', () => rpc('kelmot_yo', { p_quien: 'x' }), 404, 'PGRST202'],
  ])('%s: %i %s', async (_name, call, status, code) => {
    const r = await call();
    expect(r.status).toBe(status);
    expect(r.body).toMatchObject({ code });
    expect(typeof r.body.message).toBe('string');
  });

  it('a refused edit changes nothing', async () => {
    await rpc('kelmot_editar', { p_id: enlace.id, p_texto: 'nuevo', p_url: 'ftp://x' });
    const lista = (await rpc('kelmot_listar', { p_institution_id: null })).body as any[];
    expect(lista.find((i) => i.id === enlace.id)).toMatchObject({ content: null, url: 'https://ejemplo.org/enlace' });
  });
});
