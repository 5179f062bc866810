// The close flow of a window: the close request is held back, the notes are put in
// safe storage, the close-time save gets at most 2,500 ms, then the page destroys its own
// window. When safe storage refuses the notes, the window still closes once the save has
// left nothing unsaved (every note's text is then in its file); only when some text is
// neither stored nor written does it stay open, with an alert.

export const CLOSE_SAVE_LIMIT_MS = 2_500;
export const PERSIST_FAILED_ALERT = "No pude resguardar tus notas. Liberá espacio y volvé a cerrar.";
export const DESTROY_FAILED_ALERT = "No pude cerrar la ventana. Intentá de nuevo.";

export interface CloseFlowDeps {
  /** False or a throw means the notes could not be put in safe storage. */
  persist(): boolean | Promise<boolean>;
  saveOnClose(): Promise<unknown>;
  /** Whether some note still holds text that is not in its file. */
  unsavedLeft(): boolean;
  destroy(): Promise<unknown>;
  alert(message: string): void;
  log(...args: unknown[]): void;
  saveLimitMs?: number;
}

async function persisted(deps: CloseFlowDeps): Promise<boolean> {
  try {
    return (await deps.persist()) !== false;
  } catch {
    return false;
  }
}

/** Returns the handler of the window's close request. */
export function createCloseFlow(deps: CloseFlowDeps): () => Promise<void> {
  let closing = false;
  return async () => {
    if (closing) return;
    closing = true;
    try {
      const stored = await persisted(deps);
      let timer: ReturnType<typeof setTimeout> | undefined;
      const limit = new Promise<void>((r) => (timer = setTimeout(r, deps.saveLimitMs ?? CLOSE_SAVE_LIMIT_MS)));
      const save = Promise.resolve()
        .then(() => deps.saveOnClose())
        .catch((e) => deps.log("Error al guardar al cerrar:", e));
      await Promise.race([save, limit]);
      clearTimeout(timer);
      if (!stored && deps.unsavedLeft()) {
        deps.alert(PERSIST_FAILED_ALERT);
        return;
      }
      try {
        await deps.destroy();
      } catch (e) {
        deps.log("Error al cerrar:", e);
        deps.alert(DESTROY_FAILED_ALERT);
      }
    } finally {
      closing = false;
    }
  };
}
