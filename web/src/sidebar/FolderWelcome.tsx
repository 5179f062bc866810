// The first-run dialog that asks where the notes go.
import { useEffect, useRef, useState } from "react";
import { pathExists } from "../notes/files";
import { notesStore } from "../notes/store";
import type { FolderWelcomeProps } from "../shell/ports";
import { baseName } from "../shared/paths";
import { WelcomeMark } from "./icons";

export function FolderWelcome(p: FolderWelcomeProps) {
  const first = useRef<HTMLButtonElement>(null);
  const overlay = useRef<HTMLDivElement>(null);
  const [busy, setBusy] = useState(false);
  const [current, setCurrent] = useState<string | null>(null);

  useEffect(() => first.current?.focus(), []);
  // A modal: the rest of the window is out of reach (and of assistive technology) meanwhile. Another
  // modal beside it (the update card, drawn above it) keeps its reach, or its buttons could not be pressed.
  useEffect(() => {
    const own = overlay.current;
    const parent = own?.parentElement;
    if (!own || !parent) return;
    const hidden: HTMLElement[] = [];
    for (const el of Array.from(parent.children)) {
      if (el === own || !(el instanceof HTMLElement) || el.inert || el.getAttribute("aria-modal") === "true") continue;
      el.inert = true;
      el.setAttribute("aria-hidden", "true");
      hidden.push(el);
    }
    return () => {
      for (const el of hidden) {
        el.inert = false;
        el.removeAttribute("aria-hidden");
      }
    };
  }, []);
  useEffect(() => {
    const v = notesStore.getState().vaultPath;
    if (!v) return;
    let live = true;
    void pathExists(v).then((ok) => live && setCurrent(ok ? v : null));
    return () => {
      live = false;
    };
  }, []);

  const run = (action: () => void | Promise<void>) => async () => {
    setBusy(true);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="folder-welcome-overlay" ref={overlay}>
      <div
        className="folder-welcome"
        role="dialog"
        aria-modal="true"
        aria-labelledby="folder-welcome-title"
        onKeyDown={(e) => {
          if (e.key === "Escape" && !busy) {
            e.preventDefault();
            p.onLater();
          }
        }}
      >
        <div className="folder-welcome-mark">
          <WelcomeMark />
        </div>
        <h2 id="folder-welcome-title">¿Dónde guardamos tus notas?</h2>
        <p>
          Elegí una carpeta. Su contenido aparece en la barra de la izquierda: ahí creás notas y carpetas, las ordenás
          arrastrando y las renombrás con doble clic. Cada nota es un archivo .md, como siempre.
        </p>
        <p className="folder-welcome-note">Las notas que ya tenés abiertas quedan igual.</p>
        <div className="folder-welcome-actions">
          <button ref={first} type="button" className="btn-primary folder-welcome-primary" disabled={busy} onClick={run(p.onCreateSuggested)}>
            {"Crear «" + p.suggestedName + "» en el Escritorio"}
          </button>
          <button type="button" className="btn-outline" disabled={busy} onClick={run(p.onChooseOther)}>
            Elegir otra carpeta…
          </button>
          {current && p.onKeep && (
            <button type="button" className="btn-outline" disabled={busy} onClick={() => p.onKeep?.()}>
              {"Seguir con «" + baseName(current) + "»"}
            </button>
          )}
          <button type="button" className="folder-welcome-later" disabled={busy} onClick={p.onLater}>
            Ahora no
          </button>
        </div>
        {p.error !== null && (
          <p className="folder-welcome-error" role="alert">
            {p.error ? "No pude usar esa carpeta: " + p.error : "No pude usar esa carpeta."}
          </p>
        )}
      </div>
    </div>
  );
}
