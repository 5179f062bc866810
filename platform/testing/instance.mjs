// Starts a throw-away platform for a test: its own PostgreSQL in a temporary folder, the
// migrations, and the service with the admin endpoints of tests. Node built-ins only, so any
// test (Vitest, Playwright scripts, e2e drivers) can import it.
//
//   const platform = await startPlatform();
//   const { email, password, userId } = await platform.admin.seedUser({ name: 'Ana' });
//   ... createClient(platform.url, platform.anonKey) ...
//   await platform.stop();
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const serverDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'server');

/**
 * @param {{ accessTtlSeconds?: number, env?: Record<string, string> }} [options]
 */
export async function startPlatform(options = {}) {
  const env = { ...process.env, ...(options.env ?? {}) };
  if (options.accessTtlSeconds) env.KELMOT_ACCESS_TTL = String(options.accessTtlSeconds);
  const child = spawn(process.execPath, ['--import', 'tsx', 'src/lanzar.ts', '--test'], {
    cwd: serverDir,
    env,
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  const info = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`La plataforma no arrancó a tiempo. ${stderr}`)), 60_000);
    child.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) {
        clearTimeout(timer);
        try {
          resolve(JSON.parse(out.slice(0, nl)));
        } catch (e) {
          reject(e);
        }
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`La plataforma terminó (${code}). ${stderr}`));
    });
  });
  child.stdout.resume();

  async function call(method, path, body) {
    const res = await fetch(`${info.url}/admin/v1${path}`, {
      method,
      headers: { 'x-kelmot-admin': info.adminKey, 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`admin ${method} ${path}: ${res.status} ${text}`);
    return text ? JSON.parse(text) : null;
  }

  let counter = 0;
  const admin = {
    /** A new institution: {id, name}. */
    createInstitution: (name) => call('POST', '/institutions', { name }),
    /**
     * A new account with a profile row (unless profile: false) in a new institution (or
     * institutionId; institution: null for a profile without one). Answers
     * {authId, userId, institutionId, email, password}.
     */
    async seedUser(fields = {}) {
      const email = fields.email ?? `persona${++counter}-${randomBytes(3).toString('hex')}@prueba.local`;
      const password = fields.password ?? `clave-${randomBytes(6).toString('hex')}`;
      const r = await call('POST', '/users', { ...fields, email, password });
      return { ...r, password };
    },
    /** Another profile row for an account: {authId, institutionId, name?, createdAt?} → {userId}. */
    addProfile: (fields) => call('POST', '/profiles', fields),
    /** A session of the account on another device (same shape as a password sign-in). */
    signInElsewhere: (authId) => call('POST', '/sessions', { authId }),
    /**
     * Inserts rows as another device or the files service would (kelmot_items, notes_chat_messages,
     * assistant_notes, qz_files, qz_folders); answers the rows as stored.
     */
    insertRows: (table, rows) => call('POST', '/rows', { table, rows }),
    /** The rows of one of those tables as stored, in no set order. */
    readRows: (table) => call('GET', `/rows?table=${encodeURIComponent(table)}`),
    /** Fails matching calls: {method?, path, nth?, times?, action: 'status'|'drop'|'delay', status?, body?, delayMs?}. */
    addFault: (rule) => call('POST', '/faults', rule),
    clearFaults: () => call('DELETE', '/faults'),
    /** The files service's switches: {folderDelete?: 'cascade'|'refuse', wrapAnswers?, weakEtag?}. */
    setFilesMode: (mode) => call('POST', '/files-mode', mode),
    /** What the files service keeps on disk: {stored: [sha256…], incoming: uploads being received}. */
    storedContents: () => call('GET', '/contents'),
    /** Every call so far: [{at, method, path, query, status, sub}]. */
    requests: () => call('GET', '/requests'),
    clearRequests: () => call('DELETE', '/requests'),
    /** Moves the service's clock (token issue and expiry, a file's update time) by offsetMs. */
    setClockOffset: (offsetMs) => call('POST', '/clock', { offsetMs }),
    /** Sends "cambio" with this payload on the profile's channel: {delivered}. */
    broadcast: (userId, payload) => call('POST', '/broadcast', { userId, payload }),
  };

  let stopped = null;
  return {
    url: info.url,
    anonKey: info.anonKey,
    pid: info.pid,
    database: info.database,
    admin,
    stop() {
      stopped ??= new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once('exit', () => resolve());
        child.stdin.end();
      });
      return stopped;
    },
  };
}
