// Notes seeded into a fresh notes folder, shown in the app's editor.
import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import type { Browser } from "playwright-core";
import { FakeNative, openApp, type AppPage } from "./harness";

export interface Seed {
  name: string;
  content: string;
  levels?: { from: number; level: number }[];
}

export interface NotesOptions {
  initScript?: string;
  /** Local storage besides the notes' own records. */
  storage?: Record<string, string>;
  /** The sidebar shown (closed by default). */
  sidebarOpen?: boolean;
}

/** Opens the app on the first of `seeds` (the others as tabs) and runs `body`; closes everything after. */
export async function withNotesIn(
  browser: Browser,
  origin: string,
  seeds: Seed[],
  body: (app: AppPage, fake: FakeNative, paths: string[]) => Promise<void>,
  options: NotesOptions = {},
) {
  const fake = new FakeNative();
  const vault = nodepath.join(fake.home, "Notas");
  nodefs.mkdirSync(vault);
  const paths = seeds.map((s) => {
    const p = nodepath.join(vault, s.name);
    nodefs.writeFileSync(p, s.content);
    return p;
  });
  const tabs = seeds.map((s, i) => ({
    id: `t${i + 1}`,
    path: paths[i],
    title: s.name,
    content: s.content,
    dirty: false,
    indentLevels: s.levels ?? [],
    indentModelVersion: 3,
  }));
  const storage = {
    tarvo_editor_carpeta_elegida: "despues",
    tarvo_editor_tabs: JSON.stringify({ vaultPath: vault, sidebarOpen: options.sidebarOpen === true, activeTabId: "t1", tabs, layoutsByPath: {} }),
    ...options.storage,
  };
  const app = await openApp(browser, origin, fake, { storage, initScript: options.initScript });
  try {
    await app.page.locator(".cm-content").waitFor();
    await body(app, fake, paths);
  } finally {
    await app.context.close();
    fake.cleanup();
  }
}

/** The text of the rendered lines. */
export const text = (app: AppPage) =>
  app.page.evaluate(() => Array.from(document.querySelectorAll(".cm-content > .cm-line"), (l) => l.textContent).join("\n"));

/** The text of the note on show as the notes store keeps it (links shown as widgets included as written). */
export const noteText = (app: AppPage) =>
  app.page.evaluate(() => {
    const r = JSON.parse(localStorage.getItem("tarvo_editor_tabs") ?? "{}") as { activeTabId?: string; tabs?: { id: string; content: string }[] };
    return r.tabs?.find((t) => t.id === r.activeTabId)?.content ?? null;
  });

export interface ScrollStep {
  top: number;
  max: number;
  screen: number;
  /** How far the line (or the attachments list) at the screen's top moved once what came on screen was measured. */
  moved: number;
  /** How far the scroll height moved meanwhile. */
  grew: number;
  /** The start of the text at the screen's top. */
  text: string;
}

/** Scrolls the editor to `top` and reports how the content under the screen's top settled. */
export const scrollStep = (app: AppPage, top: number): Promise<ScrollStep> =>
  app.page.evaluate(async (top) => {
    const s = document.querySelector(".cm-scroller") as HTMLElement;
    const frame = () => new Promise((r) => requestAnimationFrame(() => r(null)));
    const height0 = s.scrollHeight;
    s.scrollTop = top;
    await frame();
    const box = s.getBoundingClientRect();
    const line = document.elementFromPoint(box.left + box.width / 2, box.top + 4)?.closest(".cm-line, .note-attachments") as HTMLElement | null;
    const y0 = line?.getBoundingClientRect().top ?? 0;
    for (let i = 0; i < 6; i++) await frame();
    await new Promise((r) => setTimeout(r, 60));
    return {
      top: s.scrollTop,
      max: s.scrollHeight - s.clientHeight,
      screen: s.clientHeight,
      moved: line && line.isConnected ? Math.abs(line.getBoundingClientRect().top - y0) : 999,
      grew: Math.abs(s.scrollHeight - height0),
      text: line?.textContent?.slice(0, 40) ?? "",
    };
  }, top);

/** A file dropped from outside the page: its name, media type and bytes (as base64, to cross into the page). */
export interface Dropped {
  name: string;
  type: string;
  base64: string;
}
export const asDropped = (name: string, type: string, data: Uint8Array | Buffer): Dropped => ({ name, type, base64: Buffer.from(data).toString("base64") });

/** Drops files on the editor at the end of line `line` (1-based), as the page would see a drop from outside. */
export async function dropFiles(app: AppPage, files: Dropped[], line = 1) {
  const box = await app.page.locator(".cm-content > .cm-line").nth(line - 1).boundingBox();
  await app.page.evaluate(
    ({ files, x, y }) => {
      const dt = new DataTransfer();
      for (const f of files) dt.items.add(new File([Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0))], f.name, { type: f.type }));
      const target = document.querySelector(".cm-content")!;
      target.dispatchEvent(new DragEvent("dragover", { dataTransfer: dt, clientX: x, clientY: y, bubbles: true, cancelable: true }));
      target.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, clientX: x, clientY: y, bubbles: true, cancelable: true }));
    },
    { files, x: box!.x + box!.width - 1, y: box!.y + box!.height / 2 },
  );
}

/** Starts timing the page's longest stretch without running a task (a timer ticking every 10 ms). */
export const startStallProbe = (app: AppPage) =>
  app.page.evaluate(() => {
    const w = window as unknown as { __stall: { last: number; worst: number; timer: number } };
    w.__stall = { last: performance.now(), worst: 0, timer: 0 };
    w.__stall.timer = window.setInterval(() => {
      const now = performance.now();
      w.__stall.worst = Math.max(w.__stall.worst, now - w.__stall.last);
      w.__stall.last = now;
    }, 10);
  });

/** Stops the probe: the longest stall it saw, in ms. */
export const stopStallProbe = (app: AppPage) =>
  app.page.evaluate(() => {
    const w = window as unknown as { __stall: { worst: number; timer: number } };
    clearInterval(w.__stall.timer);
    return w.__stall.worst;
  });
