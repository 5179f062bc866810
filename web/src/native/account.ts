// Wrappers of the framework's account plugins: the hosted platform's settings as the
// user configured them, and the secret store that keeps the platform sign-in's tokens
// (the desktop's Secret Service, or the app's memory when none answers).
import { invoke } from "./bridge";

/** The hosted platform's address and public client key, and the cloud files service's address, as the app was started with. */
export interface PlatformSettings {
  url: string;
  key: string;
  files: string;
}

export const platformSettings = async (): Promise<PlatformSettings> => {
  const s = await invoke<{ url?: unknown; clave?: unknown; archivos?: unknown }>("plugin:plataforma|ajustes");
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  return { url: text(s?.url), key: text(s?.clave), files: text(s?.archivos) };
};

/** Shared by every window of the app; values never reach local storage. */
export const secrets = {
  read: (key: string) => invoke<string | null>("plugin:secretos|leer", { clave: key }),
  write: (key: string, value: string) => invoke<null>("plugin:secretos|guardar", { clave: key, valor: value }),
  remove: (key: string) => invoke<null>("plugin:secretos|borrar", { clave: key }),
};
