import { describe, expect, it } from "vitest";
import type { DbClient } from "../hosted/client";
import { boardTitle, sendToTablero } from "./send";

const session = { teacherId: "prof-1", institutionId: "inst-1" };

function fakeClient(answer: () => Promise<{ data: unknown; error: { message?: string } | null }>) {
  const calls: { table: string; row: Record<string, unknown>; select?: string; single: boolean }[] = [];
  const client = {
    from(table: string) {
      return {
        insert(row: Record<string, unknown>) {
          const call = { table, row, select: undefined as string | undefined, single: false };
          calls.push(call);
          const q = {
            select(c: string) { call.select = c; return q; },
            single() { call.single = true; return q; },
            then(ok: (v: unknown) => unknown, bad: (e: unknown) => unknown) { return answer().then(ok, bad); },
          };
          return q;
        },
      };
    },
  } as unknown as DbClient;
  return { calls, get: () => Promise.resolve(client) };
}

describe("boardTitle", () => {
  it.each<[string, string | undefined, string]>([
    [":::pill [x] Compras\n  - [ ] pan", undefined, "Compras"],
    ["# Informe **final**", undefined, "Informe final"],
    ["---", undefined, "Nota del editor"],
    ["hola", "  Mi nota  ", "Mi nota"],
    ["hola", "   ", "hola"],
    [":::pill [ ]   \nx", undefined, ":::pill [ ]"],
    ["> cita `x`", undefined, "cita x"],
    ["a".repeat(100), undefined, "a".repeat(80)],
  ])("%j with %j", (text, given, want) => {
    expect(boardTitle(text, given)).toBe(want);
  });
});

describe("sendToTablero", () => {
  it("inserts one full row with the trimmed Markdown and asks back the id", async () => {
    const db = fakeClient(async () => ({ data: { id: "n-9" }, error: null }));
    const r = await sendToTablero(session, "\n  :::pill [x] Compras\n  - [ ] pan\n\n", undefined, db.get);
    expect(r).toEqual({ ok: true, message: "Nota enviada al Tablero de Tarvo.", noteId: "n-9" });
    expect(db.calls).toHaveLength(1);
    const { table, row, select, single } = db.calls[0];
    expect([table, select, single]).toEqual(["assistant_notes", "id", true]);
    expect(row).toEqual({
      institution_id: "inst-1",
      teacher_id: "prof-1",
      title: "Compras",
      note: ":::pill [x] Compras\n  - [ ] pan",
      content_json: {
        type: "doc",
        content: [{
          type: "capsule",
          attrs: { title: "Compras", checked: true, collapsed: false },
          content: [{ type: "taskList", content: [{ type: "taskItem", attrs: { checked: false }, content: [{ type: "paragraph", content: [{ type: "text", text: "pan" }] }] }] }],
        }],
      },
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
    });
  });

  it.each<[string, Parameters<typeof sendToTablero>[0], string, () => Promise<{ data: unknown; error: { message?: string } | null }>, string]>([
    ["no session", null, "x", async () => ({ data: null, error: null }), "Necesitás iniciar sesión en Tarvo."],
    ["no institution", { teacherId: "p", institutionId: "" }, "x", async () => ({ data: null, error: null }), "Necesitás iniciar sesión en Tarvo."],
    ["empty note", session, " \n\t", async () => ({ data: null, error: null }), "La nota está vacía."],
    ["database error", session, "x", async () => ({ data: null, error: { message: "permiso denegado" } }), "No se pudo enviar al Tablero: permiso denegado"],
    ["thrown error", session, "x", async () => { throw new Error("red caída"); }, "red caída"],
    ["thrown without message", session, "x", async () => { throw {}; }, "Error de conexión al enviar al Tablero."],
    ["thrown by the engine", session, "x", async () => { throw new TypeError("Failed to fetch"); }, "Error de conexión al enviar al Tablero."],
  ])("%s", async (_n, s, text, answer, message) => {
    const db = fakeClient(answer);
    expect(await sendToTablero(s, text, undefined, db.get)).toEqual({ ok: false, message });
    if (message.startsWith("Necesitás") || message.startsWith("La nota")) expect(db.calls).toHaveLength(0);
  });
});
