// Tests and benchmarks only: a large request body sent in pieces, as a client streams an upload.

/**
 * Sends `cabeza`, then `size` bytes taken from `trozo` piece by piece (waiting whenever the socket
 * asks to), then `cola`, on a request already opened; resolves with the answer's status.
 */
export function enviarEnTrozos(req, cabeza, trozo, size, cola) {
  return new Promise((resolve, reject) => {
    req.on('response', (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode ?? 0));
    });
    req.on('error', reject);
    req.write(cabeza);
    let left = size;
    const next = () => {
      while (left > 0) {
        const n = Math.min(left, trozo.length);
        left -= n;
        if (!req.write(n === trozo.length ? trozo : trozo.subarray(0, n))) return void req.once('drain', next);
      }
      req.end(cola);
    };
    next();
  });
}
