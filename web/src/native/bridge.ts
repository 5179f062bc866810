// The one door to the native side. Every other module reaches `window.__TARVO__`
// through these functions, so tests can replace the door and a plain browser gets
// the fallbacks of each caller.

export type Unlisten = () => void;

interface TarvoBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** The handler receives {event, payload}. */
  listen(event: string, handler: (event: unknown) => void): Unlisten | Promise<Unlisten>;
  label?: unknown;
}

declare global {
  interface Window {
    __TARVO__?: TarvoBridge;
    __TARVO_VENTANA__?: unknown;
  }
}

function bridge(): TarvoBridge | undefined {
  if (typeof window === "undefined") return undefined;
  const b = window.__TARVO__;
  return b && typeof b === "object" && typeof b.invoke === "function" ? b : undefined;
}

/** The page runs inside the desktop app when the native side injected its bridge. */
export function isDesktop(): boolean {
  return bridge() !== undefined;
}

/** The text of a failure: an error's message, a string as it is, else "". */
export function failureText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === "object" && typeof (e as { message?: unknown }).message === "string") {
    return (e as { message: string }).message;
  }
  return "";
}

/**
 * The native side's own refusals, worded for developers in English: the file-system, path and
 * opener plugins' texts and a system error with its number. None of them is shown to the user.
 */
const NATIVE_WORDING =
  /^(forbidden path|invalid args|unknown (command|action|secret key|base directory)|not a regular file|not a web address|file is too large to read|stream did not contain valid UTF-8|only http and https|opening with a named program|recursive remove is not allowed|the path has no extension|the \S+ folder was not found)|\(os error \d+\)|does not take `within`/;

/**
 * The failure's own sentence, or `fallback` when it has none: a native refusal, an exception of
 * the web engine or an empty failure never reaches the user as it is.
 */
export function userSentence(e: unknown, fallback: string): string {
  const engine =
    (typeof DOMException !== "undefined" && e instanceof DOMException) ||
    e instanceof TypeError ||
    e instanceof RangeError ||
    e instanceof SyntaxError ||
    e instanceof ReferenceError;
  if (engine) return fallback;
  const text = failureText(e);
  return text !== "" && !NATIVE_WORDING.test(text) ? text : fallback;
}

/**
 * Calls a native command. Resolves with its JSON value; rejects with the plain
 * failure sentence (a string, never an Error), as the native side words it.
 * Outside the desktop app it rejects with "Disponible en la aplicación de escritorio".
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) throw OUTSIDE_DESKTOP;
  try {
    return (await b.invoke(cmd, args)) as T;
  } catch (e) {
    throw failureText(e);
  }
}

export const OUTSIDE_DESKTOP = "Disponible en la aplicación de escritorio";

/**
 * Listens to a native event for this window. Resolves with the function that stops
 * listening; outside the desktop app it rejects (callers ignore it: the feature is absent).
 */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const b = bridge();
  if (!b) throw OUTSIDE_DESKTOP;
  try {
    const un = await b.listen(event, (e) => handler(payloadOf(e) as T));
    return typeof un === "function" ? un : () => {};
  } catch (e) {
    throw failureText(e);
  }
}

function payloadOf(e: unknown): unknown {
  return e !== null && typeof e === "object" && "payload" in e ? (e as { payload: unknown }).payload : undefined;
}

/**
 * Registers a native listener for a component or a page-long feature. The
 * registration is asynchronous: when `stop` runs before it completed, the listener
 * is removed as soon as it is in place. Failures are ignored.
 */
export function listenUntil<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  let stopped = false;
  let remove: Unlisten | null = null;
  listen<T>(event, (p) => {
    if (!stopped) handler(p);
  }).then(
    (un) => {
      if (stopped) un();
      else remove = un;
    },
    () => {},
  );
  return () => {
    stopped = true;
    if (remove) {
      const un = remove;
      remove = null;
      un();
    }
  };
}

/** The raw label the native side put on the bridge, when it did. */
export function bridgeLabel(): unknown {
  return bridge()?.label;
}
