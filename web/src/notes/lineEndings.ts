// Notes are edited with "\n" line breaks (the editor and the outline offsets count
// them so). A file written with CRLF or CR breaks is normalised once when read and
// written back with the breaks it had, so a save never rewrites every line.

export type LineEnding = "\n" | "\r\n" | "\r";

/** The break most lines of the text use; "\n" when there is none. */
export function detectLineEnding(raw: string): LineEnding {
  let crlf = 0;
  let cr = 0;
  let lf = 0;
  for (let i = raw.indexOf("\r"); i >= 0; i = raw.indexOf("\r", i + 1)) {
    if (raw.charCodeAt(i + 1) === 10) crlf++;
    else cr++;
  }
  if (crlf === 0 && cr === 0) return "\n";
  for (let i = raw.indexOf("\n"); i >= 0; i = raw.indexOf("\n", i + 1)) lf++;
  lf -= crlf;
  if (crlf >= cr && crlf >= lf) return "\r\n";
  if (cr > lf) return "\r";
  return "\n";
}

export function normaliseLineEndings(raw: string): string {
  return raw.indexOf("\r") < 0 ? raw : raw.replace(/\r\n?/g, "\n");
}

/** The edited text with the file's own line breaks. */
export function withLineEnding(text: string, eol: LineEnding): string {
  return eol === "\n" ? text : text.replace(/\n/g, eol);
}
