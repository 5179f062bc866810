// Where the card's "Descargar desde el sitio" leads: the maker's site, by the platform the user
// agent names. Linux gets the site's Linux package (a .tar.gz of the program folder with its
// install script, made by tools/release); a Mac its disk image; Windows its installer.
export const SITE_URL = "https://tarvo.vantrelle.com";

export function fallbackDownloadUrl(userAgent: string, site = SITE_URL): string {
  if (/windows|win32|win64/i.test(userAgent)) return `${site}/downloads/windows/Tarvo_Kelmot_latest_x64-setup.exe`;
  if (/macintosh|mac os x/i.test(userAgent)) return `${site}/downloads/mac/Tarvo_Kelmot_latest_universal.dmg`;
  return `${site}/downloads/linux/Tarvo_Kelmot_latest_linux-x86_64.tar.gz`;
}
