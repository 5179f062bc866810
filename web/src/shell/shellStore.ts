// The shell's own state, per page and never stored.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import type { Notice } from "./notices";
export { sidebarWidthFrom } from "./rootLayout";

export interface MenuAt {
  open: boolean;
  x: number;
  y: number;
}

export interface ShellState {
  notice: Notice | null;
  /** Raised with every notice, so the same text shown twice restarts its timer. */
  noticeSerial: number;
  findOpen: boolean;
  findRequest: number;
  radial: MenuAt;
  quick: MenuAt;
  signInOpen: boolean;
  micPickerOpen: boolean;
  dictationOpen: boolean;
  firstRunOpen: boolean;
  windowFocused: boolean;
  sidebarWidth: number;
  /** The notes handed to the window at launch are still opening: the editor waits for them. */
  openingLaunchFiles: boolean;
}

export const shellStore = createStore<ShellState>(() => ({
  notice: null,
  noticeSerial: 0,
  findOpen: false,
  findRequest: 0,
  radial: { open: false, x: 0, y: 0 },
  quick: { open: false, x: 0, y: 0 },
  signInOpen: false,
  micPickerOpen: false,
  dictationOpen: false,
  firstRunOpen: false,
  windowFocused: true,
  sidebarWidth: 248,
  openingLaunchFiles: false,
}));

export function useShell<T>(select: (s: ShellState) => T): T {
  return useStore(shellStore, select);
}

