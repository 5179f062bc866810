// Benchmark of the hosted platform on loopback: the profile query and the inbox list of 1,000
// items, each against baselines measured in the same run: a request that reaches the service but
// not the database, and an answer of the list's size from a bare HTTP server in this process (what
// moving that many bytes costs on this machine right now). Rounds alternate the order of the
// sides; each round's median is kept and the report gives the median of those with their spread.
//
//   node bench/platform/run.mjs [rounds]
//
// Targets: profile query p50 ≤ 5 ms, inbox list of 1,000 items p50 ≤ 20 ms.
import { Agent, createServer, request } from 'node:http';
import { loadavg } from 'node:os';
import { startPlatform } from '../../platform/testing/instance.mjs';

// One kept-alive connection, as a page's client keeps one: the figures are the service's, not
// a new connection's.
const agent = new Agent({ keepAlive: true, maxSockets: 1 });
function llamar(url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = request(url, { method, headers, agent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end(body);
  });
}

const rounds = Number(process.argv[2] ?? 7);
const PER_ROUND = { base: 200, perfil: 200, bytes: 40, lista: 40 };

const p = await startPlatform();
try {
  const ana = await p.admin.seedUser({ name: 'Ana' });
  for (let i = 0; i < 1000; i += 250) {
    await p.admin.insertRows(
      'kelmot_items',
      Array.from({ length: 250 }, (_, j) => ({
        user_id: ana.userId,
        institution_id: ana.institutionId,
        kind: (i + j) % 3 === 0 ? 'link' : 'note',
        content: `Nota ${i + j}: ${'texto de prueba '.repeat(8)}`,
        url: (i + j) % 3 === 0 ? `https://ejemplo.org/${i + j}` : null,
        tags: ['bench', `t${(i + j) % 7}`],
      })),
    );
  }
  const sesion = await (
    await fetch(`${p.url}/auth/v1/token?grant_type=password`, {
      method: 'POST',
      headers: { apikey: p.anonKey, 'content-type': 'application/json' },
      body: JSON.stringify({ email: ana.email, password: ana.password }),
    })
  ).json();
  const headers = { apikey: p.anonKey, authorization: `Bearer ${sesion.access_token}` };
  const perfilUrl =
    `${p.url}/rest/v1/qz_users?select=id,institution_id,name,email,role,photo,qz_institutions!inner(name)` +
    `&auth_id=eq.${ana.authId}&order=created_at.asc&limit=1`;

  const muestra = await llamar(`${p.url}/rest/v1/rpc/kelmot_listar`, {
    method: 'POST',
    headers: { ...headers, 'content-type': 'application/json' },
    body: JSON.stringify({ p_institution_id: ana.institutionId }),
  });
  const estatico = createServer((_req, res) => {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(muestra);
  });
  await new Promise((r) => estatico.listen(0, '127.0.0.1', r));
  const estaticoUrl = `http://127.0.0.1:${estatico.address().port}/`;

  const lados = {
    bytes: async () => {
      const rows = JSON.parse(await llamar(estaticoUrl));
      if (rows.length !== 1000) throw new Error('bytes');
    },
    base: async () => {
      await llamar(`${p.url}/health`);
    },
    perfil: async () => {
      const rows = JSON.parse(await llamar(perfilUrl, { headers }));
      if (rows.length !== 1) throw new Error('perfil');
    },
    lista: async () => {
      const rows = JSON.parse(
        await llamar(`${p.url}/rest/v1/rpc/kelmot_listar`, {
          method: 'POST',
          headers: { ...headers, 'content-type': 'application/json' },
          body: JSON.stringify({ p_institution_id: ana.institutionId }),
        }),
      );
      if (rows.length !== 1000) throw new Error(`lista: ${rows.length}`);
    },
  };

  const median = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return s[Math.floor(s.length / 2)];
  };
  async function medir(nombre) {
    const tiempos = [];
    for (let i = 0; i < PER_ROUND[nombre]; i++) {
      const t0 = process.hrtime.bigint();
      await lados[nombre]();
      tiempos.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
    return median(tiempos);
  }

  for (const nombre of Object.keys(lados)) for (let i = 0; i < 20; i++) await lados[nombre]();
  const p50 = { base: [], perfil: [], bytes: [], lista: [] };
  const orden = ['base', 'perfil', 'bytes', 'lista'];
  for (let r = 0; r < rounds; r++) {
    for (const nombre of r % 2 === 0 ? orden : [...orden].reverse()) p50[nombre].push(await medir(nombre));
  }
  const fmt = (xs) => `${median(xs).toFixed(2)} ms (rounds ${Math.min(...xs).toFixed(2)}–${Math.max(...xs).toFixed(2)})`;
  const base = median(p50.base);
  console.log(`rounds: ${rounds}; machine load average (1, 5, 15 min): ${loadavg().map((l) => l.toFixed(1)).join(', ')}`);
  console.log(`baseline (service, no database)  p50 ${fmt(p50.base)}`);
  console.log(`profile query                    p50 ${fmt(p50.perfil)}  ratio ${(median(p50.perfil) / base).toFixed(1)}× baseline  target ≤ 5 ms: ${median(p50.perfil) <= 5 ? 'met' : 'NOT met'}`);
  console.log(`same bytes from a bare server   p50 ${fmt(p50.bytes)}  (${(muestra.length / 1024).toFixed(0)} KiB)`);
  console.log(`inbox list of 1,000 items        p50 ${fmt(p50.lista)}  ratio ${(median(p50.lista) / median(p50.bytes)).toFixed(1)}× the bare answer  target ≤ 20 ms: ${median(p50.lista) <= 20 ? 'met' : 'NOT met'}`);
  estatico.close();
} finally {
  agent.destroy();
  await p.stop();
}
