// The window's live appearance: the applied record and the passing previews. Whatever the
// shown settings become is put on the root at once, inside the same task, so the next frame
// already has it; the accent goes to the native panels after that frame.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { EditorEvent, on } from "../events/editorEvents";
import { commands, isDesktop } from "../native";
import { toneColors } from "./palette";
import { applyAppearance, loadAppearance, saveAppearance, type AppearanceSettings } from "./settings";

export type Panel = "font" | "style" | "palette";

export interface AppearanceState {
  applied: AppearanceSettings;
  fontPreview: string | null;
  tonePreview: number | null;
  panel: Panel | null;
}

export function shownSettings(s: AppearanceState): AppearanceSettings {
  if (s.fontPreview === null && s.tonePreview === null) return s.applied;
  return {
    ...s.applied,
    font: s.fontPreview ?? s.applied.font,
    colors: s.tonePreview === null ? s.applied.colors : toneColors(s.tonePreview),
  };
}

export const appearanceStore = createStore<AppearanceState>(() => ({
  applied: loadAppearance(),
  fontPreview: null,
  tonePreview: null,
  panel: null,
}));

export const useAppearance = <T,>(pick: (s: AppearanceState) => T): T => useStore(appearanceStore, pick);

/** Applies a new record: previews cleared, the panel closed unless kept, the record saved. */
export function applySettings(next: AppearanceSettings, keepPanel = false): void {
  appearanceStore.setState((s) => ({
    applied: next,
    fontPreview: null,
    tonePreview: null,
    panel: keepPanel ? s.panel : null,
  }));
  saveAppearance(next);
}

export const clearPreviews = () => appearanceStore.setState({ fontPreview: null, tonePreview: null });

export function openPanel(panel: Panel | null): void {
  appearanceStore.setState({ panel, fontPreview: null, tonePreview: null });
}

let lastShown: AppearanceSettings | null = null;
let sentAccent: string | null = null;
let accentTimer = 0;

/** Hands the accent to the native panels; only the desktop app has them. */
export function sendAccent(accent: string): void {
  if (!isDesktop()) return;
  commands.nativeAccent(accent).catch((e: unknown) =>
    console.error("No pude pasar el acento del estilo a los paneles del sistema:", e),
  );
}

function afterPaint(run: () => void): void {
  cancelAnimationFrame(accentTimer);
  accentTimer = requestAnimationFrame(() => setTimeout(run, 0));
}

function show(state: AppearanceState): void {
  const shown = shownSettings(state);
  if (shown === lastShown) return;
  lastShown = shown;
  applyAppearance(shown);
  const accent = shown.colors.accent;
  if (accent !== sentAccent) {
    sentAccent = accent;
    afterPaint(() => sendAccent(accent));
  }
}

let started = false;

/** Puts the stored look on the page before its first frame; later changes follow at once. */
export function startAppearance(): void {
  if (started) return;
  started = true;
  show(appearanceStore.getState());
  appearanceStore.subscribe(show);
  on<unknown>(EditorEvent.openAppearance, (d) => {
    if (d === "font" || d === "style" || d === "palette") openPanel(d);
  });
}

