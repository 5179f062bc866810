// The page's first lines: a small script, inlined in the page's head at build time, that
// puts the stored colours on the root before anything is drawn, so even the frame before
// the interface's code has run shows the user's look. The interface then applies the whole
// record (fonts, derived colours) before it draws itself.
// (Imported by the build's configuration, so its imports name their files in full.)
import { APPEARANCE_KEY } from "./keys.ts";
import { COLOR_KEYS, cssVariable } from "./palette.ts";

export function earlyAppearanceScript(): string {
  const vars = Object.fromEntries(COLOR_KEYS.map((k) => [k, cssVariable(k)]));
  return (
    "(function(){try{" +
    `var r=JSON.parse(localStorage.getItem(${JSON.stringify(APPEARANCE_KEY)})||"null"),c=r&&r.colors,m=${JSON.stringify(vars)},s=document.documentElement.style;` +
    'if(!c||typeof c!=="object")return;' +
    'for(var k in m){var v=c[k];if(typeof v==="string"&&/^#[0-9a-fA-F]{6}$/.test(v))s.setProperty(m[k],v.toLowerCase())}' +
    "}catch(e){}})();"
  );
}
