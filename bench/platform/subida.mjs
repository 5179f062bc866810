// Benchmark of the files service's memory during an upload: how far the service's resident memory
// rises above its idle level while it receives a file of 50 MiB, against a baseline measured in
// the same run: an upload of 1 KiB through the same route. Each measure takes a fresh service,
// resets the process's peak (/proc/<pid>/clear_refs), reads the idle level, uploads, and reads
// the peak; rounds alternate the order of the sides, and the report gives the median of each side
// with its spread.
//
//   node bench/platform/subida.mjs [rounds]
//
// Target: an upload of 50 MiB keeps the service's resident memory under 64 MiB above idle.
import { readFileSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { loadavg } from 'node:os';
import { enviarEnTrozos } from '../../platform/testing/envio.mjs';
import { startPlatform } from '../../platform/testing/instance.mjs';

const rounds = Number(process.argv[2] ?? 7);
const MiB = 1024 * 1024;
const GRANDE = 50 * MiB;
const CHICA = 1024;

/** A field of /proc/<pid>/status, in bytes. */
function memoria(pid, campo) {
  const linea = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${campo}:`));
  return Number(/(\d+)\s*kB/.exec(linea)[1]) * 1024;
}

/** A multipart upload of `size` bytes, sent in pieces of 1 MiB as a client streams a file: its status. */
function subir(p, token, institucion, folder, nombre, size) {
  const limite = `----bench${Date.now()}`;
  const cabeza = Buffer.from(
    `--${limite}\r\nContent-Disposition: form-data; name="file"; filename="${nombre}"\r\nContent-Type: text/markdown\r\n\r\n`,
  );
  const cola = Buffer.from(
    `\r\n--${limite}\r\nContent-Disposition: form-data; name="category"\r\n\r\npersonal\r\n` +
      `--${limite}\r\nContent-Disposition: form-data; name="folder_id"\r\n\r\n${folder}\r\n--${limite}--\r\n`,
  );
  const trozo = Buffer.alloc(MiB, 0x61);
  // Each upload's bytes differ, so no two are one content.
  trozo.write(nombre);
  const req = request(`${p.url}/workspace/archivos`, {
    method: 'POST',
    headers: {
      authorization: `Bearer ${token}`,
      'x-tarvo-institution-id': institucion,
      'content-type': `multipart/form-data; boundary=${limite}`,
      'content-length': String(cabeza.length + size + cola.length),
    },
  });
  return enviarEnTrozos(req, cabeza, trozo, size, cola);
}

const mediana = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const mb = (b) => (b / MiB).toFixed(1);

/**
 * One side of a round on a service of its own, freshly started (a service keeps the memory it
 * once took, so the idle level is a new one's): signed in, one 1 KiB upload made, then the peak
 * is reset, the idle level read, the upload of `size` bytes made and the peak read.
 */
async function lado(size) {
  const p = await startPlatform();
  try {
    const ana = await p.admin.seedUser({ name: 'Ana' });
    const sesion = await (
      await fetch(`${p.url}/auth/v1/token?grant_type=password`, {
        method: 'POST',
        headers: { apikey: p.anonKey, 'content-type': 'application/json' },
        body: JSON.stringify({ email: ana.email, password: ana.password }),
      })
    ).json();
    const token = sesion.access_token;
    const carpeta = await (
      await fetch(`${p.url}/workspace/archivos/carpetas`, {
        method: 'POST',
        headers: { authorization: `Bearer ${token}`, 'x-tarvo-institution-id': ana.institutionId, 'content-type': 'application/json' },
        body: JSON.stringify({ name: 'Bench', category: 'personal', parent_id: null }),
      })
    ).json();
    const una = async (nombre, n) => {
      const status = await subir(p, token, ana.institutionId, carpeta.id, nombre, n);
      if (status !== 201) throw new Error(`la subida respondió ${status}`);
    };
    await una('Primera.md', CHICA);
    writeFileSync(`/proc/${p.pid}/clear_refs`, '5');
    const reposo = memoria(p.pid, 'VmRSS');
    await una('Medida.md', size);
    return { reposo, subida: memoria(p.pid, 'VmHWM') - reposo };
  } finally {
    await p.stop();
  }
}

const lados = { base: [], grande: [], reposo: [] };
for (let r = 0; r < rounds; r++) {
  const orden = r % 2 === 0 ? ['base', 'grande'] : ['grande', 'base'];
  for (const l of orden) {
    const m = await lado(l === 'base' ? CHICA : GRANDE);
    lados[l].push(m.subida);
    lados.reposo.push(m.reposo);
  }
}
const linea = (nombre, xs) =>
  `${nombre.padEnd(34)} mediana ${mb(mediana(xs)).padStart(6)} MiB   (de ${mb(Math.min(...xs))} a ${mb(Math.max(...xs))})`;
console.log(`Memoria residente del servicio sobre su reposo, ${rounds} rondas alternadas, un servicio nuevo por medida`);
console.log(linea('subida de 1 KiB (base)', lados.base));
console.log(linea('subida de 50 MiB', lados.grande));
console.log(linea('reposo (antes de cada subida)', lados.reposo));
console.log(`50 MiB menos la base: ${mb(mediana(lados.grande) - mediana(lados.base))} MiB`);
console.log(`objetivo: menos de 64 MiB sobre el reposo → ${mediana(lados.grande) < 64 * MiB ? 'cumple' : 'NO cumple'}`);
console.log(`carga media de la máquina: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
