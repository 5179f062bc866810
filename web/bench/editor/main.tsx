// The editor bench page: mounts either the note editor (with the real notes store) or a
// plain CodeMirror editor with the Markdown language on the same seeded note, and
// measures opening and keystroke-to-frame times for run.mjs.
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { syntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { liveView, NoteEditor } from "../../src/editor";
import { notesStore } from "../../src/notes";
import { longNote } from "../format/fixture";

/** 3,000 overrides on seeded non-heading lines. */
function seededLevels(text: string): { from: number; level: number }[] {
  let seed = 4242;
  const random = () => (seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648) / 2_147_483_648;
  const starts: number[] = [];
  let from = 0;
  for (const line of text.split("\n")) {
    if (!/^ {0,3}#/.test(line)) starts.push(from);
    from += line.length + 1;
  }
  const chosen = new Set<number>();
  while (chosen.size < 3000) chosen.add(starts[Math.floor(random() * starts.length)]);
  return [...chosen].sort((a, b) => a - b).map((f) => ({ from: f, level: 1 + Math.floor(random() * 5) }));
}

const text = longNote();
const levels = seededLevels(text);
let view: EditorView | null = null;
/** The React root of the note editor while it is mounted. */
let mounted: ReturnType<typeof createRoot> | null = null;
/** Notes opened so far: each opening is a new tab, never one the editor has kept a state for. */
let openings = 0;
const keyTimes: number[] = [];
const longTasks: number[] = [];

function painted(): Promise<number> {
  return new Promise((resolve) => {
    const check = () => {
      if (document.querySelector(".cm-line")) requestAnimationFrame(() => resolve(performance.now()));
      else requestAnimationFrame(check);
    };
    check();
  });
}

function watchKeys(v: EditorView) {
  v.contentDOM.addEventListener(
    "keydown",
    () => {
      const start = performance.now();
      requestAnimationFrame(() => {
        // After the frame's work: the next task runs once the frame is out.
        const ch = new MessageChannel();
        ch.port1.onmessage = () => keyTimes.push(performance.now() - start);
        ch.port2.postMessage(null);
      });
    },
    true,
  );
}

/** A screen whose scroll height moved: its first line and how many it showed. */
interface Jump {
  screen: number;
  line: number;
  lines: number;
  drift: number;
}

const bench = {
  lines: text.split("\n").length,
  levels: levels.length,
  async open(kind: "ours" | "plain"): Promise<number> {
    const host = document.getElementById("host")!;
    // The page's React root stands before a note opens, as the app's does.
    const root = kind === "ours" ? createRoot(host) : null;
    const id = `bench-${++openings}`;
    const t0 = performance.now();
    if (kind === "plain") {
      view = new EditorView({
        parent: host,
        state: EditorState.create({
          doc: text,
          extensions: [history(), markdown({ base: markdownLanguage }), EditorView.lineWrapping, keymap.of([...defaultKeymap, ...historyKeymap])],
        }),
      });
    } else {
      notesStore.setState({
        tabs: [{ id, path: "/notas/Larga.md", title: "Larga.md", content: text, dirty: false, indentLevels: levels, indentModelVersion: 3 }],
        activeTabId: id,
      });
      // Mounted at once, as plain's view is built at once: a render left to React's scheduler
      // would start the wait for a frame before the editor is there, and end it a frame later.
      flushSync(() => root!.render(<NoteEditor onRadialMenu={() => {}} onQuickMenu={() => {}} />));
    }
    const t1 = await painted();
    mounted = root;
    if (kind === "ours") view = liveView;
    return t1 - t0;
  },
  /** Closes the note: the page keeps what the first opening warmed up (code, fonts). */
  close() {
    if (mounted) mounted.unmount();
    else view?.destroy();
    mounted = null;
    view = null;
  },
  /** Puts the cursor at the end of a line and starts listening. */
  place(line: number) {
    const v = view!;
    const l = v.state.doc.line(line);
    v.focus();
    v.dispatch({ selection: { anchor: l.to }, scrollIntoView: true });
    watchKeys(v);
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) longTasks.push(e.duration);
    }).observe({ type: "longtask" });
  },
  results() {
    return { keyTimes, longTasks, storeLevels: notesStore.getState().tabs[0]?.indentLevels.length ?? null };
  },
  keyCount: () => keyTimes.length,
  /**
   * Scrolls from the top to the bottom one screen at a time. For each screen, how far the
   * scroll height moved once the lines that came into view were measured: the error of the
   * heights the editor had assumed for them.
   */
  async scroll(): Promise<{ screens: number; drifts: number[]; jumps: Jump[]; worst: Jump | null }> {
    const v = view!;
    const s = v.scrollDOM;
    const frames = (n: number) => new Promise<void>((r) => (n <= 0 ? r() : requestAnimationFrame(() => void frames(n - 1).then(r))));
    s.scrollTop = 0;
    await frames(3);
    const drifts: number[] = [];
    // Where a screen moved by more than a few lines: its first line and how many it showed.
    const jumps: Jump[] = [];
    // The screen that moved most.
    let worst: Jump | null = null;
    for (let i = 0; i < 2000 && s.scrollTop + s.clientHeight < s.scrollHeight - 1; i++) {
      const before = s.scrollHeight;
      s.scrollTop += s.clientHeight;
      await frames(3);
      const drift = Math.abs(s.scrollHeight - before);
      drifts.push(drift);
      // Heights from the document's top: the scroller's top less the document's, both on screen.
      const at = () => {
        const top = v.lineBlockAtHeight(s.getBoundingClientRect().top - v.documentTop);
        const bottom = v.lineBlockAtHeight(s.getBoundingClientRect().top + s.clientHeight - v.documentTop);
        const first = v.state.doc.lineAt(top.from).number;
        return { screen: i, line: first, lines: v.state.doc.lineAt(bottom.from).number - first, drift };
      };
      if (drift > 100) jumps.push(at());
      if (drift > 0 && drift > (worst?.drift ?? 0)) worst = at();
    }
    return { screens: drifts.length, drifts, jumps, worst };
  },
  estimates: () => document.querySelectorAll(".cm-line-height-estimate").length,
  /**
   * Watches the editor for `ms` after its first painted frame, a sample per frame: the frames
   * whose scroll height differs from the frame before, and those whose fold markers on screen
   * (by line number) differ from the first frame's, with the time of the last of each.
   */
  async watch(ms: number): Promise<{ frames: number; heightChanges: number; lastHeightChange: number; markerChanges: number; lastMarkerChange: number; firstMarkers: number; lastMarkers: number; heightMoves: number[] }> {
    const v = view!;
    const s = v.scrollDOM;
    const markers = () => {
      const lines: number[] = [];
      const box = s.getBoundingClientRect();
      for (const el of document.querySelectorAll<HTMLElement>(".cm-foldGutter .cm-gutterElement")) {
        const r = el.getBoundingClientRect();
        if (r.bottom <= box.top || r.top >= box.bottom || !el.querySelector(".cm-fold-toggle")) continue;
        lines.push(v.state.doc.lineAt(v.lineBlockAtHeight(r.top + r.height / 2 - v.documentTop).from).number);
      }
      return lines.join(",");
    };
    const start = performance.now();
    const first = markers();
    let height = s.scrollHeight;
    let shown = first;
    let frames = 0;
    const out = { frames: 0, heightChanges: 0, lastHeightChange: 0, markerChanges: 0, lastMarkerChange: 0, firstMarkers: first ? first.split(",").length : 0, lastMarkers: 0, heightMoves: [] as number[] };
    while (performance.now() - start < ms) {
      await new Promise((r) => requestAnimationFrame(r));
      frames++;
      const t = performance.now() - start;
      if (s.scrollHeight !== height) {
        out.heightMoves.push(Math.round(t), s.scrollHeight - height);
        height = s.scrollHeight;
        out.heightChanges++;
        out.lastHeightChange = Math.round(t);
      }
      const now = markers();
      if (now !== shown) {
        shown = now;
        out.markerChanges++;
        out.lastMarkerChange = Math.round(t);
      }
    }
    out.frames = frames;
    out.lastMarkers = shown ? shown.split(",").length : 0;
    return out;
  },
  /** How far the editor has read the note (its syntax tree's length). */
  treeLen: () => syntaxTree(view!.state).length,
};

(window as unknown as { __bench: typeof bench }).__bench = bench;
