// The files service's switches, apart from both the service and the test instance that sets them.

/** Switches of a test instance: how a folder delete treats its contents, and the answers' shape. */
export interface ModosArchivos {
  borrarCarpeta: 'cascada' | 'rechazar';
  /** File answers as {ok: true, archivo: {...}} with the record's fields repeated at the top. */
  envolver: boolean;
  /** The download's ETag as a weak validator (W/"…"). */
  etagDebil: boolean;
}

export const modosIniciales = (): ModosArchivos => ({ borrarCarpeta: 'cascada', envolver: false, etagDebil: false });
