// The inbox "Mis notas" with its chat, and the send to the board, as parts of the shell.
import { useMemo, useSyncExternalStore } from "react";
import { sendToTablero } from "../board/send";
import type { DbClientGetter, SessionIds } from "../hosted/client";
import { shellParts } from "../shell/parts";
import type { ShellParts } from "../shell/ports";
import { makeInboxPanel } from "./InboxPanel";

/** The ids the inbox and the board need, when the store's session is a signed-in profile. */
export function sessionIds(session: unknown): SessionIds | null {
  if (!session || typeof session !== "object") return null;
  const s = session as Record<string, unknown>;
  if (typeof s.teacherId !== "string" || !s.teacherId) return null;
  return {
    teacherId: s.teacherId,
    institutionId: typeof s.institutionId === "string" ? s.institutionId : "",
    accessToken: typeof s.accessToken === "string" ? s.accessToken : undefined,
  };
}

function useStoreSession(): SessionIds | null {
  const notes = shellParts().notes;
  const session = useSyncExternalStore(notes.subscribe, () => notes.getState().session);
  return useMemo(() => sessionIds(session), [session]);
}

export function inboxParts(getClient: DbClientGetter): Partial<ShellParts> {
  return {
    InboxPanel: makeInboxPanel({ getClient, useSession: useStoreSession }),
    sendToBoard: (note) => sendToTablero(sessionIds(shellParts().notes.getState().session), note.content, note.title, getClient),
  };
}

export { makeInboxPanel } from "./InboxPanel";
export { toRichText } from "../board/richText";
export { sendToTablero } from "../board/send";
