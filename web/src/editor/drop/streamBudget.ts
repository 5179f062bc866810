// How much a reading may unpack, in the reader worker: no stream of a document beyond 32 MiB
// (the limit a Word document's text has), and no more than 128 MiB in all. A small file that
// unpacks into gigabytes (a decompression bomb) is stopped after that much instead of filling
// the worker's memory for minutes. The PDF extractor reports every growth of a stream's buffer
// (the build adds the call, see build-tools/pdfStreamLimits.ts), and every engine inflater made
// in the worker counts what it gives out and is fed in small slices: the engine unpacks a whole
// written chunk before anyone can stop it, and a 1 MB chunk may unpack to a gigabyte.
export const STREAM_LIMIT = 32 * 1024 * 1024;
export const TOTAL_LIMIT = 128 * 1024 * 1024;
/** The most compressed bytes handed to the engine's inflater at once (at most about 64 MiB out). */
export const INFLATE_SLICE = 64 * 1024;
/** The global the extractor calls when a stream's buffer grows. */
export const GROWTH_HOOK = "tarvoStreamGrowth";

let used = 0;
let over = false;
let counting = false;

/** A reading starts: nothing unpacked yet, and from now on everything unpacked counts. */
export function startBudget(): void {
  used = 0;
  over = false;
  counting = true;
}

/** The reading is over: nothing counts until the next one. */
export function endBudget(): void {
  counting = false;
}

/** Whether the reading went past a limit (the extractor may have swallowed the stop). */
export function overBudget(): boolean {
  return over;
}

export class OverBudget extends Error {}

/** A stream grows from `had` to `requested` bytes: counted, and stopped past a limit. */
export function grow(requested: number, had: number): void {
  if (!counting) return;
  used += Math.max(0, requested - had);
  if (requested > STREAM_LIMIT || used > TOTAL_LIMIT) {
    over = true;
    throw new OverBudget("unpacking limit");
  }
}

type Scope = Record<string, unknown> & { DecompressionStream?: typeof DecompressionStream };

/** Puts the limits where the worker's readers unpack: the extractor's hook and the engine's inflater. */
export function installStreamBudget(scope: Scope): void {
  scope[GROWTH_HOOK] = grow;
  const found = scope.DecompressionStream;
  if (!found) return;
  const Native = found;
  class Counted {
    readonly readable: ReadableStream<Uint8Array>;
    readonly writable: WritableStream<BufferSource>;
    constructor(format: CompressionFormat) {
      const inner = new Native(format);
      const into = inner.writable.getWriter();
      let size = 0;
      this.writable = new WritableStream<BufferSource>({
        async write(chunk) {
          const bytes = ArrayBuffer.isView(chunk) ? new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength) : new Uint8Array(chunk);
          for (let at = 0; at < bytes.length; at += INFLATE_SLICE) await into.write(bytes.subarray(at, at + INFLATE_SLICE));
        },
        close: () => into.close(),
        abort: (reason) => into.abort(reason),
      });
      this.readable = inner.readable.pipeThrough(
        new TransformStream<Uint8Array, Uint8Array>({
          transform(chunk, out) {
            try {
              grow(size + chunk.byteLength, size);
            } catch (e) {
              out.error(e);
              return;
            }
            size += chunk.byteLength;
            out.enqueue(chunk);
          },
        }),
      );
    }
  }
  scope.DecompressionStream = Counted as unknown as typeof DecompressionStream;
}
