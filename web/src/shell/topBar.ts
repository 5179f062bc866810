// Pure rules of the top bar.
import { desktopWords, isMacHost } from "../shared/desktopWords";
import { stripNoteExtension } from "../shared/paths";
import type { SessionView } from "./ports";

export const SAVE_STATUS_TEXTS = {
  saving: { text: "Guardando…", hint: "Lo que escribís se guarda solo en el archivo de la nota." },
  saved: { text: "Guardado", hint: "Todo lo escrito está en el archivo de la nota." },
  failed: {
    text: "No se pudo guardar",
    hint: "Lo que escribiste sigue a salvo en esta computadora. Se vuelve a intentar solo.",
  },
  waiting: {
    text: "Sin guardar",
    hint: "Elegí una carpeta para tus notas y esta nota se guarda sola ahí. Mientras tanto queda a salvo en esta computadora.",
  },
} as const;

/** The first character (a whole code point) of the name, else the e-mail, else "?", upper-cased. */
export function avatarLetter(s: Pick<SessionView, "name" | "email">): string {
  const from = s.name || s.email || "?";
  return (Array.from(from)[0] ?? "?").toUpperCase();
}

export function shortcutLabel(platform: string, userAgent: string): string {
  return desktopWords(isMacHost(platform, userAgent)).sidebarShortcut;
}

export function noteTitle(title: string): string {
  return stripNoteExtension(title);
}

/** A press on the title row starts the window drag unless it lands on a control. */
export function startsWindowDrag(target: Element | null): boolean {
  if (!target) return false;
  return target.closest('button, input, select, textarea, a, [role="button"], .topbar-controls') === null;
}

/** Two presses on the title row closer than this (ms, the desktop's double-click time) maximise. */
export const DOUBLE_PRESS_MS = 400;
const DOUBLE_PRESS_PX = 4;

export interface Press {
  at: number;
  x: number;
  y: number;
}

/**
 * What a press on the title row's empty area does: the second of two quick presses at one spot
 * maximises or restores the window (as a desktop title bar does), any other press moves it.
 * `clicks` is the browser's count, which a move grabbed by the window manager may leave at 1.
 */
export function titleRowPress(previous: Press | null, now: Press, clicks: number): "drag" | "maximize" {
  if (clicks >= 2) return "maximize";
  if (!previous) return "drag";
  const quick = now.at - previous.at <= DOUBLE_PRESS_MS;
  const still = Math.abs(now.x - previous.x) <= DOUBLE_PRESS_PX && Math.abs(now.y - previous.y) <= DOUBLE_PRESS_PX;
  return quick && still ? "maximize" : "drag";
}
