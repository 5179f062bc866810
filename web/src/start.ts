// The page's first script: the stored look and the root's layout, then the launch note's first
// screen drawn where the shell will put the editor, before the rest of the page's code (React, the
// shell, the features) has arrived. That code is asked for at once: the window paints these lines
// while it is fetched and compiled, and the shell then puts the same lines back in the same place.
import "./appearance/styles.css";
import { applyAppearance, loadAppearance } from "./appearance/settings";
import { drawEarlyScreen, launchNote } from "./firstScreen/launch";
import { isDesktop, isFolderWindow } from "./native";
import { storedLevelsOf } from "./notes/layout";
import { storedStart } from "./notes/storedRecord";
import { layOutRoot, storedSidebarWidth } from "./shell/rootLayout";
import { checkEarly } from "./update/check";

function drawLaunchScreen(): boolean {
  const note = launchNote();
  if (!note || !isDesktop()) return false;
  applyAppearance(loadAppearance());
  const stored = storedStart(note.path);
  layOutRoot({ sidebarOpen: stored.sidebarOpen, findOpen: false, sidebarWidth: storedSidebarWidth() });
  return drawEarlyScreen(document.getElementById("root")!, storedLevelsOf(stored.layout, note.text));
}

// The main window's interface waits for the update check at start: asked now, it has answered by
// the time the interface is drawn, and no card covers the first screen for it.
if (isDesktop() && !isFolderWindow()) checkEarly();

drawLaunchScreen();
void import("./main");
