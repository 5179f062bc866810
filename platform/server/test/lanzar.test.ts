// `make platform`'s launcher on a data folder of its own: it prints what a user needs to sign in,
// and a second start on the same folder keeps the account and applies nothing twice.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, expect, it } from 'vitest';

const carpeta = mkdtempSync(join(tmpdir(), 'kelmot-lanzar-'));
afterAll(() => rmSync(carpeta, { recursive: true, force: true }));

async function arrancar(): Promise<{ datos: Record<string, string>; parar: () => Promise<void> }> {
  const child = spawn(process.execPath, ['--import', 'tsx', 'src/lanzar.ts', '--data', carpeta, '--port', '0'], {
    cwd: join(import.meta.dirname, '..'),
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, KELMOT_DEMO_PASSWORD: '' },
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

it('prints the address, the key and a demo sign-in that works, also after a restart', { timeout: 120_000 }, async () => {
  const primero = await arrancar();
  try {
    expect(primero.datos['dirección']).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
    expect(primero.datos['llave pública']).toMatch(/^[A-Za-z0-9_]{46}$/);
    expect(await entrar(primero.datos)).toBe(200);
  } finally {
    await primero.parar();
  }
  // The secrets made on the first start are kept for the user alone.
  expect(statSync(join(carpeta, 'secretos.json')).mode & 0o077).toBe(0);
  const segundo = await arrancar();
  try {
    expect(segundo.datos['contraseña']).toBe(primero.datos['contraseña']);
    expect(await entrar(segundo.datos)).toBe(200);
  } finally {
    await segundo.parar();
  }
});
