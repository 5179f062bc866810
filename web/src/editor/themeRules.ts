// The editor's look as plain rules: every colour and size from the appearance variables, with
// the fallbacks below for a window whose appearance has not been applied yet. Kept free of the
// editor's code, so the note's first screen (drawn before that code arrives) takes the same rules.

/** Selectors ("&" the editor's own element) to declarations, as the editor's themes take them. */
export type ThemeRules = Record<string, Record<string, string | Record<string, string>>>;

const mix = (pct: number, a: string, b: string) => `color-mix(in oklab, ${a} ${pct}%, ${b})`;

const levelRules: Record<string, Record<string, string>> = {};
for (let k = 1; k <= 5; k++) {
  levelRules[`.cm-line.cm-indent-${k}`] = { "--line-indent": `calc(${2 * k}ch + 2px)` };
}
for (let h = 1; h <= 5; h++) {
  const s = `var(--heading-${h}-scale, 1)`;
  levelRules[`.cm-line.cm-heading-${h}`] = {
    "--line-indent": `calc(${2 * (h - 1)}ch / ${s} + 2px)`,
    fontSize: `calc(1em * ${s})`,
    color: `var(--heading-${h}, ${["#3a9cb5", "#4aa138", "#e29245", "#b58ae6", "#dc789b"][h - 1]})`,
    fontWeight: "700",
  };
  levelRules[`.cm-line.cm-heading-${h} span`] = { color: "inherit" };
  levelRules[`.cm-gutterElement.cm-heading-gutter-${h}`] = {
    "--gutter-text": `calc(var(--editor-font-size, 15px) * ${s})`,
    "--gutter-row": `calc(var(--editor-font-size, 15px) * ${s} * var(--editor-line-height, 1.7))`,
  };
}

export const editorThemeRules: ThemeRules = {
  "&": {
    height: "100%",
    fontSize: "var(--editor-font-size, 15px)",
    backgroundColor: "transparent",
    color: "var(--fg)",
  },
  "&.cm-focused": { outline: "none" },
  ".cm-scroller": {
    fontFamily: "var(--editor-font, Menlo, monospace)",
    lineHeight: "var(--editor-line-height, 1.7)",
    padding: "0 0 8px",
    WebkitFontSmoothing: "auto",
    fontSynthesis: "none",
  },
  // The lines' and gutter rows' own variables are set once on their containers and inherited;
  // only the few lines and rows that differ (indents, headings) set their own, so a change on the
  // root (a skin, a tone) restyles fewer elements' variables.
  ".cm-content": { padding: "16px 22px 40vh", caretColor: "var(--accent)", "--line-indent": "2px" },
  ".cm-line": { padding: "0 2px", paddingLeft: "var(--line-indent)" },
  ...levelRules,
  ".cm-line.cm-task-line": {
    paddingLeft: "calc(var(--line-indent) + var(--task-source-indent, 0ch) + 19px)",
    textIndent: "calc(-1 * (var(--task-source-indent, 0ch) + 19px))",
  },
  ".cm-line.cm-list-line": {
    paddingLeft: "calc(var(--line-indent) + var(--list-prefix-width, 0ch))",
    textIndent: "calc(-1 * var(--list-prefix-width, 0ch))",
  },
  ".cm-line.cm-leading-indent-line": {
    paddingLeft: "calc(var(--line-indent) + var(--source-indent-width, 0ch))",
    textIndent: "calc(-1 * var(--source-indent-width, 0ch))",
  },
  // Every gutter row is one text line high, and its number sits on the text's baseline: an
  // invisible strut in the row's text size sets the baseline where the text line has it.
  ".cm-gutters": {
    backgroundColor: "var(--bg-2)",
    borderRight: "1px solid var(--border)",
    color: "var(--muted)",
    "--gutter-text": "var(--editor-font-size, 15px)",
    "--gutter-row": "calc(var(--editor-font-size, 15px) * var(--editor-line-height, 1.7))",
  },
  ".cm-gutterElement": { lineHeight: "var(--gutter-row)" },
  ".cm-lineNumbers .cm-gutterElement": { fontSize: "12px", textAlign: "right", minWidth: "36px", padding: "0 8px", boxSizing: "content-box" },
  ".cm-lineNumbers .cm-gutterElement::before": { content: '"\\200b"', fontSize: "var(--gutter-text)" },
  ".cm-activeLineGutter": { backgroundColor: "var(--active-line)", color: "var(--fg)", fontWeight: "600" },
  ".cm-activeLine": { backgroundColor: "var(--active-line)" },
  ".cm-foldGutter .cm-gutterElement": { minWidth: "22px" },
  ".cm-fold-toggle": {
    display: "inline-block",
    width: "18px",
    height: "var(--gutter-row)",
    fontSize: "0",
    cursor: "pointer",
    position: "relative",
  },
  ".cm-fold-toggle::before": {
    content: '""',
    position: "absolute",
    top: "calc(50% - 3px)",
    left: "5px",
    borderStyle: "solid",
    borderColor: "var(--faint) transparent transparent transparent",
    borderWidth: "5px 4px 0",
  },
  ".cm-fold-toggle--closed::before": { borderColor: "transparent transparent transparent var(--faint)", borderWidth: "4px 0 4px 5px" },
  ".cm-fold-toggle:hover::before": { borderTopColor: "var(--hover-fg)" },
  ".cm-fold-toggle--closed:hover::before": { borderLeftColor: "var(--hover-fg)", borderTopColor: "transparent" },
  ".cm-pill-header-gutter .cm-fold-toggle": { visibility: "hidden" },
  ".cm-pill-wrap-open .cm-fold-toggle, .cm-pill-wrap-closed .cm-fold-toggle": { visibility: "visible" },
  ".cm-task-checkbox-slot": { display: "inline-block", width: "19px", height: "15px", verticalAlign: "middle", textIndent: "0" },
  ".cm-task-checkbox": {
    display: "inline-block",
    boxSizing: "border-box",
    width: "12px",
    height: "12px",
    border: "1.1px solid var(--checkbox-border, #77777e)",
    borderRadius: "3px",
    backgroundColor: "var(--checkbox-bg, #222225)",
    cursor: "pointer",
    position: "relative",
  },
  ".cm-task-checkbox--checked": { backgroundColor: "var(--checkbox-checked, #285f52)" },
  ".cm-task-checkbox--checked::after": {
    content: '""',
    position: "absolute",
    left: "3px",
    top: "0px",
    width: "3px",
    height: "7px",
    border: "solid white",
    borderWidth: "0 1.5px 1.5px 0",
    transform: "rotate(45deg)",
  },
  ".cm-task-line": { color: "var(--fg)" },
  ".cm-task-completed-text": { color: mix(65, "var(--fg)", "var(--bg)") },
  ".cm-line.cm-pill-header": {
    fontWeight: "600",
    borderRadius: "6px 6px 0 0",
    backgroundColor: "var(--pill-header, rgba(255, 255, 255, 0.05))",
    boxShadow: "inset 1px 0 var(--pill-border, rgba(255,255,255,.14)), inset -1px 0 var(--pill-border, rgba(255,255,255,.14)), inset 0 1px var(--pill-border, rgba(255,255,255,.14))",
    cursor: "pointer",
    transition: "background-color 150ms, border-radius 150ms",
    position: "relative",
  },
  ".cm-line.cm-pill-body": {
    fontWeight: "normal",
    backgroundColor: "var(--pill-body, transparent)",
    boxShadow: "inset 1px 0 var(--pill-border, rgba(255,255,255,.14)), inset -1px 0 var(--pill-border, rgba(255,255,255,.14))",
  },
  ".cm-line.cm-pill-last": {
    borderRadius: "0 0 6px 6px",
    boxShadow: "inset 1px 0 var(--pill-border, rgba(255,255,255,.14)), inset -1px 0 var(--pill-border, rgba(255,255,255,.14)), inset 0 -1px var(--pill-border, rgba(255,255,255,.14))",
  },
  ".cm-line.cm-pill-header.cm-pill-last": { borderRadius: "6px", boxShadow: "inset 0 0 0 1px var(--pill-border, rgba(255,255,255,.14))" },
  ".cm-line.cm-pill-collapsed": {
    backgroundColor: "var(--pill-collapsed, rgba(255, 255, 255, 0.1))",
    borderRadius: "6px",
    boxShadow: "inset 0 0 0 1px var(--pill-border, rgba(255,255,255,.14))",
  },
  ".cm-line.cm-pill-checked": {
    color: mix(65, "var(--fg)", "var(--bg)"),
    backgroundColor: mix(76, "var(--pill-complete, #285f52)", "var(--bg)"),
  },
  ".cm-line.cm-pill-checked-body": { backgroundColor: mix(12, "var(--pill-complete, #285f52)", "transparent") },
  ".cm-line.cm-pill-foldable": { paddingRight: "30px" },
  ".cm-line.cm-pill-foldable.cm-pill-collapsed": { paddingRight: "182px" },
  ".cm-pill-header-widget": { display: "inline", height: "1em", fontWeight: "normal", marginLeft: "3px", textIndent: "0" },
  ".cm-pill-checkbox-slot": { display: "inline-block", width: "19px", height: "15px", verticalAlign: "middle", cursor: "pointer" },
  ".cm-pill-collapsed-indicator": {
    color: "var(--pill-collapsed-mark, oklch(72% 0.055 220))",
    fontWeight: "700",
    letterSpacing: "-0.16em",
    marginRight: "6px",
  },
  ".cm-pill-title-placeholder": { color: "var(--muted)", fontWeight: "normal", whiteSpace: "nowrap", cursor: "text" },
  ".cm-pill-stats": {
    position: "absolute",
    right: "34px",
    top: "50%",
    transform: "translateY(-50%)",
    maxWidth: "calc(100% - 190px)",
    display: "inline-flex",
    alignItems: "center",
    gap: "8px",
    overflow: "hidden",
    whiteSpace: "nowrap",
    fontSize: "10px",
    lineHeight: "1",
    fontWeight: "500",
    color: "var(--muted)",
    textIndent: "0",
  },
  ".cm-pill-stat": { display: "inline-flex", alignItems: "center", gap: "3px" },
  ".cm-pill-stat-checkbox": {
    display: "inline-block",
    boxSizing: "border-box",
    width: "8px",
    height: "8px",
    borderRadius: "2px",
    border: "1px solid var(--checkbox-border, #77777e)",
    position: "relative",
  },
  ".cm-pill-stat-checkbox--filled": { backgroundColor: "var(--checkbox-checked, #285f52)", borderColor: "var(--checkbox-checked, #285f52)" },
  ".cm-pill-stat-checkbox--filled::after": {
    content: '""',
    position: "absolute",
    left: "2px",
    top: "0",
    width: "2px",
    height: "4px",
    border: "solid white",
    borderWidth: "0 1px 1px 0",
    transform: "rotate(45deg)",
  },
  ".cm-pill-fold-toggle": {
    position: "absolute",
    right: "4px",
    top: "50%",
    transform: "translateY(-50%)",
    width: "22px",
    height: "22px",
    padding: "0",
    border: "none",
    borderRadius: "4px",
    background: "transparent",
    color: "var(--muted)",
    cursor: "pointer",
    textIndent: "0",
  },
  ".cm-pill-fold-toggle:hover": { color: "var(--fg)", backgroundColor: mix(6, "var(--fg)", "transparent") },
  ".cm-pill-fold-toggle::before": {
    content: '""',
    position: "absolute",
    left: "7px",
    top: "7px",
    borderStyle: "solid",
    borderColor: "transparent transparent transparent currentColor",
    borderWidth: "4px 0 4px 8px",
    transformOrigin: "4px 4px",
    transition: "transform 150ms",
  },
  ".cm-pill-fold-toggle--open::before": { transform: "rotate(90deg)" },
  "@keyframes cm-pill-collapse": { from: { transform: "scaleY(1.35)", opacity: "0.7" }, to: { transform: "scaleY(1)", opacity: "1" } },
  "@keyframes cm-pill-expand": { from: { transform: "scaleY(0.8)", opacity: "0.7" }, to: { transform: "scaleY(1)", opacity: "1" } },
  ".cm-line.cm-pill-motion-collapse": { animation: "cm-pill-collapse 170ms ease-out" },
  ".cm-line.cm-pill-motion-expand": { animation: "cm-pill-expand 170ms ease-out" },
  ".cm-placeholder": { color: "var(--muted)" },
  ".cm-cursor, .cm-dropCursor": { borderLeft: "2px solid var(--accent)" },
  // While the sidebar names an entry, the caret would look like a second place to type.
  "html.tree-renaming & .cm-cursorLayer": { display: "none" },
  "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection": {
    backgroundColor: "transparent !important",
  },
  ".cm-text-selection": { backgroundColor: "var(--selection, rgba(90, 140, 255, 0.35))" },
  ".cm-search-match": { backgroundColor: mix(32, "var(--search-match, #e2b93b)", "transparent") },
  ".cm-search-match-current": {
    backgroundColor: mix(62, "var(--search-match, #e2b93b)", "transparent"),
    boxShadow: "0 0 0 1px var(--search-match, #e2b93b)",
  },
  ".cm-foldPlaceholder": { backgroundColor: "var(--bg-2)", border: "1px solid var(--border)", borderRadius: "4px" },
  // In a pill header the body's fold shows as the collapsed mark and the statistics; only a
  // placeholder for the rest of a wrapped line stays.
  ".cm-pill-header .cm-foldPlaceholder:not(.cm-foldPlaceholder-line)": { display: "none" },
  ".cm-tooltip": {
    backgroundColor: "var(--panel)",
    border: "1px solid var(--border)",
    borderRadius: "8px",
    boxShadow: "0 8px 28px rgba(0,0,0,0.28)",
  },
  ".cm-tooltip-autocomplete ul li": { padding: "4px 10px" },
  ".cm-tooltip-autocomplete ul li[aria-selected]": { backgroundColor: "var(--accent)", color: "var(--on-accent)" },
};
