// Which window this page runs in, and the window commands that keep each note file
// in one window. A failed command never stops the caller: a claim that cannot be
// checked counts as granted, and a report that cannot be made is retried next time.
import { bridgeLabel, isDesktop } from "./bridge";
import { commands, type Route } from "./commands";

let lastOpenSet = "";
let lastMainFolder: { value: string | null } | null = null;

/** Forgets the module's memories; for tests. */
export function resetWindowModeMemory(): void {
  lastOpenSet = "";
  lastMainFolder = null;
}

export function folderOfWindow(): string | null {
  if (typeof window === "undefined") return null;
  try {
    const g = window.__TARVO_VENTANA__;
    if (!g || typeof g !== "object") return null;
    const carpeta = (g as { carpeta?: unknown }).carpeta;
    return typeof carpeta === "string" && carpeta !== "" ? carpeta : null;
  } catch {
    return null;
  }
}

export function isFolderWindow(): boolean {
  return folderOfWindow() !== null;
}

export function windowLabel(): string {
  try {
    const l = bridgeLabel();
    return typeof l === "string" && l !== "" ? l : "main";
  } catch {
    return "main";
  }
}

export async function routeFile(path: string): Promise<Route> {
  if (!isDesktop()) return "aqui";
  try {
    const r: unknown = await commands.claimFile(path);
    if (r === false || r === "otra") return "otra";
    if (r === "falta") return "falta";
    return "aqui";
  } catch {
    return "aqui";
  }
}

export async function takeFile(path: string): Promise<boolean> {
  if (!isDesktop()) return true;
  try {
    return (await commands.takeFile(path)) !== false;
  } catch {
    return true;
  }
}

function stringsOf(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
}

function byCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export async function reportOpenFiles(paths: readonly string[]): Promise<string[]> {
  if (!isDesktop()) return [];
  const set = [...new Set(paths)].sort(byCodeUnits);
  const json = JSON.stringify(set);
  if (json === lastOpenSet) return [];
  lastOpenSet = json;
  try {
    return stringsOf(await commands.reportOpenFiles(set));
  } catch {
    lastOpenSet = "";
    return [];
  }
}

export async function filesOpenElsewhere(): Promise<string[]> {
  if (!isDesktop()) return [];
  try {
    return stringsOf(await commands.filesOpenElsewhere());
  } catch {
    return [];
  }
}

export async function reportMainFolder(folder: string | null): Promise<void> {
  if (!isDesktop()) return;
  if (lastMainFolder && lastMainFolder.value === folder) return;
  lastMainFolder = { value: folder };
  try {
    await commands.reportMainFolder(folder);
  } catch {
    lastMainFolder = null;
  }
}

export async function hasOtherWindows(): Promise<boolean> {
  if (!isDesktop()) return false;
  try {
    const n: unknown = await commands.otherWindows();
    return typeof n === "number" && n > 0;
  } catch {
    return false;
  }
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export async function closeOtherWindows(limitMs = 8000): Promise<boolean> {
  if (!isDesktop()) return true;
  if (!(await hasOtherWindows())) return true;
  try {
    await commands.closeOtherWindows();
  } catch {
    return false;
  }
  const start = Date.now();
  while (Date.now() - start < limitMs) {
    await sleep(200);
    if (!(await hasOtherWindows())) return true;
  }
  return !(await hasOtherWindows());
}
