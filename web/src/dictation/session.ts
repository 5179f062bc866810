// One dictation, from "Dictar" to the panel's close: the native side records, this polls its
// level to animate the panel and to stop after a silence, then asks for the transcript.
import { commands, isDesktop, userSentence } from "../native";

export const LEVEL_POLL_MS = 80;
export const SPEECH_LEVEL = 0.008;
export const SILENCE_STOP_MS = 3_500;
export const shownLevel = (level: number) => Math.min(1, level * 8);

export const OUTSIDE_DESKTOP_DICTATION = "El dictado local está disponible en la aplicación de escritorio.";
const START_FAILED = "No se pudo iniciar el micrófono.";
const STOP_FAILED = "Error al transcribir localmente.";
export const NOTHING_HEARD = "No se captó audio.";

export interface VoiceCommands {
  voiceStart(deviceName: string | null): Promise<unknown>;
  voiceLevel(): Promise<unknown>;
  voiceStop(): Promise<unknown>;
  voiceCancel(): Promise<unknown>;
}

const outside = () => Promise.reject(OUTSIDE_DESKTOP_DICTATION);
/** The native commands, and what a plain browser answers. */
export const nativeVoiceCommands: VoiceCommands = {
  voiceStart: (name) => (isDesktop() ? commands.voiceStart(name) : outside()),
  voiceLevel: () => (isDesktop() ? commands.voiceLevel() : outside()),
  voiceStop: () => (isDesktop() ? commands.voiceStop() : outside()),
  voiceCancel: () => (isDesktop() ? commands.voiceCancel() : Promise.resolve(null)),
};

export type Phase = "recording" | "transcribing";

export interface DictationState {
  phase: Phase;
  level: number;
  elapsed: number;
}

export interface DictationDeps {
  commands?: VoiceCommands;
  /** The stored microphone label, or null. */
  deviceName: string | null;
  /** The panel goes away (after a stop, a cancel or a failed start). */
  onClose(): void;
  /** A failure to show as an error notice. */
  onError(text: string): void;
  /** The transcript, for the editor's cursor. */
  onText(text: string): void;
  now?: () => number;
}

/** The text of a failure: a string as it is, else its message, else the fallback. */
function textOf(e: unknown, fallback: string): string {
  return userSentence(e, fallback);
}

export class DictationSession {
  private state: DictationState = { phase: "recording", level: 0, elapsed: 0 };
  private listeners = new Set<() => void>();
  private readonly cmd: VoiceCommands;
  private readonly now: () => number;
  private startedAt = 0;
  private silenceSince: number | null = null;
  private heard = false;
  private inFlight = false;
  /** Set once a stop or a cancel has begun (or the start failed): nothing restarts it. */
  private finished = false;
  /** The panel has gone. */
  private closed = false;
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly deps: DictationDeps) {
    this.cmd = deps.commands ?? nativeVoiceCommands;
    this.now = deps.now ?? (() => Date.now());
  }

  getState = () => this.state;
  subscribe = (l: () => void) => {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  };
  private set(patch: Partial<DictationState>) {
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
  }

  get isFinished(): boolean {
    return this.finished;
  }

  begin(): void {
    this.startedAt = this.now();
    this.cmd.voiceStart(this.deps.deviceName).then(
      () => {
        if (this.closed || this.finished) {
          this.cmd.voiceCancel().catch(() => {});
          return;
        }
        this.timer = setInterval(() => void this.tick(), LEVEL_POLL_MS);
      },
      (e) => {
        if (this.finished || this.closed) return;
        this.finished = true;
        this.deps.onError(textOf(e, START_FAILED));
        this.close();
      },
    );
  }

  private stopTicks(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  private close(): void {
    if (this.closed) return;
    this.closed = true;
    this.stopTicks();
    this.deps.onClose();
  }

  async tick(): Promise<void> {
    if (this.inFlight || this.finished) return;
    this.inFlight = true;
    let level = 0;
    try {
      const v = await this.cmd.voiceLevel();
      level = typeof v === "number" && Number.isFinite(v) ? v : 0;
    } catch {
      level = 0;
    } finally {
      this.inFlight = false;
    }
    if (this.closed || this.finished) return;
    const now = this.now();
    this.set({ level: shownLevel(level), elapsed: Math.floor((now - this.startedAt) / 1000) });
    if (level >= SPEECH_LEVEL) {
      this.heard = true;
      this.silenceSince = null;
    } else if (this.heard) {
      if (this.silenceSince === null) this.silenceSince = now;
      else if (now - this.silenceSince > SILENCE_STOP_MS) void this.stop();
    } else {
      this.silenceSince = null;
    }
  }

  /** "Listo", or the silence rule: runs once. */
  async stop(): Promise<void> {
    if (this.finished) return;
    this.finished = true;
    this.stopTicks();
    this.set({ phase: "transcribing" });
    try {
      const text = await this.cmd.voiceStop();
      if (typeof text === "string" && text !== "") this.deps.onText(text);
      else this.deps.onError(NOTHING_HEARD);
    } catch (e) {
      this.deps.onError(textOf(e, STOP_FAILED));
    }
    this.close();
  }

  /** "Cancelar": runs once. */
  cancel(): void {
    if (this.finished) return;
    this.finished = true;
    this.stopTicks();
    this.cmd.voiceCancel().catch(() => {});
    this.close();
  }

  /** The panel is taken down: an unfinished recording is cancelled. */
  dispose(): void {
    this.stopTicks();
    if (!this.finished) {
      this.finished = true;
      this.cmd.voiceCancel().catch(() => {});
    }
    this.closed = true;
  }
}

/** Minutes and seconds, two digits each. */
export function clock(seconds: number): string {
  const m = Math.floor(seconds / 60);
  const s = seconds % 60;
  return String(m).padStart(2, "0") + ":" + String(s).padStart(2, "0");
}

/** The height in pixels of bar k (0 to 8) at the shown level. */
export function barHeight(level: number, k: number): number {
  return 10 + Math.min(1, level * (0.6 + 0.12 * k)) * 38;
}
