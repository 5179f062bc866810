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
