// The appearance bench page: the note editor on a 10,000-line note inside the app's
// layout, with the one style sheet (new.html) or the rules it replaced (old.html).
import { createRoot } from "react-dom/client";
import { applySettings, appearanceStore } from "../../src/appearance/store";
import { startAppearance } from "../../src/appearance";
import { applySkin, BUILT_IN_SKINS } from "../../src/appearance/skins";
import { NoteEditor } from "../../src/editor";
import { notesStore } from "../../src/notes";
import { longNote } from "../format/fixture";

startAppearance();
const text = longNote();
notesStore.setState({
  tabs: [{ id: "bench", path: "/notas/Larga.md", title: "Larga.md", content: text, dirty: false, indentLevels: [], indentModelVersion: 3 }],
  activeTabId: "bench",
});
createRoot(document.getElementById("host")!).render(<NoteEditor onRadialMenu={() => {}} onQuickMenu={() => {}} />);

function settle(t0: number): number {
  void getComputedStyle(document.querySelector(".cm-content")!).color;
  void getComputedStyle(document.querySelector(".cm-line")!).backgroundColor;
  return performance.now() - t0;
}

const bench = {
  lines: text.split("\n").length,
  ready: () => !!document.querySelector(".cm-line"),
  /**
   * One change from the first write to the end of the frame that shows it, between two user
   * timing marks, so that the runner can add up the main thread's own work (its CPU time, which
   * the machine's load does not inflate) from a trace: the change, the style recalculation and
   * whatever the frame after it does because of it.
   */
  async framed(kind: "skin" | "bare", i: number): Promise<void> {
    performance.mark(`${kind}-${i}-a`);
    if (kind === "skin") bench.skinChange(i);
    else bench.bareRestyle(i);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0))));
    performance.mark(`${kind}-${i}-b`);
  },
  /** Resolves once the page has had a second with no long task (at most 5 s). */
  quiet: () =>
    new Promise<void>((done) => {
      let last = performance.now();
      const seen = new PerformanceObserver(() => (last = performance.now()));
      seen.observe({ type: "longtask" });
      const start = performance.now();
      const check = () => {
        const now = performance.now();
        if (now - last >= 1000 || now - start >= 5000) {
          seen.disconnect();
          done();
        } else setTimeout(check, 100);
      };
      setTimeout(check, 100);
    }),
  firstPaint: () => performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? null,
  /** Script and style work of one skin change: applying it and the style recalculation it causes. */
  skinChange(i: number): number {
    const skin = BUILT_IN_SKINS[i % BUILT_IN_SKINS.length];
    const t0 = performance.now();
    applySettings(applySkin(appearanceStore.getState().applied, skin));
    return settle(t0);
  },
  /**
   * The floor of any change on the root: one variable that nothing reads, written on the root,
   * with the same style reads. Every element inherits the root's variables, so this restyles
   * the whole window too.
   */
  bareRestyle(i: number): number {
    const t0 = performance.now();
    document.documentElement.style.setProperty("--bench-unused", String(i));
    return settle(t0);
  },
};
(window as unknown as { __bench: typeof bench }).__bench = bench;
