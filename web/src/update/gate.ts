// The update gate's state machine, apart from React and the page: the start-up check that
// decides when the interface shows, the later checks, the offer and the installation.
import type { DownloadEvent } from "../native";

export type GateState = "checking" | "idle" | "available" | "downloading" | "installing" | "failed";

export interface GateUpdate {
  version: string;
  downloadAndInstall(onEvent: (e: DownloadEvent) => void): Promise<void>;
}

export type CheckResult = { kind: "available"; update: GateUpdate } | { kind: "current" } | { kind: "unavailable" };

export interface GateView {
  state: GateState;
  /** Once true the wrapped interface is drawn; it stays true. */
  shown: boolean;
  version: string | null;
  received: number;
  total: number;
  firstOffer: boolean;
  failure: string;
}

export interface GateDeps {
  check(): Promise<CheckResult>;
  hasOtherWindows(): Promise<boolean>;
  closeOtherWindows(limitMs: number): Promise<boolean>;
  persist(): boolean | Promise<boolean>;
  relaunch(): Promise<unknown>;
  now(): number;
  /** Remembers the focused element when an offer opens. */
  rememberFocus(): void;
}

export const CHECK_LIMIT_MS = 5_000;
export const CHECK_EVERY_MS = 1_800_000;
export const FOCUS_CHECK_AFTER_MS = 300_000;
export const CLOSE_OTHERS_MS = 8_000;

export const TEXTS = {
  titleChecking: "Buscando mejoras",
  title: "Nueva versión de Tarvo Kelmot",
  checking: "Un momento. Tus notas estarán listas enseguida.",
  available: "Hay una mejora lista. Elegí cuándo instalarla para no interrumpir tu trabajo.",
  downloading: "Descargando e instalando la mejora de forma segura.",
  installing: "Instalando. El editor se abrirá de nuevo al terminar.",
  persistFailed: "No se pudieron resguardar tus notas. Liberá espacio y reintentá.",
  otherWindow:
    "No se instaló la nueva versión: otra ventana de Tarvo Kelmot tiene cambios que todavía no se pudieron guardar, y siguen ahí. Revisá esa ventana y volvé a intentarlo.",
  installFailed: "No se pudo instalar la nueva versión. Podés seguir trabajando y reintentar luego.",
  fallback: "Descargar desde el sitio",
  continue: "Continuar con mis notas",
  later: "Más tarde",
  retry: "Reintentar",
  updateNow: "Actualizar ahora",
  installingCaption: "Instalando…",
  downloadingCaption: "Descargando…",
} as const;

/** The download's percentage, or null when the size is unknown. */
export function percentage(received: number, total: number): number | null {
  return total > 0 ? Math.min(100, Math.round((received * 100) / total)) : null;
}

export interface Gate {
  view(): GateView;
  subscribe(listener: () => void): () => void;
  /** A check: the initial one at mount, the later ones from the timer and the focus. */
  check(initial: boolean): Promise<void>;
  /** The window got the focus: a later check when idle and 5 minutes passed since the last. */
  focused(): void;
  install(): Promise<void>;
  /** The secondary button: back to the notes. */
  later(): void;
}

export function createGate(deps: GateDeps): Gate {
  let v: GateView = {
    state: "checking",
    shown: false,
    version: null,
    received: 0,
    total: 0,
    firstOffer: true,
    failure: "",
  };
  let update: GateUpdate | null = null;
  let checking = false;
  let lastCheck = -Infinity;
  const listeners = new Set<() => void>();
  const set = (p: Partial<GateView>) => {
    v = { ...v, ...p };
    for (const l of listeners) l();
  };

  async function check(initial: boolean): Promise<void> {
    if (checking || v.state === "downloading" || v.state === "installing") return;
    if (!initial && v.state !== "idle") return;
    checking = true;
    let r: CheckResult;
    try {
      r = await deps.check();
    } catch {
      r = { kind: "unavailable" };
    } finally {
      checking = false;
    }
    lastCheck = deps.now();
    if (r.kind === "available") {
      update = r.update;
      set({ version: r.update.version });
      if (initial && !(await deps.hasOtherWindows())) {
        await install();
        return;
      }
      if (initial || v.state === "idle") {
        deps.rememberFocus();
        set({ state: "available" });
      }
      return;
    }
    if (initial) set({ shown: true, firstOffer: false, state: "idle" });
  }

  async function install(): Promise<void> {
    const u = update;
    if (!u) return;
    if (v.shown) {
      let saved = false;
      try {
        saved = await deps.persist();
      } catch {
        saved = false;
      }
      if (!saved) {
        set({ failure: TEXTS.persistFailed, state: "failed" });
        return;
      }
    }
    set({ failure: "", received: 0, total: 0, state: "downloading" });
    if (!(await deps.closeOtherWindows(CLOSE_OTHERS_MS))) {
      set({ failure: TEXTS.otherWindow, shown: true, state: "failed" });
      return;
    }
    try {
      await u.downloadAndInstall((e) => {
        if (e.event === "Started") {
          const n = e.data?.contentLength;
          set({ total: typeof n === "number" && n > 0 ? n : 0, received: 0, state: "downloading" });
        } else if (e.event === "Progress") {
          set({ received: v.received + (Number(e.data?.chunkLength) || 0) });
        } else {
          set({ state: "installing" });
        }
      });
      await deps.relaunch();
    } catch {
      set({ failure: TEXTS.installFailed, shown: true, state: "failed" });
    }
  }

  return {
    view: () => v,
    subscribe(l) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    check,
    focused() {
      if (v.state === "idle" && deps.now() - lastCheck >= FOCUS_CHECK_AFTER_MS) void check(false);
    },
    install,
    later() {
      set({ shown: true, firstOffer: false, state: "idle" });
    },
  };
}
