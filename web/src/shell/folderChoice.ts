import { shellParts } from "./parts";
import { isDesktop } from "../native";
import type { FolderChoiceDeps } from "./firstRun";

/** The folder choices over the registered file layer. */
export function folderChoiceDeps(): FolderChoiceDeps {
  const { files } = shellParts();
  return {
    desktop: isDesktop(),
    home: () => files.homeFolder(),
    suggestedFolder: () => files.suggestedFolder(),
    ensureFolder: (p) => files.ensureFolder(p),
    chooseFolderDialog: (o) => files.chooseFolderDialog(o),
    log: (...a) => console.error(...a),
  };
}
