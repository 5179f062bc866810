// The moment the window first shows the note editor: work the first look does not need (the
// account's check with the hosted platform, the cloud mirror) starts after it, so it does not
// share the page's one thread with building the editor.

let shown!: () => void;
const shownPromise = new Promise<void>((resolve) => (shown = resolve));

/** Resolves once the editor host has content and two frames have passed (the second paints it). */
export function editorShown(): Promise<void> {
  return shownPromise;
}

/** Watches the shell's editor host until the editor appears in it; gives the stop. */
export function watchEditorHost(host: HTMLElement): () => void {
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(shown, 0)));
  if (host.firstElementChild) {
    painted();
    return () => {};
  }
  const watcher = new MutationObserver(() => {
    if (!host.firstElementChild) return;
    watcher.disconnect();
    painted();
  });
  watcher.observe(host, { childList: true });
  return () => watcher.disconnect();
}

/** `editorShown`, or `capMs` having passed: a window that shows no editor still goes on. */
export function editorShownOr(capMs: number): Promise<void> {
  return Promise.race([shownPromise, new Promise<void>((resolve) => setTimeout(resolve, capMs))]);
}
