// A plain first-run dialog until the sidebar's welcome registers itself.
import { useEffect, useRef } from "react";
import type { FolderWelcomeProps } from "./ports";

export function BasicFolderWelcome(p: FolderWelcomeProps) {
  const first = useRef<HTMLButtonElement>(null);
  useEffect(() => first.current?.focus(), []);
  return (
    <div
      className="folder-welcome"
      role="dialog"
      aria-modal="true"
      aria-label="Elegí la carpeta de tus notas"
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          p.onLater();
        }
      }}
    >
      <h2>Elegí dónde guardar tus notas</h2>
      {p.error && <p className="folder-welcome-error">{p.error}</p>}
      <div className="slash-modal-actions">
        <button ref={first} type="button" className="btn-outline" onClick={p.onCreateSuggested}>
          {"Crear «" + p.suggestedName + "» en el Escritorio"}
        </button>
        <button type="button" className="btn-outline" onClick={p.onChooseOther}>
          Elegir otra carpeta…
        </button>
        <button type="button" className="btn-outline" onClick={p.onLater}>
          Ahora no
        </button>
      </div>
    </div>
  );
}
