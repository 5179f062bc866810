// One context the engine mirrors (account, institution, notes folder): its record, whether it
// is online, the abort of its passes and its hold of the state's lock.
import type { MirrorContext, MirrorPath, MirrorState } from "./state";

export interface Scope {
  context: MirrorContext;
  key: string;
  state: MirrorState;
  online: boolean;
  controller: AbortController;
  durable: boolean;
  /** Holds the state's lock (always, without a lock function). */
  locked: boolean;
  lockAbort: AbortController;
  release: (() => void) | null;
  /** Local events while another engine held the state, replayed once this one holds it. */
  waiting: (() => void)[];
  /** Cloud entries whose name this disk refused to hold: path → the entry's id and version then. */
  tooLong: Map<MirrorPath, string>;
}

export function newScope(context: MirrorContext, key: string, state: MirrorState, online: boolean, locked: boolean): Scope {
  return {
    context: { ...context },
    key,
    state,
    online,
    controller: new AbortController(),
    durable: true,
    locked,
    lockAbort: new AbortController(),
    release: null,
    waiting: [],
    tooLong: new Map(),
  };
}

/** The absolute path of a mirror path, as the file change bus names it. */
export function absoluteIn(scope: Scope, path: MirrorPath): string {
  return scope.context.root.replace(/\\/g, "/").replace(/\/+$/, "") + "/" + path;
}
