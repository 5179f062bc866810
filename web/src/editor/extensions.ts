// One editor configuration, in a fixed order: among pieces of equal precedence the
// earlier one runs first. Pieces of features that are not here yet (attachments, images,
// editor aids, wrapped-line folding) plug in through `EditorParts`.
import { acceptCompletion, autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap, completionStatus } from "@codemirror/autocomplete";
import { defaultKeymap, historyKeymap, indentWithTab } from "@codemirror/commands";
import { markdown, markdownLanguage as baseMarkdown } from "@codemirror/lang-markdown";
import { LanguageSupport, codeFolding, foldKeymap, foldService, indentUnit } from "@codemirror/language";
import { Annotation, EditorState, Prec, type Extension, type StateCommand, type Transaction } from "@codemirror/state";
import {
  Decoration,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  keymap,
  lineNumbers,
  placeholder,
  type Command,
  type ViewUpdate,
} from "@codemirror/view";
import { editorHistory, editorHistorySlot, noteMarkdownRemovals } from "../format";
import { aidCompletions, editorAids, markdownHighlight } from "./aids";
import { completesLinks } from "./aids/linkScan";
import { headingGutterClasses, lineDecorations, outlineDecorations } from "./decorations";
import { searchHighlights } from "./find";
import { changeLevel, clipboardHandlers, headingFoldRange, indentLevelsField, levelsChangedBeyondEdits, moveLines, outlineInput, outlineState, textStart, type LevelOverride, type PasteHook } from "./outline";
import { pillHeaderClick } from "./pillClick";
import { layoutKey, remeasureCount, remeasureCounter } from "./remeasure";
import { fileLinkWidgets } from "./attach/fileLinks";
import { previewField } from "./attach/imagePreview";
import { drawnSelection } from "./cursorBlink";
import { drawnSelectionMarks } from "./selection";
import { slashEnter, type SlashCommandHandler } from "./slash";
import {
  pillPasteHook,
  structuralBackspace,
  structuralDelete,
  structuralEnterCommand,
  structuralInput,
  structuralState,
  taskShortcutInput,
} from "./structural";
import { pillAtLine } from "./structure";
import { editorTheme } from "./theme";
import { lineHeightEstimates } from "./wrap/estimates";
import { pillHeaderMarkerClick, pillWrapGutter } from "./wrap/pillWrapGutter";
import { wrapFolding, wrapStartsMeasured } from "./wrap/wrapFolding";
import { noteFoldGutter } from "./foldGutter";
import { noNulCharacters } from "./nulText";

/** Transactions that apply store changes; never reported back to the store. */
export const storeSync = Annotation.define<boolean>();

export const PLACEHOLDER = "Escribí en Markdown… · / para comandos · click derecho para ver acciones";

/** Pieces other features add: each lands at its place in the order. */
export interface EditorParts {
  /** Before the indent payload in the paste chain (image paste). */
  pasteHooks?: PasteHook[];
  /** Enter before the structural rules (slash commands): true when handled. */
  enterHooks?: Command[];
  /** Completion sources (mentions, slash commands). */
  completions?: Parameters<typeof autocompletion>[0];
  /** Attachments, link widgets, images, wrapped-line folding… */
  extra?: Extension[];
}

const asCommand =
  (cmd: StateCommand): Command =>
  (view) =>
    cmd({ state: view.state, dispatch: (tr: Transaction) => view.dispatch(tr) });

export function structuralEnter(parts: EditorParts = {}, onSlashCommand?: SlashCommandHandler): Command {
  const slash = onSlashCommand ? slashEnter(onSlashCommand) : null;
  return (view) => {
    if (completionStatus(view.state) === "active" && acceptCompletion(view)) return true;
    if (slash?.(view)) return true;
    for (const hook of parts.enterHooks ?? []) if (hook(view)) return true;
    return asCommand(structuralEnterCommand)(view);
  };
}

/** The editor key bindings, at the highest precedence; the first that handles a key wins. */
export function editorKeymap(parts: EditorParts = {}, onSlashCommand?: SlashCommandHandler) {
  return [
    { key: "Alt-ArrowUp", run: asCommand(moveLines("moveUp")) },
    { key: "Alt-ArrowDown", run: asCommand(moveLines("moveDown")) },
    { key: "Shift-Alt-ArrowUp", run: asCommand(moveLines("copyUp")) },
    { key: "Shift-Alt-ArrowDown", run: asCommand(moveLines("copyDown")) },
    { key: "Tab", run: asCommand(changeLevel(1)) },
    { key: "Shift-Tab", run: asCommand(changeLevel(-1)) },
    { key: "Backspace", run: asCommand(structuralBackspace) },
    { key: "Delete", run: asCommand(structuralDelete) },
    { key: "Ctrl-d", run: asCommand(structuralDelete) },
    { key: "Enter", run: structuralEnter(parts, onSlashCommand) },
  ];
}

const scrollMargins = EditorView.scrollMargins.of(() => ({
  top: 6,
  bottom: typeof document !== "undefined" && document.documentElement.classList.contains("find-open") ? 64 : 16,
}));

function foldMarker(open: boolean): HTMLElement {
  const span = document.createElement("span");
  span.className = `cm-fold-toggle cm-fold-toggle--${open ? "open" : "closed"}`;
  span.textContent = open ? "▾" : "▸";
  span.title = open ? "Plegar" : "Desplegar";
  return span;
}

/**
 * The Markdown language of notes. The component's own section fold is left out: a heading's
 * fold is the outline's (the lines below it at a deeper level), and where the outline gives
 * none, a heading must not fold the lower-level lines after it.
 */
export function noteMarkdown(options: { keymap: boolean; pasteURLAsLink: boolean }): LanguageSupport {
  const key = `${options.keymap}|${options.pasteURLAsLink}`;
  let support = noteMarkdownCache.get(key);
  if (!support) noteMarkdownCache.set(key, (support = noteMarkdownSupport(options)));
  return support;
}

/** One language support per option set: every editor state of the window shares it. */
const noteMarkdownCache = new Map<string, LanguageSupport>();

function noteMarkdownSupport(options: { keymap: boolean; pasteURLAsLink: boolean }): LanguageSupport {
  const md = markdown({
    base: baseMarkdown,
    // The base language is CommonMark with the same GitHub, sub/superscript and emoji extensions.
    extensions: noteMarkdownRemovals,
    completeHTMLTags: false,
    addKeymap: options.keymap,
    pasteURLAsLink: options.pasteURLAsLink,
  });
  const parts = Array.isArray(md.support) ? md.support : [md.support];
  const foldsSections = (e: Extension) => EditorState.create({ extensions: e }).facet(foldService).length > 0;
  return new LanguageSupport(md.language, parts.filter((e) => !foldsSections(e)));
}

/** A heading folds by the outline, ahead of the language's folds. */
const headingFolds = Prec.high(foldService.of((state, from) => headingFoldRange(state, from)));

/** Fold markers follow the levels too: a level change makes or takes away a heading's fold. */
const levelsChanged = (u: ViewUpdate) => u.startState.field(indentLevelsField, false) !== u.state.field(indentLevelsField, false);

/** Long wrapped lines fold their rest; a pill header only its title. */
const wrappedLines = wrapFolding({
  alone: (state, line) => pillAtLine(state, line.number)?.headerLine === line.number,
  textStart: (state, line) => textStart(state, line.number),
  // Typing inside lines moves the levels of every line after it, but changes none.
  remeasure: levelsChangedBeyondEdits,
});

/** Lines off screen assumed as tall as their measured copies. */
const heightEstimates = lineHeightEstimates({
  decorations: (view, from, to) => [lineDecorations(view.state, [{ from, to }]).decorations, view.state.field(fileLinkWidgets, false) ?? Decoration.none],
  highlighter: markdownHighlight,
  // An image's height is its own: the editor measures it when it comes on screen.
  skipLine: (state, line) => {
    let image = false;
    state.field(previewField, false)?.between(line.from, line.to, () => {
      image = true;
      return false;
    });
    return image;
  },
  // The link widgets of a long note's rest arrive after it opened: lines measured without them are measured again.
  relayout: (u) => levelsChanged(u) || u.startState.field(remeasureCount, false) !== u.state.field(remeasureCount, false) || u.transactions.some(completesLinks),
  layoutKey,
});

export interface EditorConfig {
  levels: readonly LevelOverride[];
  /** Text and levels to the store (the update listener). */
  listener?: Extension;
  parts?: EditorParts;
  /** Opens the note picker for a slash command ("/file", "/note") at a position. */
  onSlashCommand?: SlashCommandHandler;
}

/** The state-level pieces that commands and tests need, without view-only ones. */
export function coreExtensions(levels: readonly LevelOverride[]): Extension[] {
  return [
    editorHistorySlot.of(editorHistory()),
    outlineState(levels),
    EditorState.tabSize.of(2),
    indentUnit.of("  "),
    noteMarkdown({ keymap: false, pasteURLAsLink: false }),
    structuralState,
    closeBrackets(),
    headingFolds,
    codeFolding(),
  ];
}

export function editorExtensions({ levels, listener, parts = {}, onSlashCommand }: EditorConfig): Extension[] {
  return [
    listener ?? [],
    editorHistorySlot.of(editorHistory()),
    outlineState(levels), // the undo hook and the selection restore travel with the field
    drawnSelection(),
    highlightActiveLine(),
    highlightActiveLineGutter(),
    scrollMargins,
    closeBrackets(),
    EditorState.tabSize.of(2),
    indentUnit.of("  "),
    EditorView.lineWrapping,
    noteMarkdown({ keymap: true, pasteURLAsLink: true }),
    Prec.highest(structuralInput),
    Prec.highest(outlineInput),
    structuralState,
    outlineDecorations,
    pillHeaderClick,
    drawnSelectionMarks,
    searchHighlights,
    Prec.highest(clipboardHandlers([...(parts.pasteHooks ?? []), pillPasteHook])),
    headingFolds,
    remeasureCounter,
    headingGutterClasses,
    editorAids,
    EditorState.phrases.of({ "folded code": "Texto plegado", unfold: "Desplegar" }),
    lineNumbers(),
    codeFolding(),
    noteFoldGutter({
      markerDOM: foldMarker,
      // Levels or wrap starts only moved by words typed change no fold but the typed line's.
      foldingChanged: (u) => levelsChangedBeyondEdits(u) || wrapStartsMeasured(u),
      click: pillHeaderMarkerClick,
    }),
    wrappedLines,
    heightEstimates,
    pillWrapGutter,
    autocompletion({ override: aidCompletions(onSlashCommand), icons: false, activateOnTyping: true, ...(parts.completions ?? {}) }),
    Prec.highest(taskShortcutInput),
    parts.extra ?? [],
    placeholder(PLACEHOLDER),
    Prec.highest(keymap.of(editorKeymap(parts, onSlashCommand))),
    keymap.of([
      ...closeBracketsKeymap,
      ...defaultKeymap,
      ...historyKeymap,
      ...completionKeymap,
      ...foldKeymap,
      indentWithTab,
    ]),
    editorTheme,
    noNulCharacters,
  ];
}
