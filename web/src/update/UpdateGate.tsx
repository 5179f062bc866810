// The update gate around the main window's interface: the card over everything while it checks
// at start, offers an update, installs it or reports a failure; the notes underneath only once
// the gate let them through.
import { useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { closeOtherWindows, hasOtherWindows, isDesktop, opener, processPlugin } from "../native";
import { shellParts } from "../shell/parts";
import { checkForUpdate } from "./check";
import { fallbackDownloadUrl } from "./fallback";
import { CHECK_EVERY_MS, createGate, percentage, TEXTS, type Gate } from "./gate";

export function openFallbackDownload(): void {
  const url = fallbackDownloadUrl(navigator.userAgent);
  if (isDesktop()) void opener.openUrl(url).catch(() => {});
  else window.open(url, "_blank", "noopener,noreferrer");
}

function newGate(focusToRestore: { current: Element | null }): Gate {
  return createGate({
    check: checkForUpdate,
    hasOtherWindows,
    closeOtherWindows,
    persist: () => shellParts().notes.persist(),
    relaunch: () => processPlugin.relaunch(),
    now: () => Date.now(),
    rememberFocus: () => {
      focusToRestore.current = document.activeElement;
    },
  });
}

export function UpdateGate({ children }: { children: ReactNode }) {
  const restore = useRef<Element | null>(null);
  const card = useRef<HTMLDivElement>(null);
  const [gate] = useState(() => newGate(restore));
  const v = useSyncExternalStore(gate.subscribe, gate.view);
  const open = v.state !== "idle";

  // Keys: while the card is up, nothing behind it hears a key; in the card Escape does nothing.
  // The gate's effect runs before the interface under it mounts, so this capture listener on the
  // window comes before the interface's own.
  const openRef = useRef(open);
  openRef.current = open;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!openRef.current) return;
      const inCard = !!card.current && e.target instanceof Node && card.current.contains(e.target);
      if (!inCard) {
        e.preventDefault();
        e.stopImmediatePropagation();
      } else if (e.key === "Escape") {
        e.preventDefault();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  useEffect(() => {
    void gate.check(true);
  }, [gate]);

  // Later checks, only once the interface is shown, and never outside the desktop app.
  useEffect(() => {
    if (!v.shown || !isDesktop()) return;
    const timer = setInterval(() => void gate.check(false), CHECK_EVERY_MS);
    const onFocus = () => gate.focused();
    window.addEventListener("focus", onFocus);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [gate, v.shown]);

  useEffect(() => {
    if (v.state !== "idle") card.current?.focus();
  }, [v.state]);

  const later = () => {
    gate.later();
    const back = restore.current;
    if (back instanceof HTMLElement) back.focus();
  };

  const pct = percentage(v.received, v.total);
  const busy = v.state === "downloading" || v.state === "installing";
  const choosing = v.state === "available" || v.state === "failed";
  const text =
    v.state === "checking"
      ? TEXTS.checking
      : v.state === "available"
        ? TEXTS.available
        : v.state === "downloading"
          ? TEXTS.downloading
          : v.state === "installing"
            ? TEXTS.installing
            : v.failure;
  const caption =
    v.state === "installing"
      ? TEXTS.installingCaption
      : pct === null
        ? TEXTS.downloadingCaption
        : `${TEXTS.downloadingCaption} ${pct}%`;

  return (
    <>
      {v.shown && children}
      {open && (
        <div className="editor-update-overlay" role="dialog" aria-modal="true" aria-labelledby="editor-update-title">
          <div className="editor-update-card" tabIndex={-1} ref={card}>
            <div className="editor-update-mark" aria-hidden="true">
              ↻
            </div>
            <h2 id="editor-update-title" className="editor-update-title">
              {v.state === "checking" ? TEXTS.titleChecking : TEXTS.title}
            </h2>
            <p className="editor-update-text">{text}</p>
            {v.version !== null && v.state !== "checking" && (
              <p className="editor-update-version">{`Versión ${v.version}`}</p>
            )}
            {busy && (
              <div className="editor-update-progress">
                <div className="editor-update-progress-track">
                  <div className="editor-update-bar" style={{ width: `${pct ?? 35}%` }} />
                </div>
                <p className="editor-update-caption">{caption}</p>
              </div>
            )}
            {choosing && (
              <div className="editor-update-actions">
                {v.state === "failed" && (
                  <button type="button" className="editor-update-fallback" onClick={openFallbackDownload}>
                    {TEXTS.fallback}
                  </button>
                )}
                <button type="button" className="editor-update-secondary" onClick={later}>
                  {v.firstOffer ? TEXTS.continue : TEXTS.later}
                </button>
                <button type="button" className="editor-update-primary" onClick={() => void gate.install()}>
                  {v.state === "failed" ? TEXTS.retry : TEXTS.updateNow}
                </button>
              </div>
            )}
          </div>
        </div>
      )}
    </>
  );
}
