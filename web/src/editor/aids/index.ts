// The editor aids: the syntax colours, "@" mentions, the slash menu, the pill header gutter
// class and the document's link scan.
import type { CompletionSource } from "@codemirror/autocomplete";
import type { Extension } from "@codemirror/state";
import type { SlashCommandHandler } from "../slash";
import { pillHeaderGutter } from "./gutter";
import { markdownHighlighting } from "./highlight";
import { linkScanField, linksAfterOpening } from "./linkScan";
import { mentionCompletions, type MentionSource } from "./mentions";
import { accountPeople } from "./people";
import { slashCompletions } from "./slashMenu";

export { markdownHighlight } from "./highlight";
export { linksOf, linkScanField } from "./linkScan";
export { mentionCompletions, matchPeople, type Person, type MentionSource } from "./mentions";
export { slashCompletions, SLASH_COMMANDS } from "./slashMenu";
export { parseOrderedItem, renumberOrderedList } from "./ordered";
export { pillHeaderGutter } from "./gutter";

let mentions: CompletionSource | null = null;
let mentionSource: MentionSource = accountPeople;

/** The page's one mention source (its people cache lives as long as the page). */
function pageMentions(): CompletionSource {
  return (mentions ??= mentionCompletions(mentionSource));
}

/** Replaces where mentions come from (tests and pages without an account). */
export function setMentionSource(source: MentionSource): void {
  mentionSource = source;
  mentions = null;
}

export function aidCompletions(onSlashCommand?: SlashCommandHandler): CompletionSource[] {
  return [pageMentions(), ...(onSlashCommand ? [slashCompletions(onSlashCommand)] : [])];
}

export const editorAids: Extension = [markdownHighlighting, pillHeaderGutter, linkScanField, linksAfterOpening];
