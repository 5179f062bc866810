// For Vitest (happy-dom): puts a `window.__TARVO__` backed by a FakeNative into the
// test's window, so code under test reaches real files in a temporary folder through
// the real door (src/native).
import { FakeNative } from "./fakeNative";

export interface InstalledFake {
  fake: FakeNative;
  /** Sends a native event to the page, as the app would. */
  emit(event: string, payload?: unknown): void;
  /** Removes the globals and the temporary folder. */
  uninstall(): void;
}

export function installFakeBridge(o: { fake?: FakeNative; label?: string; carpeta?: string } = {}): InstalledFake {
  const fake = o.fake ?? new FakeNative();
  const label = o.label ?? "main";
  if (o.carpeta) fake.addWindow(label, o.carpeta);
  const listeners = new Map<string, Set<(e: unknown) => void>>();
  // The same shape as the app's bridge: a frozen {invoke, listen, label}.
  window.__TARVO__ = Object.freeze({
    invoke: (cmd: string, args: Record<string, unknown> = {}) => fake.invoke(label, cmd, args),
    listen(event: string, handler: (e: unknown) => void) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const h = (e: unknown) => handler(e);
      set.add(h);
      return () => void set.delete(h);
    },
    label,
  });
  if (o.carpeta) window.__TARVO_VENTANA__ = Object.freeze({ carpeta: o.carpeta });
  return {
    fake,
    emit(event, payload = null) {
      for (const h of [...(listeners.get(event) ?? [])]) h({ event, payload });
    },
    uninstall() {
      delete window.__TARVO__;
      delete window.__TARVO_VENTANA__;
      fake.cleanup();
    },
  };
}
