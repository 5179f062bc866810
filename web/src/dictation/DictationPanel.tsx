// The dictation panel: a centred card while the native side records, then while it transcribes.
import { useEffect, useMemo, useSyncExternalStore } from "react";
import { EditorEvent, fire } from "../events/editorEvents";
import { storedMicLabel } from "./microphone";
import { barHeight, clock, DictationSession, type VoiceCommands } from "./session";

export interface DictationPanelProps {
  onClose(): void;
  onError(text: string): void;
  commands?: VoiceCommands;
}

export function DictationPanel({ onClose, onError, commands }: DictationPanelProps) {
  const session = useMemo(
    () =>
      new DictationSession({
        commands,
        deviceName: storedMicLabel(),
        onClose,
        onError,
        onText: (text) => fire(EditorEvent.insert, text),
      }),
    // One session for the panel's life.
    [],
  );
  useEffect(() => {
    session.begin();
    return () => session.dispose();
  }, [session]);
  const s = useSyncExternalStore(session.subscribe, session.getState);

  return (
    <div className="dictation-overlay">
      <div className="dictation-card" role="dialog" aria-label="Dictado">
        {s.phase === "recording" ? (
          <>
            <div className="dict-mic" style={{ transform: `scale(${1 + 0.8 * s.level})` }} aria-hidden="true">
              🎤
            </div>
            <div className="dict-time">{clock(s.elapsed)}</div>
            <div className="dict-bars" aria-hidden="true">
              {Array.from({ length: 9 }, (_, k) => (
                <span key={k} className="dict-bar" style={{ height: barHeight(s.level, k) + "px" }} />
              ))}
            </div>
            <p className="dict-hint">Hablá… se detiene solo tras un silencio.</p>
            <div className="dict-actions">
              <button type="button" className="btn-ghost" onClick={() => session.cancel()}>
                Cancelar
              </button>
              <button type="button" className="btn-primary" onClick={() => void session.stop()}>
                Listo
              </button>
            </div>
          </>
        ) : (
          <>
            <div className="dict-spinner" aria-hidden="true" />
            <p className="dict-status" role="status">Transcribiendo…</p>
          </>
        )}
      </div>
    </div>
  );
}
