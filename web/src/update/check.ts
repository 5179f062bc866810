// The update check at start, apart from React: the page's first script asks it as the page
// loads, so its answer is in by the time the gate around the interface wants it (a card that
// went up for the check would cover the note's first screen drawn meanwhile).
import { isDesktop, updater } from "../native";
import { CHECK_LIMIT_MS, type CheckResult } from "./gate";

/** The check as the gate sees it: outside the desktop app "current" without asking. */
async function askForUpdate(): Promise<CheckResult> {
  if (!isDesktop()) return { kind: "current" };
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<CheckResult>((done) => {
    timer = setTimeout(() => done({ kind: "unavailable" }), CHECK_LIMIT_MS);
  });
  const asked = updater.check({ timeout: CHECK_LIMIT_MS }).then(
    (u): CheckResult => (u ? { kind: "available", update: u } : { kind: "current" }),
    (): CheckResult => ({ kind: "unavailable" }),
  );
  try {
    return await Promise.race([asked, late]);
  } finally {
    clearTimeout(timer);
  }
}

let early: Promise<CheckResult> | null = null;

/** Starts the check at start before the gate is there to ask it. */
export function checkEarly(): void {
  early ??= askForUpdate();
}

/** The check as the gate sees it; the first one is the check started early, when there was one. */
export function checkForUpdate(): Promise<CheckResult> {
  const started = early;
  early = null;
  return started ?? askForUpdate();
}
