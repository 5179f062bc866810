// Sends the note on show to the board: one row of `assistant_notes` for the user's institution.
import { parsePillLine } from "../format/pills";
import type { DbClientGetter, SessionIds } from "../hosted/client";
import { userSentence } from "../native";
import { toRichText } from "./richText";

export interface SendResult {
  ok: boolean;
  message: string;
  noteId?: string;
}

const DEFAULT_TITLE = "Nota del editor";

/** The board title: the given one, else the first line's pill title, else that line bare (80 characters). */
export function boardTitle(trimmed: string, given?: string): string {
  const g = given?.trim();
  if (g) return g;
  const first = trimmed.split(/\r?\n/).find((l) => l.trim() !== "") ?? "";
  const pill = parsePillLine(first);
  if (pill && pill.title.trim()) return pill.title.trim();
  const bare = first.replace(/^#{1,6}\s+/, "").replace(/[*_`~>#-]/g, "").trim();
  const cut = Array.from(bare).slice(0, 80).join("");
  return cut || DEFAULT_TITLE;
}

export async function sendToTablero(
  session: SessionIds | null | undefined,
  text: string,
  title: string | undefined,
  getClient: DbClientGetter,
): Promise<SendResult> {
  if (!session?.teacherId || !session.institutionId) return { ok: false, message: "Necesitás iniciar sesión en Tarvo." };
  const note = text.trim();
  if (!note) return { ok: false, message: "La nota está vacía." };
  try {
    const { doc } = toRichText(note);
    const client = await getClient();
    const { data, error } = await client
      .from("assistant_notes")
      .insert({
        institution_id: session.institutionId,
        teacher_id: session.teacherId,
        title: boardTitle(note, title),
        note,
        content_json: doc,
        editor_mode: "richtext",
        plain_font: "default",
        audio_url: null,
        duration_ms: 0,
        is_task: false,
        is_event: false,
        is_important: false,
        event_date: null,
        folder_id: null,
        sort_order: 0,
      })
      .select("id")
      .single();
    if (error) return { ok: false, message: `No se pudo enviar al Tablero: ${error.message ?? ""}` };
    const id = (data as { id?: unknown } | null)?.id;
    return { ok: true, message: "Nota enviada al Tablero de Tarvo.", noteId: id == null ? undefined : String(id) };
  } catch (e) {
    return { ok: false, message: userSentence(e, "Error de conexión al enviar al Tablero.") };
  }
}
