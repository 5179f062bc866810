import { useEffect, useRef, useState } from "react";
import { EditorEvent, fire, on, type FindAction, type FindDetail, type FindSelectionDetail } from "../events/editorEvents";
import { enterAction, findStatus } from "./find";
import { SearchIcon } from "./icons";

export function FindBar({ request, onClose }: { request: number; onClose(): void }) {
  const [query, setQuery] = useState("");
  const [status, setStatus] = useState("");
  const lastSent = useRef<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const queryRef = useRef(query);
  queryRef.current = query;

  // Opening and every new request: seed from the editor's selection, then focus.
  useEffect(() => {
    const d = fire<FindSelectionDetail>(EditorEvent.findSelection, {});
    if (d && typeof d.text === "string" && d.text !== "") setQuery(d.text);
    const raf = requestAnimationFrame(() => {
      field.current?.focus();
      field.current?.select();
    });
    return () => cancelAnimationFrame(raf);
  }, [request]);

  const search = (action: FindAction) => {
    const q = queryRef.current;
    if (q === "") {
      setStatus("");
      field.current?.focus();
      return;
    }
    const d = fire<FindDetail>(EditorEvent.find, { query: q, action });
    lastSent.current = q;
    const s = findStatus(d?.result);
    if (s !== undefined) setStatus(s);
  };
  const searchRef = useRef(search);
  searchRef.current = search;

  useEffect(
    () => on(EditorEvent.findNext, () => searchRef.current(enterAction(queryRef.current, lastSent.current, false))),
    [],
  );

  const close = () => {
    onClose();
    fire(EditorEvent.focus);
  };

  return (
    <div className="find-bar" role="search" aria-label="Buscar en la nota">
      <SearchIcon />
      <input
        ref={field}
        type="text"
        value={query}
        placeholder="Buscar en la nota…"
        aria-label="Texto a buscar"
        spellCheck={false}
        onChange={(e) => {
          setQuery(e.target.value);
          setStatus("");
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            search(enterAction(query, lastSent.current, e.altKey));
          } else if (e.key === "Escape") {
            e.preventDefault();
            close();
          }
        }}
      />
      <span className="find-bar-status" aria-live="polite">
        {status}
      </span>
      <button type="button" onClick={() => search("find")}>
        Encontrar
      </button>
      <button type="button" onClick={() => search("next")}>
        Siguiente
      </button>
      <button type="button" onClick={() => search("all")}>
        Encontrar todos
      </button>
      <button type="button" className="find-bar-close" aria-label="Cerrar buscador" title="Cerrar (Esc)" onClick={close}>
        ×
      </button>
    </div>
  );
}
