import type { NoticeKind } from "../events/editorEvents";

export interface Notice {
  message: string;
  kind: NoticeKind;
}

/** How long a notice stays: min(12,000, max(3,200, 60 × length in UTF-16 units)) ms. */
export function noticeDuration(message: string): number {
  return Math.min(12_000, Math.max(3_200, 60 * message.length));
}

/** An "editor-notice" detail as a notice; null when it says nothing. */
export function noticeFromDetail(detail: unknown): Notice | null {
  if (typeof detail === "string") return detail === "" ? null : { message: detail, kind: "err" };
  if (detail && typeof detail === "object") {
    const { message, kind } = detail as { message?: unknown; kind?: unknown };
    if (typeof message === "string" && message !== "") {
      return { message, kind: kind === "ok" ? "ok" : "err" };
    }
  }
  return null;
}
