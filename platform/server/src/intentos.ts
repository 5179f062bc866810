// Failed sign-ins slow the next ones down, per account and per address, so passwords cannot be
// tried at speed: past a few free failures each one makes the next attempt wait, twice as long as
// the last, up to a cap. Nothing locks an account for good: the wait never passes the cap, and
// failures are forgotten after a quiet spell. An attempt counts as failed from its start (attempts
// sent all at once are counted before any password is checked); one that works is taken back, and
// clears its account's count.

export interface Limites {
  /** Failures allowed before any wait. */
  libres: number;
  /** The first wait and the longest one, in milliseconds. */
  primeraEsperaMs: number;
  esperaMaximaMs: number;
  /** Failures are forgotten after this long without one. */
  olvidoMs: number;
}

export const POR_CUENTA: Limites = { libres: 5, primeraEsperaMs: 1000, esperaMaximaMs: 15 * 60_000, olvidoMs: 15 * 60_000 };
/** An address may try several accounts (a shared office connection): more room, same waits. */
export const POR_DIRECCION: Limites = { libres: 20, primeraEsperaMs: 1000, esperaMaximaMs: 15 * 60_000, olvidoMs: 15 * 60_000 };
/** Records kept per kind; past it the quiet ones go first, then the oldest. */
const MAX_REGISTROS = 10_000;

interface Registro {
  fallos: number;
  ultimo: number;
  /** No attempt before this time. */
  hasta: number;
}

class Contador {
  private readonly registros = new Map<string, Registro>();

  constructor(private readonly limites: Limites) {}

  /** Milliseconds the key must still wait (0: it may try now). */
  espera(clave: string, ahora: number): number {
    const r = this.vigente(clave, ahora);
    return r ? Math.max(0, r.hasta - ahora) : 0;
  }

  fallo(clave: string, ahora: number): void {
    const r = this.vigente(clave, ahora) ?? { fallos: 0, ultimo: ahora, hasta: 0 };
    r.fallos++;
    r.ultimo = ahora;
    r.hasta = this.hastaDe(r);
    // Kept in order of last failure, so the oldest is first to go.
    this.registros.delete(clave);
    this.registros.set(clave, r);
    this.podar(ahora);
  }

  /** Takes back one failure counted at an attempt's start. */
  deshacer(clave: string): void {
    const r = this.registros.get(clave);
    if (!r) return;
    r.fallos = Math.max(0, r.fallos - 1);
    r.hasta = this.hastaDe(r);
  }

  private hastaDe(r: Registro): number {
    const demas = r.fallos - this.limites.libres;
    if (demas <= 0) return 0;
    return r.ultimo + Math.min(this.limites.primeraEsperaMs * 2 ** Math.min(demas - 1, 30), this.limites.esperaMaximaMs);
  }

  olvidar(clave: string): void {
    this.registros.delete(clave);
  }

  private vigente(clave: string, ahora: number): Registro | null {
    const r = this.registros.get(clave);
    if (!r) return null;
    if (ahora - r.ultimo > this.limites.olvidoMs && ahora >= r.hasta) {
      this.registros.delete(clave);
      return null;
    }
    return r;
  }

  private podar(ahora: number): void {
    if (this.registros.size <= MAX_REGISTROS) return;
    for (const clave of [...this.registros.keys()]) this.vigente(clave, ahora);
    for (const clave of this.registros.keys()) {
      if (this.registros.size <= MAX_REGISTROS) break;
      this.registros.delete(clave);
    }
  }
}

export class Intentos {
  private readonly cuentas: Contador;
  private readonly direcciones: Contador;

  constructor(porCuenta: Limites = POR_CUENTA, porDireccion: Limites = POR_DIRECCION) {
    this.cuentas = new Contador(porCuenta);
    this.direcciones = new Contador(porDireccion);
  }

  /**
   * A sign-in of this account from this address begins: the milliseconds it must still wait
   * (refused, nothing counted), or 0 and it counts as a failure until `exito` says otherwise.
   */
  empezar(cuenta: string, direccion: string, ahora: number): number {
    const espera = Math.max(this.cuentas.espera(cuenta, ahora), this.direcciones.espera(direccion, ahora));
    if (espera > 0) return espera;
    this.cuentas.fallo(cuenta, ahora);
    this.direcciones.fallo(direccion, ahora);
    return 0;
  }

  /** The sign-in worked: the account starts afresh; the address only gets this attempt back (one account of one's own must not clear it). */
  exito(cuenta: string, direccion: string): void {
    this.cuentas.olvidar(cuenta);
    this.direcciones.deshacer(direccion);
  }
}

/** The wait as a person reads it: "30 segundos", "2 minutos". */
export function esperaEnPalabras(ms: number): string {
  const segundos = Math.max(1, Math.ceil(ms / 1000));
  if (segundos < 60) return segundos === 1 ? '1 segundo' : `${segundos} segundos`;
  const minutos = Math.ceil(segundos / 60);
  return minutos === 1 ? '1 minuto' : `${minutos} minutos`;
}
