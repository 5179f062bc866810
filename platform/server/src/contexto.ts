// What every route of one running service shares.
import type pg from 'pg';
import type { Settings } from './ajustes.ts';
import type { Emisor } from './fichas.ts';
import type { Intentos } from './intentos.ts';

export interface Contexto {
  settings: Settings;
  pool: pg.Pool;
  emisor: Emisor;
  /** Sessions signed out while their access tokens may still be unexpired. */
  sesionesCerradas: Set<string>;
  /** Failed sign-ins per account and address, which slow the next ones down. */
  intentos: Intentos;
}
