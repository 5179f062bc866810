// A private PostgreSQL cluster: its own data folder, a free port on 127.0.0.1, password sign-in.
// PostgreSQL refuses to run as root, so under root the cluster belongs to the `postgres` user.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { chmodSync, chownSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';

export interface Cluster {
  port: number;
  superPassword: string;
  stop(): Promise<void>;
}

interface Owner {
  uid: number;
  gid: number;
}

export function pgBinDir(): string {
  const fromSetting = process.env.KELMOT_PG_BINDIR;
  if (fromSetting) return fromSetting;
  const base = '/usr/lib/postgresql';
  if (existsSync(base)) {
    const versions = readdirSync(base)
      .filter((v) => /^\d+$/.test(v) && Number(v) >= 15 && existsSync(join(base, v, 'bin', 'postgres')))
      .sort((a, b) => Number(b) - Number(a));
    if (versions.length > 0) return join(base, versions[0], 'bin');
  }
  throw new Error('No encontré PostgreSQL 15 o posterior (instalá el paquete postgresql o fijá KELMOT_PG_BINDIR).');
}

function clusterOwner(): Owner | null {
  if (process.getuid?.() !== 0) return null;
  const line = readFileSync('/etc/passwd', 'utf8')
    .split('\n')
    .find((l) => l.startsWith('postgres:'));
  if (!line) throw new Error('Corriendo como root hace falta el usuario postgres para PostgreSQL.');
  const [, , uid, gid] = line.split(':');
  return { uid: Number(uid), gid: Number(gid) };
}

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const address = srv.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      srv.close(() => resolve(port));
    });
  });
}

function run(bin: string, args: string[], owner: Owner | null): void {
  const result = spawnSync(bin, args, {
    stdio: ['ignore', 'pipe', 'pipe'],
    ...(owner ? { uid: owner.uid, gid: owner.gid } : {}),
    env: { ...process.env, LC_ALL: 'C.UTF-8' },
  });
  if (result.status !== 0) {
    throw new Error(`${bin} falló: ${result.stderr?.toString() || result.error?.message || result.status}`);
  }
}

function chownTree(path: string, owner: Owner | null): void {
  if (owner) chownSync(path, owner.uid, owner.gid);
}

/** Creates the cluster in `folder/pg` on first use, then starts it. `ephemeral` trades durability for speed. */
export async function startCluster(folder: string, superPassword: string, ephemeral: boolean): Promise<Cluster> {
  const bin = pgBinDir();
  const owner = clusterOwner();
  const data = join(folder, 'pg');
  // The cluster's owner must be able to pass through the instance folder, never to list it.
  if (owner) chmodSync(folder, 0o711);
  if (!existsSync(join(data, 'PG_VERSION'))) {
    mkdirSync(data, { recursive: true, mode: 0o700 });
    chownTree(data, owner);
    const pwfile = join(data, '..', `.pw-${randomBytes(6).toString('hex')}`);
    writeFileSync(pwfile, superPassword + '\n', { mode: 0o600 });
    chownTree(pwfile, owner);
    try {
      run(join(bin, 'initdb'), [
        '-D', data, '-U', 'postgres', `--pwfile=${pwfile}`, '--auth=scram-sha-256',
        '--encoding=UTF8', '--locale=C.UTF-8', ...(ephemeral ? ['--no-sync'] : []),
      ], owner);
    } finally {
      rmSync(pwfile, { force: true });
    }
  }
  // A server left behind by a killed run of this same folder.
  const pidFile = join(data, 'postmaster.pid');
  if (existsSync(pidFile)) {
    const pid = Number(readFileSync(pidFile, 'utf8').split('\n')[0]);
    let alive = false;
    try {
      process.kill(pid, 0);
      alive = true;
    } catch {
      alive = false;
    }
    if (alive) throw new Error(`PostgreSQL ya corre sobre ${data} (proceso ${pid}).`);
    rmSync(pidFile, { force: true });
  }

  let lastError: Error | null = null;
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await freePort();
    const args = [
      '-D', data, '-p', String(port), '-k', data,
      '-c', 'listen_addresses=127.0.0.1',
      '-c', 'max_connections=60',
      '-c', 'TimeZone=UTC',
    ];
    if (ephemeral) args.push('-c', 'fsync=off', '-c', 'synchronous_commit=off', '-c', 'full_page_writes=off');
    const child = spawn(join(bin, 'postgres'), args, {
      stdio: ['ignore', 'ignore', 'pipe'],
      ...(owner ? { uid: owner.uid, gid: owner.gid } : {}),
      env: { ...process.env, LC_ALL: 'C.UTF-8' },
    });
    try {
      await waitReady(child, port);
      return { port, superPassword, stop: () => stopServer(child) };
    } catch (e) {
      lastError = e as Error;
      await stopServer(child);
    }
  }
  throw lastError ?? new Error('PostgreSQL no arrancó.');
}

function waitReady(child: ChildProcess, port: number): Promise<void> {
  return new Promise((resolve, reject) => {
    let log = '';
    const onData = (chunk: Buffer) => {
      log += chunk.toString();
      if (log.includes('ready to accept connections')) {
        done();
        resolve();
      }
    };
    const onExit = (code: number | null) => {
      done();
      reject(new Error(`PostgreSQL terminó (${code}) en el puerto ${port}: ${log.slice(-2000)}`));
    };
    const timer = setTimeout(() => {
      done();
      reject(new Error(`PostgreSQL no respondió a tiempo: ${log.slice(-2000)}`));
    }, 30_000);
    const done = () => {
      clearTimeout(timer);
      child.stderr?.off('data', onData);
      child.off('exit', onExit);
      // Keep draining its log so the pipe never fills up.
      child.stderr?.resume();
    };
    child.stderr?.on('data', onData);
    child.once('exit', onExit);
  });
}

function stopServer(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const force = setTimeout(() => child.kill('SIGQUIT'), 10_000);
    child.once('exit', () => {
      clearTimeout(force);
      resolve();
    });
    // Fast shutdown: ends sessions and stops cleanly.
    child.kill('SIGINT');
  });
}
