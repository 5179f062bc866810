import { afterEach, describe, expect, it, vi } from "vitest";
import { desktopWords, isMacHost, type DesktopWords } from "./desktopWords";

const MAC_UA = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const LINUX_UA = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";

const TEXTS: [keyof DesktopWords, string, string][] = [
  ["sidebarShortcut", "⌘\\", "Ctrl+\\"],
  ["openFileButton", "Abrir archivo… (⌘O)", "Abrir archivo… (Ctrl+O)"],
  ["findButton", "Buscar (⌘F)", "Buscar (Ctrl+F)"],
  ["revealItem", "Ver en Finder", "Abrir carpeta contenedora"],
  [
    "revealFailed",
    "No pude mostrar este elemento en Finder. Volvé a intentarlo.",
    "No pude mostrar este elemento en el gestor de archivos. Volvé a intentarlo.",
  ],
  [
    "notTextTail",
    ", así que no se abrió y quedó como estaba. Para verlo, en el Finder hacé clic derecho sobre el archivo, elegí «Abrir con» y otra app.",
    ", así que no se abrió y quedó como estaba. Para verlo, en el gestor de archivos hacé clic derecho sobre el archivo, elegí «Abrir con» y otra app.",
  ],
  [
    "attachmentMissing",
    "No encontré la copia del archivo. Podés volver a agregarlo desde el Finder.",
    "No encontré la copia del archivo. Podés volver a agregarlo desde el gestor de archivos.",
  ],
];

describe("desktop words by platform", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each(TEXTS)("%s on a Mac and on Linux", (key, mac, linux) => {
    expect(desktopWords(isMacHost("MacIntel", MAC_UA))[key]).toBe(mac);
    expect(desktopWords(isMacHost("Linux x86_64", LINUX_UA))[key]).toBe(linux);
  });

  it("no text off a Mac names Finder or the Command key", () => {
    for (const text of Object.values(desktopWords(false))) expect(text).not.toMatch(/Finder|⌘/);
  });

  it.each([
    ["MacIntel", "", true],
    ["", MAC_UA, true],
    ["Linux x86_64", LINUX_UA, false],
    ["Win32", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", false],
  ])("the page's own platform %j / %j is a Mac: %s", (platform, ua, mac) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(ua);
    expect(desktopWords().revealItem).toBe(mac ? "Ver en Finder" : "Abrir carpeta contenedora");
  });
});
