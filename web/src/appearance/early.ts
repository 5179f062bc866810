// The page's first lines: a small script, inlined in the page's head at build time, that
// puts the stored colours on the root before anything is drawn, so even the frame before
// the interface's code has run shows the user's look. The interface then applies the whole
// record (fonts, derived colours) before it draws itself.
// In the desktop app it also shortens the interface's font lists by the families the app found
// missing (families.ts), before the first style pass looks them up.
// (Imported by the build's configuration, so its imports name their files in full.)
import { listFamilies, MONO_LIST, SANS_LIST } from "./families.ts";
import { APPEARANCE_KEY } from "./keys.ts";
import { COLOR_KEYS, cssVariable } from "./palette.ts";

export function earlyAppearanceScript(): string {
  const vars = Object.fromEntries(COLOR_KEYS.map((k) => [k, cssVariable(k)]));
  return (
    "(function(){try{" +
    `var r=JSON.parse(localStorage.getItem(${JSON.stringify(APPEARANCE_KEY)})||"null"),c=r&&r.colors,m=${JSON.stringify(vars)},s=document.documentElement.style;` +
    'if(!c||typeof c!=="object")return;' +
    'for(var k in m){var v=c[k];if(typeof v==="string"&&/^#[0-9a-fA-F]{6}$/.test(v))s.setProperty(m[k],v.toLowerCase())}' +
    "}catch(e){}})();" +
    earlyFontListsScript()
  );
}

// withoutMissing of families.ts over the two lists, in the page's first script.
function earlyFontListsScript(): string {
  const lists = { "--sans": listFamilies(SANS_LIST), "--mono": listFamilies(MONO_LIST) };
  return (
    "(function(){try{" +
    `var f=window.__TARVO_FONTS__,x=f&&f.missing,l=${JSON.stringify(lists)},s=document.documentElement.style;` +
    "if(!Array.isArray(x)||!x.length)return;" +
    "for(var v in l){var k=l[v].filter(function(p){return x.indexOf(p[1])<0});" +
    'if(k.length)s.setProperty(v,k.map(function(p){return p[0]}).join(", "))}' +
    "}catch(e){}})();"
  );
}
