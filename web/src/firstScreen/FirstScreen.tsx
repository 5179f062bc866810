// The first screen in the shell: drawn in the editor's place while the editor's code is on its
// way, from the note handed over at launch (its text read by the desktop app before the page
// loaded) or from the tab on show.
import { useLayoutEffect, useRef, useState } from "react";
import { type FirstScreenNote } from "./draw";
import { holdInput } from "./held";
import { drawOrReuse, endEarlyHold, forgetUnlessShown, launchNote } from "./launch";

/** `source`: what the text came from ("launch": the app's hand-over, "tab": the tab on show). */
export function FirstScreenView({ note, source }: { note: FirstScreenNote; source: "launch" | "tab" }) {
  const host = useRef<HTMLDivElement>(null);
  // Drawn as the host is put in the page, so the frame that first shows the place shows the lines.
  useLayoutEffect(() => {
    const el = host.current;
    if (!el) return;
    endEarlyHold();
    drawOrReuse(el, note);
    const stop = holdInput(el);
    return () => {
      stop();
      el.replaceChildren();
      // Kept for a view that takes this one's place in the same update, not beyond.
      forgetUnlessShown();
    };
  }, [note.text, note.levels, note.lines]);
  return <div className="first-screen-host" data-source={source} ref={host} />;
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
