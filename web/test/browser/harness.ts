// Browser harness: Debian's Chromium, driven by playwright-core, against the built
// page served on 127.0.0.1, with the fake native side injected as `window.__TARVO__`.
import * as http from "node:http";
import * as nodefs from "node:fs";
import * as nodepath from "node:path";
import type { AddressInfo } from "node:net";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { FakeNative } from "../fake-native/fakeNative";

/**
 * The same policy the desktop app serves its pages with; its connect-src names the hosted
 * platform the app was started with (`connect`: origins), as the app's follows its settings.
 */
export function cspWith(connect: string[] = []): string {
  return (
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; " +
    `img-src 'self' data: blob: https:; font-src 'self' data:; connect-src ${["'self'", ...connect].join(" ")}; ` +
    "media-src 'self' blob:; object-src 'none'; base-uri 'self'"
  );
}
export const CSP = cspWith();

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".json": "application/json",
  ".woff2": "font/woff2",
  ".wasm": "application/wasm",
};

/** The built page's folder: set by test/browser/run.mjs. */
export function distDir(): string {
  const d = process.env.TARVO_TEST_DIST;
  if (!d) throw new Error("TARVO_TEST_DIST is not set: run the browser tests with `npm run test:browser`");
  return d;
}

export interface StaticServer {
  origin: string;
  close(): Promise<void>;
}

export async function serveStatic(dir: string, csp = CSP): Promise<StaticServer> {
  const root = nodefs.realpathSync(dir);
  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const rel = decodeURIComponent(url.pathname === "/" ? "/index.html" : url.pathname);
    const file = nodepath.resolve(root, "." + rel);
    if (!file.startsWith(root + nodepath.sep) || !nodefs.existsSync(file) || !nodefs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    const headers: Record<string, string> = {
      "content-type": TYPES[nodepath.extname(file)] ?? "application/octet-stream",
      "cache-control": "no-store",
    };
    if (file.endsWith(".html")) headers["content-security-policy"] = csp;
    res.writeHead(200, headers);
    nodefs.createReadStream(file).pipe(res);
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((r) => server.close(() => r())),
  };
}

/** Playwright gives every launch a fresh temporary profile (its own --user-data-dir). */
export async function launchChromium(extraArgs: string[] = []): Promise<{ browser: Browser; close(): Promise<void> }> {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...extraArgs,
    ],
  });
  return {
    browser,
    close: async () => {
      await browser.close();
    },
  };
}

export interface OpenOptions {
  /** Page path under the built folder; "index.html" by default. */
  path?: string;
  /** Window label; "main" by default. */
  label?: string;
  /** Makes it a folder window of this folder (the frozen global is injected). */
  carpeta?: string;
  /** No bridge at all: the page as a plain browser sees it. */
  plainBrowser?: boolean;
  /** Local storage entries set before any page script runs (first load only). */
  storage?: Record<string, string>;
  /** An extra script run before the page's own scripts, on every load. */
  initScript?: string;
  /** Runs on the new page before it loads (e.g. `page.clock.install()`). */
  beforeLoad?: (page: Page) => Promise<void>;
}

export interface AppPage {
  page: Page;
  context: BrowserContext;
  /** Sends a native event to this window. */
  emit(event: string, payload?: unknown): Promise<void>;
  /** Console errors, page errors and failed loads (but the browser's own favicon) seen so far. */
  errors: string[];
}

function installBridge(opts: { label: string; carpeta: string | null }) {
  const w = window as unknown as Record<string, unknown>;
  const call = (cmd: string, args: unknown) =>
    (w.__tarvoFakeInvoke as (cmd: string, args: unknown) => Promise<{ ok?: unknown; err?: string }>)(cmd, args);
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  w.__TARVO__ = Object.freeze({
    label: opts.label,
    invoke(cmd: string, args?: unknown) {
      return call(cmd, args ?? {}).then((r) => ("err" in r ? Promise.reject(r.err) : r.ok));
    },
    listen(event: string, handler: (p: unknown) => void) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const h = (p: unknown) => handler(p);
      set.add(h);
      return () => {
        set.delete(h);
      };
    },
  });
  w.__tarvoFakeEmit = (event: string, payload: unknown) => {
    for (const h of [...(listeners.get(event) ?? [])]) h({ event, payload });
  };
  w.__tarvoFakeListeners = (event: string) => listeners.get(event)?.size ?? 0;
  if (opts.carpeta !== null) {
    Object.defineProperty(window, "__TARVO_VENTANA__", {
      value: Object.freeze({ carpeta: opts.carpeta }),
      writable: false,
      configurable: false,
    });
  }
}

/** Opens the built page in a fresh browser context wired to `fake`. */
export async function openApp(browser: Browser, origin: string, fake: FakeNative, o: OpenOptions = {}): Promise<AppPage> {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  if (o.storage) {
    await context.addInitScript((entries: Record<string, string>) => {
      if (sessionStorage.getItem("__tarvoSeeded")) return;
      sessionStorage.setItem("__tarvoSeeded", "1");
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, o.storage);
  }
  return openWindow(context, origin, fake, o);
}

/**
 * Opens one more window of the app in the same context: windows share local storage, as the
 * app's windows do. Give each its own `label` (and `carpeta` for a folder window).
 */
export async function openWindow(
  context: BrowserContext,
  origin: string,
  fake: FakeNative,
  o: Omit<OpenOptions, "storage"> = {},
): Promise<AppPage> {
  const label = o.label ?? "main";
  const errors: string[] = [];
  const page = await context.newPage();
  if (!o.plainBrowser) {
    if (o.carpeta) fake.addWindow(label, o.carpeta);
    await page.exposeBinding("__tarvoFakeInvoke", async (_src, cmd: string, args: Record<string, unknown>) => {
      try {
        const v = await fake.invoke(label, cmd, args ?? {});
        return { ok: v === undefined ? null : v };
      } catch (e) {
        return { err: typeof e === "string" ? e : String((e as Error)?.message ?? e) };
      }
    });
    await page.addInitScript(installBridge, { label, carpeta: o.carpeta ?? null });
  }
  if (o.initScript) await page.addInitScript({ content: o.initScript });
  if (o.beforeLoad) await o.beforeLoad(page);
  const emit = (event: string, payload?: unknown) =>
    page.evaluate(
      ([e, p]) => (window as unknown as { __tarvoFakeEmit(e: string, p: unknown): void }).__tarvoFakeEmit(e, p),
      [event, payload ?? null] as const,
    );
  // Events the fake sends on its own (a claim handing a file over, a close request).
  if (!o.plainBrowser) fake.emitters.set(label, (e, p) => void emit(e, p).catch(() => {}));
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    // Failed loads are reported with their address below.
    if (m.type() === "error" && !m.text().startsWith("Failed to load resource")) errors.push(m.text());
  });
  page.on("response", (r) => {
    if (r.status() >= 400 && !r.url().endsWith("/favicon.ico")) errors.push(`${r.status()} ${r.url()}`);
  });
  await page.goto(`${origin}/${o.path ?? "index.html"}`);
  return {
    page,
    context,
    errors,
    emit,
  };
}

/** Waits until the page listens to a native event (registration is asynchronous). */
export async function waitForListener(app: AppPage, event: string): Promise<void> {
  await app.page.waitForFunction(
    (e) => (window as unknown as { __tarvoFakeListeners(e: string): number }).__tarvoFakeListeners(e) > 0,
    event,
  );
}

/**
 * One browser and one server per test file: call in `beforeAll`, close in `afterAll`.
 */
export async function startHarness(opts: { connect?: string[]; chromiumArgs?: string[] } = {}): Promise<{
  browser: Browser;
  origin: string;
  close(): Promise<void>;
}> {
  const server = await serveStatic(distDir(), cspWith(opts.connect));
  const chrome = await launchChromium(opts.chromiumArgs);
  return {
    browser: chrome.browser,
    origin: server.origin,
    close: async () => {
      await chrome.close();
      await server.close();
    },
  };
}

export { FakeNative };
