// Texts that name a thing of the desktop (a shortcut key, the file manager): a Mac's own
// words on a Mac, the same sentence with this desktop's words anywhere else. Every such
// text lives here, so no screen picks its words by itself.

/** The page runs on a Mac, as the platform or the user agent says. */
export function isMacHost(
  platform: string = typeof navigator !== "undefined" ? navigator.platform ?? "" : "",
  userAgent: string = typeof navigator !== "undefined" ? navigator.userAgent ?? "" : "",
): boolean {
  return /mac/i.test(platform) || /mac/i.test(userAgent);
}

export interface DesktopWords {
  /** The sidebar toggle's key, shown beside its button. */
  sidebarShortcut: string;
  openFileButton: string;
  findButton: string;
  /** The sidebar menu item that shows an entry in the file manager. */
  revealItem: string;
  revealFailed: string;
  /** Follows "«name» no está en un formato de texto que Tarvo Kelmot lea". */
  notTextTail: string;
  attachmentMissing: string;
}

const MAC: DesktopWords = {
  sidebarShortcut: "⌘\\",
  openFileButton: "Abrir archivo… (⌘O)",
  findButton: "Buscar (⌘F)",
  revealItem: "Ver en Finder",
  revealFailed: "No pude mostrar este elemento en Finder. Volvé a intentarlo.",
  notTextTail:
    ", así que no se abrió y quedó como estaba. Para verlo, en el Finder hacé clic derecho sobre el archivo, elegí «Abrir con» y otra app.",
  attachmentMissing: "No encontré la copia del archivo. Podés volver a agregarlo desde el Finder.",
};

const OTHER: DesktopWords = {
  sidebarShortcut: "Ctrl+\\",
  openFileButton: "Abrir archivo… (Ctrl+O)",
  findButton: "Buscar (Ctrl+F)",
  revealItem: "Abrir carpeta contenedora",
  revealFailed: "No pude mostrar este elemento en el gestor de archivos. Volvé a intentarlo.",
  notTextTail:
    ", así que no se abrió y quedó como estaba. Para verlo, en el gestor de archivos hacé clic derecho sobre el archivo, elegí «Abrir con» y otra app.",
  attachmentMissing: "No encontré la copia del archivo. Podés volver a agregarlo desde el gestor de archivos.",
};

export function desktopWords(mac: boolean = isMacHost()): DesktopWords {
  return mac ? MAC : OTHER;
}
