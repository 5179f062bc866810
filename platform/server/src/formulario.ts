// The multipart forms of the files service, read as they arrive: the file part goes straight to a
// temporary file of the store (hashed on the way), so an upload of the largest size never sits in
// memory; the text fields are small and kept. On any refusal the rest of the body is still read
// (and dropped), so the client gets to read the answer.
import type { IncomingMessage } from 'node:http';
import type { Contenidos, Entrante, Recibido } from './contenidos.ts';
import { ErrorHttp } from './http.ts';

const MAX_CABEZA = 16 * 1024;
const MAX_CAMPO = 64 * 1024;
const MAX_PARTES = 16;

export interface Formulario {
  nombre: string;
  archivo: Recibido;
  campos: Map<string, string>;
}

function falla(status: number, message: string): ErrorHttp {
  return new ErrorHttp(status, { message });
}

/**
 * A file name as a form carries it: browsers and fetch write a double quote as %22 and line
 * breaks as %0D / %0A (and nothing else), so a note named with quotes keeps its name.
 */
const nombreDeFormulario = (crudo: string): string =>
  crudo.replace(/%(22|0D|0A)/gi, (_t, h: string) => String.fromCharCode(parseInt(h, 16)));

/** One part being read: the file (into the store), a text field (kept), or anything else (dropped). */
type Parte =
  | { tipo: 'archivo'; nombre: string; entrante: Entrante | null }
  | { tipo: 'campo'; nombre: string; trozos: Buffer[]; size: number }
  | { tipo: 'otra' };

/** Reads a multipart form whose file part holds at most `tope` bytes (over it: 413, nothing kept). */
export async function leerFormulario(req: IncomingMessage, contenidos: Contenidos, tope: number): Promise<Formulario> {
  const tipo = req.headers['content-type'];
  const limite = typeof tipo === 'string' ? /^multipart\/form-data\s*;.*\bboundary=(?:"([^"]+)"|([^\s;]+))/i.exec(tipo) : null;
  // The first delimiter may open the body without a line break before it.
  const delimitador = Buffer.from(`\r\n--${limite?.[1] ?? limite?.[2] ?? ''}`);
  let pendiente: Buffer = Buffer.from('\r\n');
  // Set from the helpers below: declared wide so that the reads after them are not narrowed.
  let fase = 'antes' as 'antes' | 'tras' | 'cabeza' | 'cuerpo' | 'fin';
  let parte = null as Parte | null;
  let partes = 0;
  let tamano = 0;
  let grande = false as boolean;
  let error = (limite ? null : falla(400, 'Se espera un formulario.')) as ErrorHttp | null;
  let archivo = null as { nombre: string; recibido: Recibido } | null;
  const campos = new Map<string, string>();

  async function datos(bytes: Buffer): Promise<void> {
    if (bytes.length === 0 || !parte) return;
    if (parte.tipo === 'campo') {
      parte.size += bytes.length;
      if (parte.size > MAX_CAMPO) throw falla(400, 'El formulario no se pudo leer.');
      parte.trozos.push(Buffer.from(bytes));
    } else if (parte.tipo === 'archivo') {
      tamano += bytes.length;
      if (tamano > tope && !grande) {
        grande = true;
        await parte.entrante?.descartar();
        parte.entrante = null;
      }
      await parte.entrante?.escribir(bytes);
    }
  }

  async function abrirParte(cabeza: string): Promise<void> {
    if (++partes > MAX_PARTES) throw falla(400, 'El formulario no se pudo leer.');
    const nombre = /\bname="([^"]*)"/i.exec(cabeza)?.[1];
    const archivoNombre = /\bfilename="([^"]*)"/i.exec(cabeza)?.[1];
    if (nombre === 'file' && archivoNombre !== undefined) {
      if (archivo || grande) throw falla(400, 'El formulario lleva más de un archivo.');
      parte = { tipo: 'archivo', nombre: nombreDeFormulario(archivoNombre), entrante: await contenidos.entrante() };
    } else if (nombre !== undefined) parte = { tipo: 'campo', nombre, trozos: [], size: 0 };
    else parte = { tipo: 'otra' };
  }

  async function cerrarParte(): Promise<void> {
    const p = parte;
    parte = null;
    if (p?.tipo === 'campo') campos.set(p.nombre, Buffer.concat(p.trozos).toString('utf8'));
    if (p?.tipo === 'archivo' && p.entrante) archivo = { nombre: p.nombre, recibido: await p.entrante.terminar() };
  }

  /** Takes what `pendiente` holds as far as it goes; a delimiter split between reads waits for the next. */
  async function avanzar(): Promise<void> {
    for (;;) {
      if (fase === 'antes' || fase === 'cuerpo') {
        const i = pendiente.indexOf(delimitador);
        if (i < 0) {
          const listos = pendiente.length - (delimitador.length - 1);
          if (listos > 0) {
            if (fase === 'cuerpo') await datos(pendiente.subarray(0, listos));
            pendiente = pendiente.subarray(listos);
          }
          return;
        }
        if (fase === 'cuerpo') {
          await datos(pendiente.subarray(0, i));
          await cerrarParte();
        }
        pendiente = pendiente.subarray(i + delimitador.length);
        fase = 'tras';
      }
      if (fase === 'tras') {
        if (pendiente.length < 2) return;
        if (pendiente[0] === 0x2d && pendiente[1] === 0x2d) {
          fase = 'fin';
          return;
        }
        fase = 'cabeza';
      }
      if (fase === 'cabeza') {
        const i = pendiente.indexOf('\r\n\r\n');
        if (i < 0) {
          if (pendiente.length > MAX_CABEZA) throw falla(400, 'El formulario no se pudo leer.');
          return;
        }
        await abrirParte(pendiente.subarray(0, i).toString('utf8'));
        pendiente = pendiente.subarray(i + 4);
        fase = 'cuerpo';
      }
      if (fase === 'fin') return;
    }
  }

  try {
    for await (const chunk of req) {
      if (error || fase === 'fin') continue;
      pendiente = pendiente.length === 0 ? (chunk as Buffer) : Buffer.concat([pendiente, chunk as Buffer]);
      try {
        await avanzar();
      } catch (e) {
        if (!(e instanceof ErrorHttp)) throw e;
        error = e;
      }
    }
  } catch (e) {
    // The client went away, or the disk failed: nothing of this upload stays.
    await descartarTodo();
    throw e;
  }
  if (grande) error = falla(413, 'El archivo supera el tamaño permitido.');
  else if (!error && fase !== 'fin') error = falla(400, 'El formulario no se pudo leer.');
  else if (!error && !archivo) error = falla(400, 'Falta el archivo.');
  if (error) {
    await descartarTodo();
    throw error;
  }
  const hecho = archivo!;
  return { nombre: hecho.nombre, archivo: hecho.recibido, campos };

  async function descartarTodo(): Promise<void> {
    if (parte?.tipo === 'archivo') await parte.entrante?.descartar();
    await contenidos.descartar(archivo?.recibido ?? null);
  }
}

/** Reads what is left of a request's body and drops it. */
export async function descartarCuerpo(req: IncomingMessage): Promise<void> {
  if (req.complete) return;
  try {
    for await (const _ of req) {
      // dropped
    }
  } catch {
    // the client went away: nothing left to read
  }
}
