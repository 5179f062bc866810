// The note picker a slash command opens: files to attach ("file") or a note to link
// ("note"). It only gathers the choice; the editor carries out the command and this
// dialog shows its failure.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { userSentence } from "../../native";
import { chooseNoteDialog, stripNoteExtension, baseName, type FileSource } from "../../notes";
import type { PickerMode } from "./commands";

export interface NotePickerProps {
  mode: PickerMode;
  notes: readonly string[];
  notesLoading: boolean;
  rootPath: string | null;
  onAttach(files: FileSource[]): Promise<void>;
  onLinkNote(path: string): Promise<void>;
  onClose(): void;
}

const TITLE: Record<PickerMode, string> = { file: "Adjuntar archivos", note: "Enlazar otra nota" };

/** `matchesNoteSearch`: accents and case set aside, the path contains the query. */
export function matchesNoteSearch(path: string, query: string): boolean {
  const fold = (s: string) => s.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
  return fold(path).includes(fold(query));
}

function shown(path: string, root: string | null): string {
  const prefix = root ? (root.endsWith("/") ? root : root + "/") : null;
  return prefix && path.startsWith(prefix) ? path.slice(prefix.length) : path;
}

const errorText = userSentence;

export function NotePicker(p: NotePickerProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);

  /** One action at a time; success closes, a failure stays on show. */
  const act = async (work: () => Promise<void>, fallback: string) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      await work();
      running.current = false;
      p.onClose();
      return;
    } catch (e) {
      setError(errorText(e, fallback));
    }
    running.current = false;
    setBusy(false);
  };
  const close = () => {
    if (!running.current) p.onClose();
  };
  // Escape closes from anywhere on the page, whatever holds the focus.
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      closeRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const title = TITLE[p.mode];
  const body: ReactNode =
    p.mode === "file" ? (
      <FilePart busy={busy} onError={setError} onAttach={(files) => act(() => p.onAttach(files), "No se pudieron adjuntar los archivos.")} onCancel={close} />
    ) : (
      <NotePart
        {...p}
        busy={busy}
        onLink={(path) => act(() => p.onLinkNote(path), "No se pudo enlazar la nota.")}
        onDialogFailed={() => setError("No pude abrir el selector de notas.")}
        onCancel={close}
      />
    );

  return createPortal(
    <div className="modal-overlay" onMouseDown={close}>
      <div className="slash-modal" role="dialog" aria-modal="true" aria-label={title} onMouseDown={(e) => e.stopPropagation()}>
        <div className="slash-modal-head">
          <span className="slash-modal-icon" aria-hidden="true">
            {p.mode === "file" ? "📎" : "🔗"}
          </span>
          <div>
            <h2>{title}</h2>
            <p>{p.mode === "file" ? "Quedarán guardados junto a esta nota." : "Elegí una nota para poner su enlace aquí."}</p>
          </div>
          <button type="button" className="modal-x" aria-label="Cerrar" disabled={busy} onClick={close}>
            ✕
          </button>
        </div>
        {body}
        {error && (
          <p className="slash-modal-error" role="alert">
            {error}
          </p>
        )}
      </div>
    </div>,
    document.body,
  );
}

function FilePart(p: { busy: boolean; onError(e: string | null): void; onAttach(files: FileSource[]): void; onCancel(): void }) {
  const input = useRef<HTMLInputElement>(null);
  const [files, setFiles] = useState<File[]>([]);
  const [dragging, setDragging] = useState(false);
  const choose = (list: FileList | null) => {
    if (!list) return;
    setFiles(Array.from(list));
    p.onError(null);
  };
  return (
    <>
      <input ref={input} type="file" multiple hidden onChange={(e) => choose(e.currentTarget.files)} />
      <div
        className={"slash-dropzone" + (dragging ? " dragging" : "")}
        onDragOver={(e) => {
          e.preventDefault();
          setDragging(true);
        }}
        onDragLeave={() => setDragging(false)}
        onDrop={(e) => {
          e.preventDefault();
          setDragging(false);
          choose(e.dataTransfer.files);
        }}
      >
        <span>Arrastrá archivos aquí</span>
        <button type="button" onClick={() => input.current?.click()}>
          Elegir archivos…
        </button>
      </div>
      <ul className="slash-selected-files" aria-label="Archivos elegidos">
        {files.map((f, i) => (
          <li key={i}>{f.name}</li>
        ))}
      </ul>
      <div className="slash-modal-actions">
        <button type="button" onClick={p.onCancel} disabled={p.busy}>
          Cancelar
        </button>
        <button type="button" disabled={files.length === 0 || p.busy} onClick={() => p.onAttach(files)}>
          {p.busy ? "Guardando…" : "Adjuntar"}
        </button>
      </div>
    </>
  );
}

function NotePart(
  p: NotePickerProps & { busy: boolean; onLink(path: string): void; onDialogFailed(): void; onCancel(): void },
) {
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const matches = useMemo(() => p.notes.filter((n) => matchesNoteSearch(n, query)), [p.notes, query]);
  useEffect(() => field.current?.focus(), []);
  useEffect(() => setHighlight(0), [p.notes, query]);
  const pickOther = async () => {
    let chosen: string | null;
    try {
      chosen = await chooseNoteDialog();
    } catch {
      p.onDialogFailed();
      return;
    }
    if (chosen) p.onLink(chosen);
  };
  return (
    <>
      <input
        ref={field}
        type="search"
        placeholder="Buscar nota…"
        value={query}
        onChange={(e) => setQuery(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown" || e.key === "ArrowUp") {
            e.preventDefault();
            const step = e.key === "ArrowDown" ? 1 : -1;
            setHighlight((h) => Math.max(0, Math.min(matches.length - 1, h + step)));
          } else if (e.key === "Enter") {
            e.preventDefault();
            if (matches[highlight]) p.onLink(matches[highlight]);
          }
        }}
      />
      <div className="slash-note-list" role="listbox" aria-label="Notas">
        {p.notesLoading ? (
          <p>Buscando notas…</p>
        ) : matches.length === 0 ? (
          <p>No encontré notas con ese nombre.</p>
        ) : (
          matches.map((path, i) => (
            <button
              key={path}
              type="button"
              role="option"
              aria-selected={i === highlight}
              className={"slash-note-option" + (i === highlight ? " selected" : "")}
              onMouseMove={() => setHighlight(i)}
              onClick={() => p.onLink(path)}
            >
              <strong>{stripNoteExtension(baseName(path))}</strong>
              <span>{shown(path, p.rootPath)}</span>
            </button>
          ))
        )}
      </div>
      <div className="slash-modal-actions">
        <button type="button" onClick={() => void pickOther()} disabled={p.busy}>
          Elegir otra nota…
        </button>
        <button type="button" onClick={p.onCancel} disabled={p.busy}>
          Cancelar
        </button>
      </div>
    </>
  );
}
