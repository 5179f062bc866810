import type { Plugin, Rollup } from "vite";

type OutputChunk = Rollup.OutputChunk;

// The note editor comes in its own chunk, imported once the shell has drawn its first frame.
// Its files are named in the page's head as module preloads, so the web view fetches and
// compiles them while the shell's code runs and paints: the import then only evaluates them.
export function preloadChunks(sources: readonly string[]): Plugin {
  return {
    name: "preload-chunks",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const bundle = ctx.bundle as Rollup.OutputBundle | undefined;
        if (!bundle) return [];
        const chunks = Object.values(bundle).filter((c): c is OutputChunk => c.type === "chunk");
        const byFile = new Map(chunks.map((c) => [c.fileName, c]));
        // Files the entry already loads need no hint.
        const entry = new Set<string>();
        const addStatic = (file: string) => {
          if (entry.has(file)) return;
          entry.add(file);
          byFile.get(file)?.imports.forEach(addStatic);
        };
        chunks.filter((c) => c.isEntry && ctx.chunk?.fileName === c.fileName).forEach((c) => addStatic(c.fileName));
        const wanted: string[] = [];
        const add = (file: string) => {
          if (entry.has(file) || wanted.includes(file)) return;
          wanted.push(file);
          byFile.get(file)?.imports.forEach(add);
        };
        for (const c of chunks) {
          if (c.facadeModuleId && sources.some((s) => c.facadeModuleId!.endsWith(s))) add(c.fileName);
        }
        return wanted.map((file) => ({
          tag: "link",
          attrs: { rel: "modulepreload", crossorigin: true, href: "./" + file },
          injectTo: "head" as const,
        }));
      },
    },
  };
}
