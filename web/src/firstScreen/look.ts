// The rules the first screen is drawn with: the editor's own theme and, for the parts it draws,
// the code editor component's base rules, each under the first screen's class names ("fs-" for
// "cm-"), so the two draw the same pixels and no page query for the editor finds the first screen.
import { editorThemeRules, type ThemeRules } from "../editor/themeRules";

/** The editor's element class; it stands for "&" in the rules. */
export const SCOPE = "fs-editor";

// The code editor component's base rules (its light variant, the one the editor uses) for the
// elements the first screen draws, as the component writes them.
const baseRules: ThemeRules = {
  "&": { position: "relative !important", boxSizing: "border-box", display: "flex !important", flexDirection: "column" },
  "&.cm-focused": { outline: "1px dotted #212121" },
  ".cm-scroller": {
    display: "flex !important",
    alignItems: "flex-start !important",
    fontFamily: "monospace",
    lineHeight: "1.4",
    height: "100%",
    overflowX: "auto",
    position: "relative",
    zIndex: "0",
    overflowAnchor: "none",
  },
  ".cm-content": {
    margin: "0",
    flexGrow: "2",
    flexShrink: "0",
    display: "block",
    whiteSpace: "pre",
    wordWrap: "normal",
    boxSizing: "border-box",
    minHeight: "100%",
    padding: "4px 0",
    outline: "none",
    caretColor: "black",
  },
  ".cm-lineWrapping": { whiteSpace: "break-spaces", wordBreak: "break-word", overflowWrap: "anywhere", flexShrink: "1" },
  ".cm-line": { display: "block", padding: "0 2px 0 6px" },
  ".cm-layer": { userSelect: "none", position: "absolute", left: "0", top: "0", contain: "size style" },
  ".cm-layer > *": { position: "absolute" },
  ".cm-cursorLayer": { pointerEvents: "none" },
  ".cm-cursor": { borderLeft: "1.2px solid black", marginLeft: "-0.6px", pointerEvents: "none", display: "none" },
  "&.cm-focused > .cm-scroller > .cm-cursorLayer .cm-cursor": { display: "block" },
  ".cm-activeLine": { backgroundColor: "#cceeff44" },
  ".cm-gutters": {
    flexShrink: "0",
    display: "flex",
    height: "100%",
    boxSizing: "border-box",
    zIndex: "200",
    backgroundColor: "#f5f5f5",
    color: "#6c6c6c",
    border: "0px solid #ddd",
  },
  ".cm-gutters.cm-gutters-before": { borderRightWidth: "1px", insetInlineStart: "0" },
  ".cm-gutter": {
    display: "flex !important",
    flexDirection: "column",
    flexShrink: "0",
    boxSizing: "border-box",
    minHeight: "100%",
    overflow: "hidden",
  },
  ".cm-gutterElement": { boxSizing: "border-box" },
  ".cm-lineNumbers .cm-gutterElement": { padding: "0 3px 0 5px", minWidth: "20px", textAlign: "right", whiteSpace: "nowrap" },
  ".cm-activeLineGutter": { backgroundColor: "#e2f2ff" },
};

const property = (name: string) => (name.startsWith("--") ? name : name.replace(/[A-Z]/g, (c) => "-" + c.toLowerCase()));

/** One rule set's selector as the editor's themes scope it, with the first screen's class names. */
function selector(key: string): string {
  return key
    .split(/,\s*/)
    .map((part) => (part.includes("&") ? part.replace(/&/g, "." + SCOPE) : `.${SCOPE} ${part}`))
    .join(", ")
    .replace(/\.cm-/g, ".fs-");
}

function css(ruleSets: ThemeRules): string {
  let out = "";
  for (const [key, body] of Object.entries(ruleSets)) {
    // Animations belong to edits, which the first screen never shows.
    if (key.startsWith("@")) continue;
    const decls = Object.entries(body)
      .filter((e): e is [string, string] => typeof e[1] === "string")
      .map(([k, v]) => `${property(k)}: ${v}`)
      .join("; ");
    out += `${selector(key)} { ${decls} }\n`;
  }
  return out;
}

let sheet: HTMLStyleElement | null = null;

/** Puts the first screen's rules on the page once. */
export function mountLook(doc: Document): void {
  if (sheet?.isConnected) return;
  sheet = doc.createElement("style");
  sheet.textContent = css(baseRules) + css(editorThemeRules);
  doc.head.appendChild(sheet);
}

export const cssForTests = () => css(baseRules) + css(editorThemeRules);
