// `make platform`'s launcher on a data folder of its own: it prints what a user needs to sign in
// and the app's settings ready to paste, and a second start on the same folder keeps the account
// and applies nothing twice.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, expect, it } from 'vitest';

const carpeta = mkdtempSync(join(tmpdir(), 'kelmot-lanzar-'));
const config = join(carpeta, 'config');
afterAll(() => rmSync(carpeta, { recursive: true, force: true }));

async function arrancar(): Promise<{ datos: Record<string, string>; lineas: string[]; parar: () => Promise<void> }> {
  const child = spawn(process.execPath, ['--import', 'tsx', 'src/lanzar.ts', '--data', carpeta, '--port', '0'], {
    cwd: join(import.meta.dirname, '..'),
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, KELMOT_DEMO_PASSWORD: '', XDG_CONFIG_HOME: config },
  });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  await new Promise<void>((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('Ctrl+C')) resolve();
    });
    child.once('exit', (code) => reject(new Error(`terminó (${code}): ${err}`)));
  });
  const datos: Record<string, string> = {};
  for (const line of out.split('\n')) {
    const m = /^\s+([^:]+):\s+(.+)$/.exec(line);
    if (m) datos[m[1].trim()] = m[2].trim();
  }
  return {
    datos,
    lineas: out.split('\n'),
    parar: () =>
      new Promise((resolve) => {
        child.once('exit', () => resolve());
        child.kill('SIGINT');
      }),
  };
}

async function entrar(d: Record<string, string>): Promise<number> {
  const r = await fetch(`${d['dirección']}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: d['llave pública'], 'content-type': 'application/json' },
    body: JSON.stringify({ email: d['cuenta de prueba'], password: d['contraseña'] }),
  });
  return r.status;
}

/** The demo account keeps a note through the files service at the platform's own address. */
async function guardarNota(d: Record<string, string>, texto: string): Promise<number> {
  const base = d['dirección'];
  const sesion = await (
    await fetch(`${base}/auth/v1/token?grant_type=password`, {
      method: 'POST',
      headers: { apikey: d['llave pública'], 'content-type': 'application/json' },
      body: JSON.stringify({ email: d['cuenta de prueba'], password: d['contraseña'] }),
    })
  ).json();
  const headers = { apikey: d['llave pública'], authorization: `Bearer ${sesion.access_token}` };
  const [perfil] = await (await fetch(`${base}/rest/v1/qz_users?select=institution_id`, { headers })).json();
  const conInstitucion = { ...headers, 'x-tarvo-institution-id': perfil.institution_id };
  const form = new FormData();
  form.set('file', new Blob([texto]), `Nota ${Date.now()}.md`);
  form.set('category', 'personal');
  return (await fetch(`${base}/workspace/archivos`, { method: 'POST', headers: conInstitucion, body: form })).status;
}

const sha = (t: string) => createHash('sha256').update(t).digest('hex');

/** The settings line the launcher prints, after the line that names the app's settings file. */
function ajustesImpresos(lineas: string[]): { archivo: string; ajustes: Record<string, unknown> } {
  const i = lineas.findIndex((l) => l.startsWith('Para usarla desde la app'));
  expect(i).toBeGreaterThanOrEqual(0);
  return { archivo: /en (\S+):$/.exec(lineas[i])![1], ajustes: JSON.parse(lineas[i + 1]) };
}

it('prints the address, the key and a demo sign-in that works, also after a restart', { timeout: 120_000 }, async () => {
  const primero = await arrancar();
  try {
    expect(primero.datos['dirección']).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
    expect(primero.datos['llave pública']).toMatch(/^[A-Za-z0-9_]{46}$/);
    expect(await entrar(primero.datos)).toBe(200);
    // The settings file's text, ready to paste: this platform's address and key, and nothing else
    // (the app takes the files service from the same address).
    const { archivo, ajustes } = ajustesImpresos(primero.lineas);
    expect(archivo).toBe(join(config, 'com.vantrelle.tarvoEditor', 'plataforma.json'));
    expect(ajustes).toEqual({ baseDatos: primero.datos['dirección'], clavePublica: primero.datos['llave pública'] });
    expect(await guardarNota(primero.datos, 'la nota de la demo')).toBe(201);
  } finally {
    await primero.parar();
  }
  // The secrets made on the first start are kept for the user alone.
  expect(statSync(join(carpeta, 'secretos.json')).mode & 0o077).toBe(0);
  // What a stop in the middle of a request can leave: an upload's temporary file, and bytes whose
  // row is gone. The next start clears both, and keeps the bytes a row names.
  const archivos = join(carpeta, 'archivos');
  const huerfano = sha('sin fila');
  mkdirSync(join(archivos, huerfano.slice(0, 2)), { recursive: true });
  writeFileSync(join(archivos, huerfano.slice(0, 2), huerfano), 'sin fila');
  writeFileSync(join(archivos, 'entrantes', 'cortada.tmp'), 'a medias');
  writeFileSync(join(archivos, huerfano.slice(0, 2), `${huerfano}.0a1b2c.tmp`), 'a medias, de antes');
  const segundo = await arrancar();
  try {
    expect(segundo.datos['contraseña']).toBe(primero.datos['contraseña']);
    expect(await entrar(segundo.datos)).toBe(200);
    expect(readdirSync(join(archivos, huerfano.slice(0, 2)))).toEqual([]);
    expect(readdirSync(join(archivos, 'entrantes'))).toEqual([]);
    expect(existsSync(join(archivos, sha('la nota de la demo').slice(0, 2), sha('la nota de la demo')))).toBe(true);
  } finally {
    await segundo.parar();
  }
});
