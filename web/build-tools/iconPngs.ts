import { execFileSync } from "node:child_process";
import { basename, dirname, resolve } from "node:path";
import type { Plugin } from "vite";

// The page's pictures of the app icon and the family logo are PNGs rendered from the SVG
// sources in icons/ at build time (rsvg-convert, as the native build renders the desktop's
// sizes). A module imports "icons/NAME.png"; the file itself never lands in the repository.
export const ICON_PNG_SIDES: Record<string, number> = {
  "tarvo-editor-icon": 512,
  "tarvo-logo": 200,
};

const PREFIX = "\0icon-png:";

export function renderIconPng(svg: string, side: number): Buffer {
  return execFileSync("rsvg-convert", ["-w", String(side), "-h", String(side), svg], { maxBuffer: 16 << 20 });
}

export function iconPngs(): Plugin {
  let building = false;
  return {
    name: "icon-pngs",
    enforce: "pre",
    configResolved(c) {
      building = c.command === "build";
    },
    resolveId(source, importer) {
      if (!importer || !source.endsWith(".png")) return null;
      const png = resolve(dirname(importer), source);
      const name = basename(png, ".png");
      if (basename(dirname(png)) !== "icons" || !(name in ICON_PNG_SIDES)) return null;
      return PREFIX + resolve(dirname(png), name + ".svg");
    },
    load(id) {
      if (!id.startsWith(PREFIX)) return null;
      const svg = id.slice(PREFIX.length);
      this.addWatchFile(svg);
      const name = basename(svg, ".svg");
      const png = renderIconPng(svg, ICON_PNG_SIDES[name]);
      if (!building) return `export default "data:image/png;base64,${png.toString("base64")}";`;
      const ref = this.emitFile({ type: "asset", name: name + ".png", source: png });
      return `export default import.meta.ROLLUP_FILE_URL_${ref};`;
    },
  };
}
