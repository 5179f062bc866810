// The microphone picker: the web view's audio inputs, the chosen one metered, a press stores it.
import { useEffect, useState } from "react";
import { askMicrophoneAccess, listMicrophones, meterMicrophone, storeMic, storedMicId, type Microphone } from "./microphone";

export function MicPicker({ onClose }: { onClose(): void }) {
  const [access, setAccess] = useState<"asking" | "granted" | "refused">("asking");
  const [mics, setMics] = useState<Microphone[]>([]);
  const [chosen, setChosen] = useState<string | null>(() => storedMicId());
  const [level, setLevel] = useState(0);

  useEffect(() => {
    let live = true;
    void askMicrophoneAccess().then(async (ok) => {
      if (!live) return;
      if (!ok) return setAccess("refused");
      setAccess("granted");
      const list = await listMicrophones();
      if (live) setMics(list);
    });
    return () => {
      live = false;
    };
  }, []);

  // Nothing stored: the first microphone is marked and metered, but not stored.
  const marked = chosen ?? mics[0]?.deviceId ?? null;
  useEffect(() => {
    if (access !== "granted" || marked === null) return;
    return meterMicrophone(marked, setLevel);
  }, [access, marked]);

  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="panel-modal mic-panel" role="dialog" aria-label="Seleccionar micrófono">
        <button type="button" className="modal-x" aria-label="Cerrar" onClick={onClose}>
          ✕
        </button>
        <h2 className="panel-title">🎙️ Seleccionar micrófono</h2>
        {access === "refused" ? (
          <p className="panel-msg mic-error" role="alert">
            No se pudo acceder al micrófono. Revisá los permisos del sistema y volvé a intentar.
          </p>
        ) : (
          <>
            {mics.length === 0 ? (
              <p className="panel-msg">Buscando micrófonos…</p>
            ) : (
              <div className="mic-list" role="listbox" aria-label="Micrófonos">
                {mics.map((m) => (
                  <button
                    key={m.deviceId}
                    type="button"
                    role="option"
                    aria-selected={m.deviceId === marked}
                    className={"mic-row" + (m.deviceId === marked ? " chosen" : "")}
                    onClick={() => {
                      setChosen(m.deviceId);
                      storeMic(m);
                    }}
                  >
                    <span className="mic-dot" aria-hidden="true" />
                    <span className="mic-label">{m.label}</span>
                    {m.deviceId === marked && <span className="mic-check">✓</span>}
                  </button>
                ))}
              </div>
            )}
            <div className="level-row">
              <span className="level-label">Nivel</span>
              <div className="level-track">
                <div className="level-fill" style={{ width: Math.round(level * 100) + "%" }} />
              </div>
            </div>
          </>
        )}
        <p className="mic-hint">Hablá para probar. El micrófono elegido se usará al dictar.</p>
      </div>
    </div>
  );
}
