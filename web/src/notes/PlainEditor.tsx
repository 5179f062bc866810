// A plain text area bound to the note on show, until the Markdown editor takes the
// shell's editor place: typing goes through the store, so saving works end to end.
import { useSyncExternalStore } from "react";
import { notesStore } from "./store";

const activeSnapshot = () => {
  const s = notesStore.getState();
  return s.tabs.find((t) => t.id === s.activeTabId);
};

export function PlainEditor() {
  const tab = useSyncExternalStore(notesStore.subscribe, activeSnapshot);
  if (!tab) return null;
  return (
    <textarea
      className="plain-editor"
      aria-label="Nota"
      spellCheck={false}
      value={tab.content}
      onChange={(e) => notesStore.getState().updateContent(tab.id, e.target.value)}
      style={{ width: "100%", height: "100%", boxSizing: "border-box", border: "none", resize: "none", padding: "16px" }}
    />
  );
}
