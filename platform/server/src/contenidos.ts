// The files service's bytes: each content kept once on disk under its SHA-256, whoever's rows
// name it, written once and never changed. An upload arrives in a temporary file of its own and
// takes its place only inside the transaction that writes the row naming it; a content no row
// names any more is removed. Both happen under one lock per content, so a content being named
// again is never removed under it.
import { createHash, randomBytes, type Hash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { link, open, unlink, type FileHandle } from 'node:fs/promises';
import { join } from 'node:path';
import type pg from 'pg';
import { enTransaccion, type Quien } from './base.ts';

const SHA = /^[0-9a-f]{64}$/;
const ENTRANTES = 'entrantes';
const COMO_ARCHIVOS: Quien = { rol: 'kelmot_archivos', sub: null, claims: null };

/** A content received whole: its temporary file, hash and size. */
export interface Recibido {
  temporal: string;
  sha: string;
  size: number;
}

/** An upload being received: bytes go to disk and into the hash as they come. */
export class Entrante {
  private readonly hash: Hash = createHash('sha256');
  private size = 0;

  constructor(
    readonly temporal: string,
    private readonly fh: FileHandle,
    private readonly sincronizar: boolean,
  ) {}

  async escribir(bytes: Buffer): Promise<void> {
    this.hash.update(bytes);
    this.size += bytes.length;
    await this.fh.write(bytes);
  }

  async terminar(): Promise<Recibido> {
    if (this.sincronizar) await this.fh.sync();
    await this.fh.close();
    return { temporal: this.temporal, sha: this.hash.digest('hex'), size: this.size };
  }

  async descartar(): Promise<void> {
    await this.fh.close().catch(() => {});
    await unlink(this.temporal).catch(() => {});
  }
}

function noExiste(e: unknown): boolean {
  return (e as NodeJS.ErrnoException)?.code === 'ENOENT';
}

export class Contenidos {
  /** `sincronizar`: flush each content to disk before its row is written (off for throw-away instances, as their database is). */
  constructor(
    private readonly carpeta: string,
    private readonly sincronizar: boolean,
    private readonly pool: pg.Pool,
  ) {
    mkdirSync(join(carpeta, ENTRANTES), { recursive: true, mode: 0o700 });
  }

  ruta(sha: string): string {
    return join(this.carpeta, sha.slice(0, 2), sha);
  }

  async entrante(): Promise<Entrante> {
    const temporal = join(this.carpeta, ENTRANTES, `${randomBytes(12).toString('hex')}.tmp`);
    return new Entrante(temporal, await open(temporal, 'wx', 0o600), this.sincronizar);
  }

  /** Bytes made by the service itself (another device's edit on a test instance), received like an upload. */
  async recibirBytes(bytes: Buffer): Promise<Recibido> {
    const e = await this.entrante();
    try {
      await e.escribir(bytes);
      return await e.terminar();
    } catch (err) {
      await e.descartar();
      throw err;
    }
  }

  /**
   * Puts a received content in its place, inside the transaction that is about to name it in a row;
   * the content's lock is held until that transaction ends. A content already kept stays as it is:
   * same name, same bytes.
   */
  async fijar(client: pg.PoolClient, r: Recibido): Promise<void> {
    await bloquear(client, r.sha);
    mkdirSync(join(this.carpeta, r.sha.slice(0, 2)), { recursive: true, mode: 0o700 });
    try {
      await link(r.temporal, this.ruta(r.sha));
    } catch (e) {
      if ((e as NodeJS.ErrnoException).code !== 'EEXIST') throw e;
    }
  }

  /** Removes a received content's temporary file (whether or not it took its place). */
  async descartar(r: Recibido | null): Promise<void> {
    if (r) await unlink(r.temporal).catch(() => {});
  }

  /**
   * Removes each content that no row names any more. Called after the transaction that may have
   * stopped naming them has ended; a failure leaves the bytes for the next start's sweep.
   */
  async liberar(shas: Iterable<string | null | undefined>): Promise<void> {
    for (const sha of new Set(shas)) {
      if (!sha || !SHA.test(sha)) continue;
      try {
        await enTransaccion(this.pool, COMO_ARCHIVOS, async (client) => {
          await bloquear(client, sha);
          const r = await client.query<{ usado: boolean }>('select kelmot.contenido_en_uso($1) as usado', [sha]);
          if (r.rows[0].usado) return;
          await unlink(this.ruta(sha)).catch((e: unknown) => {
            if (!noExiste(e)) throw e;
          });
        });
      } catch (e) {
        console.error('No se pudo liberar un contenido:', (e as Error).message);
      }
    }
  }

  /** At start: temporary files of uploads cut short, and contents no row names (from deletions a stop interrupted). */
  async barrer(): Promise<void> {
    const restos = readdirSync(join(this.carpeta, ENTRANTES)).map((n) => join(this.carpeta, ENTRANTES, n));
    // Earlier versions wrote their temporary files beside the contents.
    for (const grupo of this.grupos()) {
      for (const n of readdirSync(join(this.carpeta, grupo))) if (n.endsWith('.tmp')) restos.push(join(this.carpeta, grupo, n));
    }
    for (const resto of restos) await unlink(resto).catch(() => {});
    await this.liberar(this.guardados());
  }

  private grupos(): string[] {
    return readdirSync(this.carpeta).filter((g) => /^[0-9a-f]{2}$/.test(g));
  }

  /** Every content kept, by hash. */
  guardados(): string[] {
    const shas: string[] = [];
    for (const grupo of this.grupos()) {
      for (const nombre of readdirSync(join(this.carpeta, grupo))) if (SHA.test(nombre)) shas.push(nombre);
    }
    return shas.sort();
  }

  /** How many uploads are being received right now (or were cut short). */
  entrantes(): number {
    return readdirSync(join(this.carpeta, ENTRANTES)).length;
  }

  leer(sha: string): Buffer {
    return readFileSync(this.ruta(sha));
  }
}

/** One lock per content, held until the transaction ends. */
async function bloquear(client: pg.PoolClient, sha: string): Promise<void> {
  await client.query("select pg_advisory_xact_lock(hashtext('contenido:' || $1))", [sha]);
}
