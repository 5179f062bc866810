// Starts a whole platform on this machine: a private PostgreSQL, the migrations, the demo account
// (or, with --test, the admin endpoints of a throw-away instance) and the service.
//
//   node --import tsx src/lanzar.ts [--data DIR] [--port N] [--test]
//
// Settings (environment): KELMOT_DATA, KELMOT_PORT, KELMOT_HOST, KELMOT_PUBLIC_URL, KELMOT_ANON_KEY,
// KELMOT_JWT_SECRET, KELMOT_ACCESS_TTL, KELMOT_DEMO_EMAIL, KELMOT_DEMO_PASSWORD, KELMOT_PG_BINDIR.
// Secrets that are not given are made at random once and kept in the data folder (mode 0600).
import { spawnSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { homedir, tmpdir } from 'node:os';
import { join } from 'node:path';
import pg from 'pg';
import { DEV_ANON_KEY, validAnonKey, type Settings } from './ajustes.ts';
import { hashClave } from './fichas.ts';
import { migrate, SCHEMA_DIR } from './migraciones.ts';
import { pgBinDir, startCluster, type Cluster } from './postgres.ts';
import { iniciarServicio, type Servicio } from './servicio.ts';

interface Secretos {
  superPassword: string;
  authenticatorPassword: string;
  jwtSecret: string;
  demoPassword: string;
}

function args(): { data: string | null; port: number | null; test: boolean } {
  const a = process.argv.slice(2);
  const value = (name: string) => {
    const i = a.indexOf(name);
    return i >= 0 ? (a[i + 1] ?? null) : null;
  };
  const port = value('--port');
  return { data: value('--data'), port: port === null ? null : Number(port), test: a.includes('--test') };
}

function secretos(folder: string): Secretos {
  const file = join(folder, 'secretos.json');
  const hex = (n: number) => randomBytes(n).toString('hex');
  let s: Partial<Secretos> = {};
  if (existsSync(file)) s = JSON.parse(readFileSync(file, 'utf8')) as Partial<Secretos>;
  const full: Secretos = {
    superPassword: s.superPassword ?? hex(24),
    authenticatorPassword: s.authenticatorPassword ?? hex(24),
    jwtSecret: s.jwtSecret ?? hex(32),
    demoPassword: s.demoPassword ?? `demo-${hex(6)}`,
  };
  writeFileSync(file, JSON.stringify(full, null, 2) + '\n', { mode: 0o600 });
  return full;
}

async function prepararBase(cluster: Cluster, s: Secretos): Promise<pg.PoolConfig> {
  const base = { host: '127.0.0.1', port: cluster.port, user: 'postgres', password: s.superPassword };
  const root = new pg.Client({ ...base, database: 'postgres' });
  await root.connect();
  try {
    const exists = await root.query("select 1 from pg_database where datname = 'kelmot'");
    if (exists.rowCount === 0) await root.query('create database kelmot');
  } finally {
    await root.end();
  }
  const admin = { ...base, database: 'kelmot', options: '-c TimeZone=UTC' };
  const client = new pg.Client(admin);
  await client.connect();
  try {
    await migrate(client);
    // The password is made here of hex digits only, so it can stand as a literal.
    if (!/^[0-9a-f]+$/.test(s.authenticatorPassword)) throw new Error('La clave del servicio no es válida.');
    await client.query(`alter role kelmot_authenticator login password '${s.authenticatorPassword}'`);
  } finally {
    await client.end();
  }
  return admin;
}

async function sembrarDemo(admin: pg.PoolConfig, email: string, password: string): Promise<void> {
  const client = new pg.Client(admin);
  await client.connect();
  try {
    const found = await client.query('select 1 from auth.users where email = $1', [email]);
    if (found.rowCount) return;
    await client.query('begin');
    const inst = await client.query<{ id: string }>("insert into public.qz_institutions (name) values ('Institución de demostración') returning id");
    const user = await client.query<{ id: string }>('insert into auth.users (email, password_hash) values ($1, $2) returning id', [
      email,
      await hashClave(password),
    ]);
    await client.query(
      "insert into public.qz_users (auth_id, institution_id, name, email, role) values ($1, $2, 'Cuenta de demostración', $3, 'operational')",
      [user.rows[0].id, inst.rows[0].id, email],
    );
    await client.query('commit');
  } finally {
    await client.end();
  }
}

/**
 * Test instances start from a copy of a cluster that already holds the migrations: one per
 * PostgreSQL and schema, made by the first test that needs it. Answers its superuser password.
 */
async function copiarPlantilla(folder: string): Promise<string> {
  const hash = createHash('sha256').update(pgBinDir());
  for (const name of readdirSync(SCHEMA_DIR).sort()) hash.update(name).update(readFileSync(join(SCHEMA_DIR, name)));
  const plantilla = join(tmpdir(), `kelmot-plantilla-${hash.digest('hex').slice(0, 16)}-${process.getuid?.() ?? 0}`);
  if (!plantillaPropia(plantilla)) {
    const staging = mkdtempSync(join(tmpdir(), 'kelmot-plantilla-nueva-'));
    try {
      const s = secretos(staging);
      const cluster = await startCluster(staging, s.superPassword, true);
      try {
        await prepararBase(cluster, s);
      } finally {
        await cluster.stop();
      }
    } catch (e) {
      rmSync(staging, { recursive: true, force: true });
      throw e;
    }
    try {
      renameSync(staging, plantilla);
      olvidarPlantillasViejas(plantilla);
    } catch {
      // Another test made it at the same time: use theirs.
      rmSync(staging, { recursive: true, force: true });
    }
    if (!plantillaPropia(plantilla)) throw new Error(`La plantilla ${plantilla} no es de este usuario.`);
  }
  const copia = spawnSync('cp', ['-a', join(plantilla, 'pg'), join(folder, 'pg')]);
  if (copia.status !== 0) throw new Error(`No se pudo copiar la plantilla: ${copia.stderr}`);
  return (JSON.parse(readFileSync(join(plantilla, 'secretos.json'), 'utf8')) as Secretos).superPassword;
}

/** Templates of earlier schemas, unused for an hour, go once a newer one exists. */
function olvidarPlantillasViejas(actual: string): void {
  const suffix = `-${process.getuid?.() ?? 0}`;
  for (const name of readdirSync(tmpdir())) {
    const path = join(tmpdir(), name);
    if (path === actual || !/^kelmot-plantilla-[0-9a-f]{16}-\d+$/.test(name) || !name.endsWith(suffix)) continue;
    if (plantillaPropia(path) && Date.now() - lstatSync(path).mtimeMs > 3_600_000) rmSync(path, { recursive: true, force: true });
  }
}

/** A folder in the shared temporary folder is used only when this user made it and nobody else can write it. */
function plantillaPropia(path: string): boolean {
  try {
    const st = lstatSync(path);
    return st.isDirectory() && st.uid === (process.getuid?.() ?? st.uid) && (st.mode & 0o022) === 0 && existsSync(join(path, 'secretos.json'));
  } catch {
    return false;
  }
}

/**
 * Where the app reads its platform settings: `plataforma.json` in its folder of the user's
 * configuration (the identifier comes from the app's manifest).
 */
function archivoDeAjustesDeLaApp(): string {
  const manifiesto = JSON.parse(readFileSync(new URL('../../../manifest/manifest.json', import.meta.url), 'utf8')) as {
    identidad: { identificador: string };
  };
  const config = ajuste('XDG_CONFIG_HOME') ?? join(homedir(), '.config');
  return join(config, manifiesto.identidad.identificador, 'plataforma.json');
}

/** The app's settings for this platform, as one line of JSON to paste into its settings file. */
function ajustesParaLaApp(direccion: string, clave: string): string {
  return JSON.stringify({ baseDatos: direccion, clavePublica: clave });
}

/** An environment setting; an empty value counts as not given. */
function ajuste(name: string): string | undefined {
  const v = process.env[name];
  return v === undefined || v === '' ? undefined : v;
}

async function main(): Promise<void> {
  const opts = args();
  const folder = opts.test
    ? mkdtempSync(join(tmpdir(), 'kelmot-plataforma-'))
    : (opts.data ?? ajuste('KELMOT_DATA') ?? new URL('../../.data/', import.meta.url).pathname);
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const s = secretos(folder);
  const anonKey = ajuste('KELMOT_ANON_KEY') ?? DEV_ANON_KEY;
  if (!validAnonKey(anonKey)) throw new Error('KELMOT_ANON_KEY debe tener 46 letras, dígitos o guiones bajos.');

  let cluster: Cluster | null = null;
  let servicio: Servicio | null = null;
  let cerrando: Promise<void> | null = null;
  const cerrar = () =>
    (cerrando ??= (async () => {
      await servicio?.close().catch(() => {});
      await cluster?.stop().catch(() => {});
      if (opts.test) rmSync(folder, { recursive: true, force: true });
    })());
  for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP'] as const) {
    process.on(sig, () => void cerrar().then(() => process.exit(0)));
  }

  try {
    if (opts.test) s.superPassword = await copiarPlantilla(folder);
    cluster = await startCluster(folder, s.superPassword, opts.test);
    const admin = await prepararBase(cluster, s);
    const demoEmail = (ajuste('KELMOT_DEMO_EMAIL') ?? 'demo@tarvo.local').toLowerCase();
    const demoPassword = ajuste('KELMOT_DEMO_PASSWORD') ?? s.demoPassword;
    if (!opts.test) await sembrarDemo(admin, demoEmail, demoPassword);

    const accessTtl = Number(ajuste('KELMOT_ACCESS_TTL') ?? 3600);
    if (!Number.isInteger(accessTtl) || accessTtl < 1) throw new Error('KELMOT_ACCESS_TTL debe ser un número entero de segundos.');
    const port = opts.port ?? Number(ajuste('KELMOT_PORT') ?? (opts.test ? 0 : 54321));
    if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error('El puerto debe ser un número de 0 a 65535.');
    const adminKey = opts.test ? randomBytes(24).toString('hex') : null;
    const settings: Settings = {
      host: ajuste('KELMOT_HOST') ?? '127.0.0.1',
      port,
      publicUrl: ajuste('KELMOT_PUBLIC_URL') ?? '',
      anonKey,
      jwtSecret: ajuste('KELMOT_JWT_SECRET') ?? s.jwtSecret,
      accessTtl,
      refreshReuseSeconds: 10,
      database: { host: '127.0.0.1', port: cluster.port, user: 'kelmot_authenticator', password: s.authenticatorPassword, database: 'kelmot' },
      carpetaArchivos: join(folder, 'archivos'),
      adminKey,
    };
    servicio = await iniciarServicio(settings, opts.test ? admin : null);

    if (opts.test) {
      // One line for the test helper; the instance ends when the helper's pipe closes.
      // The service's own database login goes to the test too, so it can check the row policies
      // without the service in between.
      process.stdout.write(JSON.stringify({ url: servicio.url, anonKey, adminKey, pid: process.pid, database: settings.database }) + '\n');
      process.stdin.on('end', () => void cerrar().then(() => process.exit(0)));
      process.stdin.resume();
    } else {
      process.stdout.write(
        [
          'Plataforma de Tarvo Kelmot en marcha.',
          `  dirección:          ${servicio.url}`,
          `  llave pública:      ${anonKey}`,
          `  cuenta de prueba:   ${demoEmail}`,
          `  contraseña:         ${demoPassword}`,
          `  datos:              ${folder}`,
          `Para usarla desde la app, guardá esta línea en ${archivoDeAjustesDeLaApp()}:`,
          ajustesParaLaApp(settings.publicUrl || servicio.url, anonKey),
          'Ctrl+C la detiene.',
          '',
        ].join('\n'),
      );
    }
  } catch (e) {
    process.stderr.write(`No se pudo iniciar la plataforma: ${(e as Error).message}\n`);
    await cerrar();
    process.exit(1);
  }
}

void main();
