// What a failure met during a pass means: the notice the user gets (or none), whether it ends
// the pass or only the path at hand, and the two ends of a pass that are no failure at all.
import { isFolderChangedDuringPass, isServiceUnreachable } from "./entries";
import * as T from "./notices";

/** The engine let the pass go (another context, offline, disposed): it stops without a word. */
export class Stale extends Error {
  constructor() {
    super("stale");
  }
}

/** A provisional write began or ended during the pass: it stops and runs again. */
export class ProvisionalChanged extends Error {
  constructor() {
    super("provisional changed");
  }
}

/** A pass's own stops, which every step lets through. */
export const isPassStop = (e: unknown): boolean => e instanceof Stale || e instanceof ProvisionalChanged;

export interface FailureLike {
  status?: unknown;
  statusCode?: unknown;
  code?: unknown;
  name?: unknown;
}

/** The notice for a failure, or null when it gives none. */
export function failure(e: unknown): string | null {
  const f = (e ?? {}) as FailureLike;
  const status = f.status ?? f.statusCode;
  if (status === 507) return T.NO_SPACE;
  if (status === 413) return T.TOO_LARGE;
  if (f.code === "empty") return null;
  if (f.code === "foreign") return T.FOREIGN_IN_MOVE;
  if (isFolderChangedDuringPass(e)) return null;
  if (isServiceUnreachable(e)) return T.FILES_UNREACHABLE;
  return T.COPY_FAILED;
}

/** Failures that end a pass rather than one path. */
export function endsPass(e: unknown): boolean {
  const f = (e ?? {}) as FailureLike;
  return (
    f.status === 401 ||
    f.statusCode === 401 ||
    f.code === "session" ||
    f.code === "offline" ||
    f.name === "AbortError" ||
    e instanceof TypeError
  );
}
