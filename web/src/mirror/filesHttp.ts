// The files service's door: every request goes to the one address the adapter was given, with
// the pinned user's token and institution, follows no redirect, and fails as a `TarvoFilesError`
// on any answer outside 2xx. A request that gets no answer, after the one before got none either,
// means the service cannot be reached.
import { ServiceUnreachable } from "./entries";
import { contract, TarvoFilesError } from "./filesErrors";
import type { FilesGuard } from "./filesGuard";

/** 127.0.0.0/8, "localhost" and [::1], as a URL writes its host. */
const isLoopbackHost = (host: string) =>
  host === "localhost" || host === "[::1]" || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);

/**
 * The service's address taken with a trailing "/": https, or plain http only for the local test
 * service on a loopback host; no user information, query or fragment. Anything else is `contract`,
 * so tokens and notes never travel in the clear or to an address that hides another.
 */
export function filesBase(baseUrl: string): URL {
  let base: URL;
  try {
    base = new URL(typeof baseUrl === "string" && !baseUrl.endsWith("/") ? baseUrl + "/" : baseUrl);
  } catch {
    throw contract();
  }
  const secure = base.protocol === "https:" || (base.protocol === "http:" && isLoopbackHost(base.hostname));
  if (!secure || base.username !== "" || base.password !== "" || base.search !== "" || base.hash !== "") throw contract();
  return base;
}

export const jsonRequest = (method: string, body: unknown): RequestInit => ({
  method,
  headers: { "Content-Type": "application/json" },
  body: JSON.stringify(body),
});

export interface FilesHttp {
  request(path: string, init: RequestInit, signal: AbortSignal): Promise<Response>;
  /** The answer's JSON; an answer that is none is `contract`. */
  readJson(res: Response, signal: AbortSignal): Promise<unknown>;
}

export type FetchFunction = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;

export function createFilesHttp(base: URL, institutionHeader: string, guard: FilesGuard, doFetch: FetchFunction): FilesHttp {
  /** Whether the service answered the last request that got through to the network. */
  let answered = false;

  async function request(path: string, init: RequestInit, signal: AbortSignal): Promise<Response> {
    const token = await guard.accessToken(signal);
    const headers = new Headers(init.headers);
    headers.set("Authorization", "Bearer " + token);
    headers.set(institutionHeader, guard.pinned.institutionId);
    const url = new URL(path, base);
    if (url.origin !== base.origin) throw contract();
    let res: Response;
    try {
      res = await doFetch(url, { ...init, headers, signal, redirect: "error" });
    } catch (e) {
      // No answer at all, and none to the request before either (or none yet): the service
      // cannot be reached, which the user is told as such rather than as a failed copy.
      const reachedBefore = answered;
      answered = false;
      if (e instanceof TypeError && !signal.aborted && !reachedBefore) throw new ServiceUnreachable(e);
      throw e;
    }
    answered = true;
    guard.check(signal);
    if (res.status < 200 || res.status > 299) {
      void res.body?.cancel().catch(() => {});
      throw new TarvoFilesError("http", res.status);
    }
    return res;
  }

  async function readJson(res: Response, signal: AbortSignal): Promise<unknown> {
    let value: unknown;
    try {
      value = await res.json();
    } catch (e) {
      if (signal.aborted) throw signal.reason;
      throw e instanceof TypeError && !/json/i.test(e.message) ? e : contract();
    }
    guard.check(signal);
    return value;
  }

  return { request, readJson };
}
