// The first screen in the shell: drawn in the editor's place while the editor's code is on its
// way, from the note handed over at launch (its text read by the desktop app before the page
// loaded) or from the tab on show.
import { useLayoutEffect, useRef, useState } from "react";
import { drawFirstScreen, type FirstScreenNote } from "./draw";
import { holdInput } from "./held";

/** Whether the editor, were it here, would hold the focus (and so show its caret). */
function editorWouldFocus(): boolean {
  const active = document.activeElement;
  return document.hasFocus() && (!active || active === document.body) && !document.documentElement.classList.contains("tree-renaming");
}

// The last first screen drawn and what it was drawn from. The tab opened on the launch note
// shows the same lines in the same place: they are put back rather than drawn and measured again,
// which held back the editor's code for as long.
let last: { key: string; screen: Element } | null = null;

function drawOrReuse(host: HTMLElement, note: FirstScreenNote): void {
  const focused = editorWouldFocus();
  const lines = note.lines ?? note.text.split("\n").length;
  const key = JSON.stringify([note.text, lines, note.levels ?? [], focused, host.clientWidth, host.clientHeight]);
  if (last?.key === key) {
    host.replaceChildren(last.screen);
    return;
  }
  const screen = drawFirstScreen(host, note, focused).element;
  last = { key, screen };
}

/** `source`: what the text came from ("launch": the app's hand-over, "tab": the tab on show). */
export function FirstScreenView({ note, source }: { note: FirstScreenNote; source: "launch" | "tab" }) {
  const host = useRef<HTMLDivElement>(null);
  // Drawn as the host is put in the page, so the frame that first shows the place shows the lines.
  useLayoutEffect(() => {
    const el = host.current;
    if (!el) return;
    drawOrReuse(el, note);
    const stop = holdInput(el);
    return () => {
      stop();
      el.replaceChildren();
      // Kept for a view that takes this one's place in the same update, not beyond.
      const kept = last;
      requestAnimationFrame(() => {
        if (last === kept && !kept?.screen.isConnected) last = null;
      });
    };
  }, [note.text, note.levels, note.lines]);
  return <div className="first-screen-host" data-source={source} ref={host} />;
}

/** The note the desktop app handed this page at launch, read before the page loaded. */
export function launchNote(): (FirstScreenNote & { path: string }) | null {
  const n = (window as { __TARVO_PRIMERA__?: unknown }).__TARVO_PRIMERA__;
  if (!n || typeof n !== "object") return null;
  const { ruta, texto, lineas } = n as { ruta?: unknown; texto?: unknown; lineas?: unknown };
  if (typeof ruta !== "string" || typeof texto !== "string") return null;
  return { path: ruta, text: texto, lines: typeof lineas === "number" && Number.isInteger(lineas) && lineas > 0 ? lineas : undefined };
}

/**
 * The launch note's first screen, while the shell opens the notes handed over at launch;
 * `levelsOf` gives the outline's stored levels of that text, when there are any.
 */
export function LaunchFirstScreen({ levelsOf }: { levelsOf?: (path: string, text: string) => FirstScreenNote["levels"] }) {
  const note = launchNote();
  const [levels] = useState(() => (note ? levelsOf?.(note.path, note.text) : null));
  return note ? <FirstScreenView note={{ ...note, levels }} source="launch" /> : null;
}
