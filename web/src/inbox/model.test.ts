import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DbResult } from "../hosted/client";
import { InboxModel, loadErrorText } from "./model";
import { fakeDb } from "./testClient";

const session = { teacherId: "prof-1", institutionId: "inst-1", accessToken: "tok-1" };
const row = (id: string, created_at = "2026-01-01T00:00:00Z", extra: Record<string, unknown> = {}) => ({ id, kind: "note", content: id, created_at, ...extra });
const ok = (data: unknown): DbResult => ({ data, error: null });
const fail = (message: string, code?: string): DbResult => ({ data: null, error: { message, code } });

function setup() {
  const db = fakeDb();
  db.answer("kelmot_yo", ok([{ user_id: "u-1", institution_id: "inst-1" }]));
  db.answer("kelmot_listar", ok([row("a")]));
  const logs: unknown[][] = [];
  const model = new InboxModel({ getClient: db.get, log: (...a) => logs.push(a), online: () => true });
  return { db, model, logs };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

describe("inbox loading", () => {
  it("loads the identity and the list, then joins the private channel", async () => {
    const { db, model } = setup();
    model.setSession(session);
    expect(model.getState().loading).toBe(true);
    await settle();
    const s = model.getState();
    expect(s.identity).toEqual({ userId: "u-1", institutionId: "inst-1" });
    expect(s.items.map((i) => i.id)).toEqual(["a"]);
    expect(db.calls("kelmot_listar")[0].args).toEqual({ p_institution_id: "inst-1" });
    expect(db.setAuth).toEqual(["tok-1"]);
    expect(db.channels.map((c) => c.name)).toEqual(["kelmot:usuario:u-1"]);
  });

  it("takes the session's ids when the platform gives no identity", async () => {
    const { db, model } = setup();
    db.answer("kelmot_yo", ok([]));
    model.setSession({ ...session, institutionId: "" });
    await settle();
    expect(model.getState().identity).toEqual({ userId: "prof-1", institutionId: "" });
    expect(db.calls("kelmot_listar")[0].args).toEqual({ p_institution_id: null });
  });

  it.each<[{ message: string; code?: string }, boolean, string]>([
    [{ message: "x", code: "42501" }, true, "Tu sesión de Tarvo se cerró. Entrá de nuevo con tu cuenta para ver Mis notas."],
    [{ message: "x", code: "PGRST301" }, false, "Tu sesión de Tarvo se cerró. Entrá de nuevo con tu cuenta para ver Mis notas."],
    [{ message: "JWT expired" }, true, "Tu sesión de Tarvo se cerró. Entrá de nuevo con tu cuenta para ver Mis notas."],
    [{ message: "invalid Token" }, true, "Tu sesión de Tarvo se cerró. Entrá de nuevo con tu cuenta para ver Mis notas."],
    [{ message: "Failed to fetch" }, false, "Sin conexión a internet. Mis notas vuelve cuando haya conexión. Tus notas guardadas en esta computadora siguen aquí."],
    [{ message: "boom", code: "XX000" }, true, "No se pudo cargar Mis notas. Volvé a intentarlo."],
  ])("load error %j online=%s", (e, online, text) => {
    expect(loadErrorText(Object.assign(new Error(e.message), { code: e.code }), online)).toBe(text);
  });

  it("logs a failed load and shows its text", async () => {
    const { db, model, logs } = setup();
    db.answer("kelmot_listar", fail("JWT expired", "PGRST301"));
    model.setSession(session);
    await settle();
    expect(model.getState().loadError).toMatch(/^Tu sesión de Tarvo se cerró/);
    expect(logs[0][0]).toBe("Kelmot: no se pudo cargar:");
  });

  it("drops the late answer when the user signs out during the load", async () => {
    const { db, model } = setup();
    let release!: (r: DbResult) => void;
    db.answer("kelmot_listar", new Promise<DbResult>((r) => (release = r)));
    model.setSession(session);
    await settle();
    model.setSession(null);
    release(ok([row("tarde")]));
    await settle();
    expect(model.getState()).toMatchObject({ session: false, identity: null, items: [], loading: false });
    expect(db.channels).toHaveLength(0);
  });
});

describe("live updates", () => {
  async function live() {
    const env = setup();
    env.model.setSession(session);
    await settle();
    env.db.rpcCalls.length = 0;
    return { ...env, channel: env.db.channels[0] };
  }

  it("reads the list once, 300 ms after the last of three quick messages", async () => {
    const { db, model, channel } = await live();
    db.answer("kelmot_listar", ok([row("a"), row("b", "2026-02-01T00:00:00Z")]));
    const msg = { payload: { kind: "note", action: "added", id: "b" } };
    channel.send(msg);
    await vi.advanceTimersByTimeAsync(50);
    channel.send(msg);
    await vi.advanceTimersByTimeAsync(50);
    channel.send(msg);
    await vi.advanceTimersByTimeAsync(299);
    expect(db.calls("kelmot_listar")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(db.calls("kelmot_listar")).toHaveLength(1);
    expect(model.getState().items.map((i) => i.id)).toEqual(["b", "a"]);
  });

  it("ignores messages that name no item change", async () => {
    const { db, channel } = await live();
    channel.send({ payload: { kind: "note", action: "added", id: "" } });
    channel.send({ kind: "otro", action: "added", id: "x" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(db.calls("kelmot_listar")).toHaveLength(0);
  });

  it("polls every 30 s while the channel is down and stops once it is back", async () => {
    const { db, channel } = await live();
    channel.status("CHANNEL_ERROR");
    channel.status("TIMED_OUT");
    await vi.advanceTimersByTimeAsync(30_300);
    expect(db.calls("kelmot_listar")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(db.calls("kelmot_listar")).toHaveLength(2);
    channel.status("SUBSCRIBED");
    await vi.advanceTimersByTimeAsync(300);
    expect(db.calls("kelmot_listar")).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(db.calls("kelmot_listar")).toHaveLength(3);
  });

  it("keeps the list when a reload fails, and removes the channel when the panel goes", async () => {
    const { db, model, channel, logs } = await live();
    db.answer("kelmot_listar", fail("boom"));
    model.requestReload();
    await vi.advanceTimersByTimeAsync(300);
    expect(model.getState().items.map((i) => i.id)).toEqual(["a"]);
    expect(logs.at(-1)?.[0]).toBe("Kelmot: no se pudo recargar la lista:");
    model.dispose();
    expect(channel.removed).toBe(true);
  });
});

describe("adding, editing, deleting", () => {
  async function ready() {
    const env = setup();
    env.model.setSession(session);
    await settle();
    return env;
  }

  it("sends the trimmed text and puts the new item in order; spaces only send nothing", async () => {
    const { db, model } = await ready();
    model.setDraft("   ");
    await model.add();
    expect(db.calls("kelmot_agregar")).toHaveLength(0);
    db.answer("kelmot_agregar", ok([row("nuevo", "2026-05-01T00:00:00Z")]));
    model.setDraft("  palabra  ");
    await model.add();
    expect(db.calls("kelmot_agregar")[0].args).toEqual({ p_texto: "palabra", p_institution_id: "inst-1" });
    expect(model.getState()).toMatchObject({ draft: "", adding: false });
    expect(model.getState().items.map((i) => i.id)).toEqual(["nuevo", "a"]);
  });

  it("stops the draft at 20,000 characters and keeps it when the database refuses it", async () => {
    const { db, model } = await ready();
    model.setDraft("x".repeat(20_001));
    expect(model.getState().draft).toHaveLength(20_000);
    db.answer("kelmot_agregar", fail("value too long", "22001"));
    await model.add();
    expect(model.getState().notice).toBe("Es demasiado largo. En Mis notas podés guardar hasta 20.000 letras por nota o enlace.");
    expect(model.getState().draft).toHaveLength(20_000);
    await vi.advanceTimersByTimeAsync(6_000);
    expect(model.getState().notice).toBeNull();
  });

  it.each<[string, DbResult, string | null, string[]]>([
    ["gone elsewhere", fail("no existe", "P0002"), "Este item ya no existe: lo borraron en otro lugar.", []],
    ["bad address", fail("inválida", "22023"), "Esa dirección no es un enlace válido. Lo que escribiste sigue ahí.", ["l"]],
    ["other", fail("boom"), "No se pudo guardar. Lo que escribiste sigue ahí; volvé a intentarlo.", ["l"]],
  ])("edit failure: %s", async (_n, answer, notice, ids) => {
    const { db, model } = await ready();
    db.answer("kelmot_listar", ok([row("l", undefined, { kind: "link", content: "Título", url: "https://a.b" })]));
    model.retry();
    await settle();
    model.startEdit(model.getState().items[0]);
    model.changeEdit({ url: " https://c.d " });
    db.answer("kelmot_editar", answer);
    await model.saveEdit();
    expect(db.calls("kelmot_editar")[0].args).toEqual({ p_id: "l", p_texto: "Título", p_url: "https://c.d" });
    expect(model.getState().notice).toBe(notice);
    expect(model.getState().items.map((i) => i.id)).toEqual(ids);
    expect(model.getState().editing).toEqual(ids.length ? { id: "l", text: "Título", url: " https://c.d " } : null);
  });

  it("saves an edited note, and never a blank one", async () => {
    const { db, model } = await ready();
    model.startEdit(model.getState().items[0]);
    model.changeEdit({ text: "  " });
    await model.saveEdit();
    expect(db.calls("kelmot_editar")).toHaveLength(0);
    db.answer("kelmot_editar", ok([row("a", undefined, { content: "nuevo" })]));
    model.changeEdit({ text: "nuevo" });
    await model.saveEdit();
    expect(db.calls("kelmot_editar")[0].args).toEqual({ p_id: "a", p_texto: "nuevo", p_url: null });
    expect(model.getState().editing).toBeNull();
    expect(model.getState().items[0].content).toBe("nuevo");
  });

  it("deletes the marked item; a failure keeps it, tells the user and reads the list again", async () => {
    const { db, model } = await ready();
    db.answer("kelmot_borrar", fail("boom"));
    model.mark("a");
    await model.confirmDelete();
    expect(model.getState()).toMatchObject({ marked: null, deleting: false, notice: "No se pudo eliminar. Sigue en Mis notas. Volvé a intentarlo." });
    await vi.advanceTimersByTimeAsync(300);
    expect(db.calls("kelmot_listar")).toHaveLength(2);
    db.answer("kelmot_borrar", ok(true));
    model.startEdit(model.getState().items[0]);
    model.mark("a");
    await model.confirmDelete();
    expect(db.calls("kelmot_borrar").at(-1)!.args).toEqual({ p_id: "a" });
    expect(model.getState()).toMatchObject({ items: [], editing: null, marked: null });
  });
});
