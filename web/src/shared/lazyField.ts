/**
 * Defines `key` on `target` as a field worked out when first read (then kept), in the place and
 * shape of a plain one: it is listed, copied and printed alike. A write makes it a plain field;
 * `onWrite` is told first.
 */
export function lazyField<T extends object, K extends keyof T>(target: T, key: K, read: () => T[K], onWrite?: (target: T) => void): void {
  let value: { v: T[K] } | undefined;
  Object.defineProperty(target, key, {
    enumerable: true,
    configurable: true,
    get: () => (value ??= { v: read() }).v,
    set(this: T, v: T[K]) {
      onWrite?.(this);
      Object.defineProperty(this, key, { value: v, writable: true, enumerable: true, configurable: true });
    },
  });
}
