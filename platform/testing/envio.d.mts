import type { ClientRequest } from 'node:http';

export function enviarEnTrozos(req: ClientRequest, cabeza: Buffer, trozo: Buffer, size: number, cola: Buffer): Promise<number>;
