// What only a test instance has: fault rules, the request log, the clock offset and the files
// service's switches.
import { modosIniciales, type ModosArchivos } from './modosArchivos.ts';

export type AccionFalla = 'status' | 'drop' | 'delay' | 'redirect' | 'headers' | 'truncate' | 'corrupt' | 'edit';
const ACCIONES: AccionFalla[] = ['status', 'drop', 'delay', 'redirect', 'headers', 'truncate', 'corrupt', 'edit'];

export interface ReglaFalla {
  id: number;
  method: string | null;
  /** The request path must start with this. */
  path: string;
  /** The first matching call that fails (1 = the next one). */
  nth: number;
  /** How many matching calls fail from there on. */
  times: number;
  /**
   * status / drop / delay reach any route. The files service also knows: redirect (302 to
   * body.location), headers (the download's headers changed as body says, null removes one),
   * truncate (half the download's bytes, then the connection goes), corrupt (one byte of the
   * download flipped) and edit (another device replaces the file with body.text just before a
   * replace is served).
   */
  action: AccionFalla;
  status: number;
  body: unknown;
  delayMs: number;
  seen: number;
}

export interface Registro {
  at: string;
  method: string;
  path: string;
  query: string;
  status: number;
  /** The subject of a valid access token, else null. */
  sub: string | null;
}

export class Pruebas {
  reglas: ReglaFalla[] = [];
  modosArchivos: ModosArchivos = modosIniciales();
  registro: Registro[] = [];
  private siguiente = 1;

  agregarRegla(raw: Record<string, unknown>): ReglaFalla {
    const action = ACCIONES.includes(raw.action as AccionFalla) ? (raw.action as AccionFalla) : 'status';
    const regla: ReglaFalla = {
      id: this.siguiente++,
      method: typeof raw.method === 'string' ? raw.method.toUpperCase() : null,
      path: typeof raw.path === 'string' ? raw.path : '/',
      nth: Number.isInteger(raw.nth) && (raw.nth as number) > 0 ? (raw.nth as number) : 1,
      times: Number.isInteger(raw.times) && (raw.times as number) > 0 ? (raw.times as number) : 1,
      action,
      status: Number.isInteger(raw.status) ? (raw.status as number) : 500,
      body: raw.body ?? { code: 'PGRST000', details: null, hint: null, message: 'Falla de prueba' },
      delayMs: Number.isInteger(raw.delayMs) ? (raw.delayMs as number) : 0,
      seen: 0,
    };
    this.reglas.push(regla);
    return regla;
  }

  /** The rule that catches this call, counting the call against every rule it matches. */
  falla(method: string, path: string): ReglaFalla | null {
    let hit: ReglaFalla | null = null;
    for (const r of this.reglas) {
      if ((r.method && r.method !== method) || !path.startsWith(r.path)) continue;
      r.seen++;
      if (!hit && r.seen >= r.nth && r.seen < r.nth + r.times) hit = r;
    }
    return hit;
  }

  anotar(entry: Registro): void {
    this.registro.push(entry);
    if (this.registro.length > 5000) this.registro.splice(0, this.registro.length - 5000);
  }
}
