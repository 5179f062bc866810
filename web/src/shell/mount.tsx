// Mounting the page: the start-up backups first (before anything reads or migrates
// the stored settings), then the root.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { isDesktop } from "../native";
import { startStartupBackups } from "./backups";
import { shellParts } from "./parts";
import { layOutRoot, storedSidebarWidth } from "./rootLayout";
import { Shell } from "./Shell";
import { shellStore } from "./shellStore";
import "../appearance/styles.css";

export function mountShell(rootElement: HTMLElement): void {
  try {
    startStartupBackups({
      desktop: isDesktop(),
      storage: window.localStorage,
      now: () => new Date(),
      writeBackup: (name, text) => shellParts().files.writeBackup(name, text),
      log: (...a) => console.error(...a),
    });
  } catch (e) {
    console.error(e);
  }
  // The desktop app may have been handed notes at launch; until they are open the editor
  // shows nothing, rather than the tab left from the last session.
  if (isDesktop()) shellStore.setState({ openingLaunchFiles: true });
  // The editor's place at its final width from the first frame: the first screen drawn in it
  // measures its lines once, and the page is not laid out a second time before it paints.
  shellStore.setState({ sidebarWidth: storedSidebarWidth() });
  const { notes } = shellParts();
  layOutRoot({
    sidebarOpen: isDesktop() && (notes.storedSidebarOpen?.() ?? notes.getState().sidebarOpen),
    findOpen: shellStore.getState().findOpen,
    sidebarWidth: shellStore.getState().sidebarWidth,
  });
  // Drawn at once rather than on React's schedule, so the window's first frame shows the shell.
  const root = createRoot(rootElement);
  flushSync(() => root.render(<Shell />));
}
