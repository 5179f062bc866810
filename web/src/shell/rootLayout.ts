// The page root's layout classes, which place the editor's place beside the sidebar and under the
// find bar; the page's first script applies them too, before the shell's code has arrived.
import { readStored } from "../shared/storage";

/**
 * Where the page root puts the editor's place: beside the sidebar when it is open, under the find
 * bar when it is. Also applied before the shell's first frame (mount.tsx, and the page's first script), so what the editor's
 * place first draws is laid out at its final width.
 */
export function layOutRoot(o: { sidebarOpen: boolean; findOpen: boolean; sidebarWidth: number }): void {
  const root = document.documentElement;
  root.classList.toggle("sidebar-open", o.sidebarOpen);
  root.classList.toggle("find-open", o.findOpen);
  root.style.setProperty("--sidebar-w", `${o.sidebarWidth}px`);
}

/** The sidebar's stored width when it is a number from 170 to 480, else 248. */
export function sidebarWidthFrom(stored: string | null): number {
  if (stored === null || stored.trim() === "") return 248;
  const n = Number(stored);
  return Number.isFinite(n) && n >= 170 && n <= 480 ? n : 248;
}

export const storedSidebarWidth = () => sidebarWidthFrom(readStored("tarvo_editor_barra_ancho"));
