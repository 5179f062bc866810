// Small HTTP helpers shared by the routes: bodies, JSON answers and the PostgREST-style errors.
import type { IncomingMessage, ServerResponse } from 'node:http';

export const MAX_BODY = 8 * 1024 * 1024;

export class ErrorHttp extends Error {
  constructor(
    readonly status: number,
    readonly body: Record<string, unknown>,
    readonly headers: Record<string, string> = {},
  ) {
    super(String(body.message ?? body.msg ?? status));
  }
}

/** A PostgREST-shaped error: {code, details, hint, message}. */
export function errorRest(status: number, code: string, message: string, details: string | null = null): ErrorHttp {
  return new ErrorHttp(status, { code, details, hint: null, message });
}

export async function leerCuerpo(req: IncomingMessage): Promise<Buffer> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    size += (chunk as Buffer).length;
    if (size > MAX_BODY) throw errorRest(413, 'PGRST413', 'El cuerpo de la petición es demasiado grande.');
    chunks.push(chunk as Buffer);
  }
  return Buffer.concat(chunks);
}

export async function leerJson(req: IncomingMessage): Promise<unknown> {
  const raw = await leerCuerpo(req);
  if (raw.length === 0) return null;
  try {
    return JSON.parse(raw.toString('utf8'));
  } catch {
    throw errorRest(400, 'PGRST102', 'El cuerpo no es JSON válido.');
  }
}

export function enviar(
  res: ServerResponse,
  status: number,
  body: string | null,
  headers: Record<string, string> = {},
): void {
  const all: Record<string, string> = { ...headers };
  if (body !== null && !Object.keys(all).some((k) => k.toLowerCase() === 'content-type')) {
    all['Content-Type'] = 'application/json; charset=utf-8';
  }
  res.writeHead(status, all);
  res.end(body ?? undefined);
}

export function enviarJson(res: ServerResponse, status: number, value: unknown, headers: Record<string, string> = {}): void {
  enviar(res, status, JSON.stringify(value), headers);
}

export function bearer(req: IncomingMessage): string | null {
  const header = req.headers.authorization;
  if (!header) return null;
  const match = /^Bearer\s+(\S+)\s*$/i.exec(header);
  return match ? match[1] : null;
}
