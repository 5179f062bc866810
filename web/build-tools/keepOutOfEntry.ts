import { relative } from "node:path";
import type { Plugin } from "vite";

// The page's entry chunk is the code that runs before the window's first frame. Packages named
// here (the editor's: CodeMirror and the Markdown parser) come with the editor's own chunk after
// that frame; a module of the entry that imports one of them at its top puts it back in front of
// the first frame, and the build stops, naming who imports it. Such a user loads it on first use
// instead (as format/rewriteLater.ts does for link rewriting). Only the app's page is held to it:
// a bench page built with the same configuration loads the editor at once on purpose.
export function keepOutOfEntry(packages: readonly string[], entry = "/src/start.ts"): Plugin {
  return {
    name: "keep-out-of-entry",
    apply: "build",
    generateBundle(_options, bundle) {
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== "chunk" || !chunk.isEntry) continue;
        const inEntry = new Set(Object.keys(chunk.modules));
        // The page's entry is its HTML file; its chunk is the one that holds the app's script.
        if (![...inEntry].some((id) => id.endsWith(entry))) continue;
        const held = [...inEntry].filter((id) => packages.some((p) => id.includes(`/node_modules/${p}/`)));
        if (held.length === 0) continue;
        const importers = new Set(
          held.flatMap((id) => this.getModuleInfo(id)?.importers ?? []).filter((i) => inEntry.has(i) && !i.includes("/node_modules/"))
            .map((i) => relative(process.cwd(), i)),
        );
        this.error(
          `${chunk.fileName} holds ${[...new Set(held.map(packageOf))].join(", ")}, imported by ${[...importers].join(", ") || "a package"}: ` +
            "load it on first use (a dynamic import) so it stays out of the code that runs before the first frame.",
        );
      }
    },
  };
}

function packageOf(id: string): string {
  const rest = id.slice(id.lastIndexOf("/node_modules/") + "/node_modules/".length).split("/");
  return rest[0].startsWith("@") ? `${rest[0]}/${rest[1]}` : rest[0];
}
