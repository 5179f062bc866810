/**
 * Rewriting every link of a note when the note, or notes, files or folders it links to, move.
 *
 * - `rewriteLinks(content, oldNotePath, newNotePath, moves?)` → `RewriteResult` with the new text, the
 *   editor change set and a position mapping.
 *
 * The page's start-up code reaches it through `linkRewriter()` (links.ts), which loads it on first use.
 */

import { ChangeSet, type ChangeSpec } from "@codemirror/state";
import { linkDestination, linkSuffix, linkTarget, relocatePath, resolveLink, LINK_SCHEME, type Move } from "./links";
import { parseNotePath, samePathName } from "./paths";
import { scanLinks } from "./scan";

export interface RewriteResult {
  readonly content: string;
  /** From the old text to the new, replacements in document order. */
  changes: ChangeSet;
  /** A position in the old text mapped through the changes, as the editor maps positions. */
  mapPosition: (position: number) => number;
}

function unchanged(content: string): RewriteResult {
  const changes = ChangeSet.empty(content.length);
  return { content, changes, mapPosition: (p) => changes.mapPos(p) };
}

export function rewriteLinks(
  content: string,
  oldNotePath: string | null | undefined,
  newNotePath: string,
  moves?: readonly Move[],
): RewriteResult {
  const withMoves = moves !== undefined && moves.length > 0;
  if (!oldNotePath || (oldNotePath === newNotePath && !withMoves)) return unchanged(content);
  const oldParsed = parseNotePath(oldNotePath);
  const newParsed = parseNotePath(newNotePath);
  const crossesRoots =
    !!oldParsed?.windows && !!newParsed?.windows && !samePathName(oldParsed.root, newParsed.root, true);

  const specs: ChangeSpec[] = [];
  for (const entry of scanLinks(content)) {
    if (entry.autolink) continue;
    const raw = content.slice(entry.from, entry.to);
    const angled = raw.length >= 2 && raw.startsWith("<") && raw.endsWith(">");
    const destination = linkDestination(raw);
    if (LINK_SCHEME.test(destination) || /^(\/\/|#|\?)/.test(destination)) continue;
    if (destination.startsWith("/") && !crossesRoots) continue;
    const resolved = resolveLink(oldNotePath, destination);
    if (resolved === null) continue;
    const place = withMoves ? relocatePath(resolved, moves) : resolved;
    if (withMoves && resolveLink(newNotePath, destination) === place) continue;
    const target = linkTarget(newNotePath, place);
    if (!target.ok) continue;
    let suffix = linkSuffix(destination);
    if (entry.image?.width !== undefined) suffix = suffix.replace(/"/g, "%22");
    const text = target.value + suffix;
    specs.push({ from: entry.from, to: entry.to, insert: angled ? `<${text}>` : text });
  }
  if (specs.length === 0) return unchanged(content);
  const changes = ChangeSet.of(specs, content.length);
  let written: string | null = null;
  // Built on first use: the undo history rewrite needs only the changes of each version.
  const build = () => {
    let out = "";
    let at = 0;
    changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
      out += content.slice(at, fromA) + inserted.toString();
      at = toA;
    });
    return out + content.slice(at);
  };
  return {
    get content() {
      written ??= build();
      return written;
    },
    changes,
    mapPosition: (p) => changes.mapPos(p),
  };
}
