import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorEvent, fire } from "../events/editorEvents";
import type { LoginState, ProviderStatus } from "../native";
import { AiPanelModel, INACTIVE_LOGIN, panelView, POLL_MS, type AiCommands, type AiPanelState } from "./panel";
import { AI_SETTINGS_KEY, readAiSettings, writeAiSettings, type AiSettings } from "./settings";

function deferred<T>() {
  let resolve!: (v: T) => void, reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

const status = (p: Partial<ProviderStatus> = {}): ProviderStatus => ({
  provider: "codex", installed: true, authenticated: false, version: "", message: "Falta conectar la cuenta", ...p,
});
const login = (p: Partial<LoginState> = {}): LoginState => ({ ...INACTIVE_LOGIN, ...p });
const defaults = (): AiSettings => ({ provider: "codex", models: { codex: { mode: "default", name: "" }, claude: { mode: "default", name: "" } } });

function setup(over: Partial<AiCommands> = {}, start: AiSettings = defaults()) {
  let stored = start;
  const calls: string[] = [];
  const fired: string[] = [];
  for (const e of [EditorEvent.aiChanged, EditorEvent.aiStatus, EditorEvent.kelmotChatFocus])
    window.addEventListener(e, () => fired.push(e));
  const commands: AiCommands = {
    aiStatus: async (p) => (calls.push("status:" + p), status({ provider: p })),
    aiLoginStart: async (p) => (calls.push("start:" + p), null),
    aiLoginState: async () => (calls.push("state"), login()),
    aiLoginCode: async (c) => (calls.push("code:" + c), null),
    aiOpenLoginUrl: async (u) => (calls.push("url:" + u), null),
    ...over,
  };
  const model = new AiPanelModel({ commands, settings: { read: () => stored, write: (s) => void (stored = s) } });
  const stop = model.start();
  return { model, calls, fired, stored: () => stored, setStored: (s: AiSettings) => void (stored = s), stop };
}

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

describe("stored AI settings", () => {
  it.each([
    [null, defaults()],
    ["", defaults()],
    ["{no es json", defaults()],
    [JSON.stringify({ provider: "Claude" }), defaults()],
    [JSON.stringify({ provider: "claude", models: { codex: 3, claude: { mode: "custom", name: "x".repeat(200) } } }),
      { provider: "claude", models: { codex: { mode: "default", name: "" }, claude: { mode: "custom", name: "x".repeat(120) } } }],
    [JSON.stringify({ models: { codex: { mode: "CUSTOM", name: 5 } } }), defaults()],
  ])("%s reads leniently", (raw, want) => {
    if (raw !== null) localStorage.setItem(AI_SETTINGS_KEY, raw);
    expect(readAiSettings()).toEqual(want);
  });
});

describe("AI connection panel", () => {
  it("on opening checks the status and reads the sign-in once; only the latest check counts", async () => {
    const first = deferred<ProviderStatus>();
    const second = deferred<ProviderStatus>();
    const answers = [first, second];
    const t = setup({ aiStatus: () => answers.shift()!.promise });
    t.model.open();
    void t.model.check();
    second.resolve(status({ message: "Conectado en esta computadora", authenticated: true }));
    await flush();
    expect(t.model.getState().checking).toBe(false);
    first.resolve(status({ message: "viejo" }));
    await flush();
    expect(t.model.getState().status?.message).toBe("Conectado en esta computadora");
    // Every successful check is announced, the late one too.
    expect(t.fired.filter((e) => e === EditorEvent.aiStatus)).toHaveLength(2);
    expect(t.calls).toEqual(["state"]);
  });

  it("a failed check clears the status and shows its text, or the fallback", async () => {
    let fail: unknown = "No se pudo revisar el proveedor";
    const t = setup({ aiStatus: () => Promise.reject(fail) });
    t.model.open();
    await flush();
    expect(t.model.getState()).toMatchObject({ status: null, error: "No se pudo revisar el proveedor", checking: false });
    fail = new Error("");
    await t.model.check();
    expect(t.model.getState().error).toBe("No se pudo completar la conexión");
  });

  it("polls the sign-in every 900 ms while it is active, then checks the status again", async () => {
    const states = [login(), login({ active: true, provider: "codex", loginUrl: "https://auth" }), login({ active: true, provider: "codex" }), login({ provider: "codex" })];
    const t = setup({ aiLoginState: async () => (t.calls.push("state"), states.shift() ?? login()) });
    const reads = () => t.calls.filter((c) => c === "state").length;
    t.model.open();
    await flush();
    expect(t.model.getState().polling).toBe(false);
    await t.model.connect();
    await flush();
    // The connect's read, then the loop's first read at once.
    expect(reads()).toBe(3);
    expect(t.model.getState()).toMatchObject({ polling: true, login: { active: true } });
    await vi.advanceTimersByTimeAsync(POLL_MS - 1);
    expect(reads()).toBe(3);
    await vi.advanceTimersByTimeAsync(1);
    await flush();
    expect(reads()).toBe(4);
    expect(t.model.getState().polling).toBe(false);
    expect(t.calls.at(-1)).toBe("status:codex");
    await vi.advanceTimersByTimeAsync(POLL_MS * 3);
    expect(reads()).toBe(4);
  });

  it("closing or switching provider ends the loop and drops a late answer", async () => {
    const late = deferred<LoginState>();
    let n = 0;
    const t = setup({
      aiLoginState: () => {
        n++;
        if (n === 1) return Promise.resolve(login({ active: true, provider: "codex" }));
        if (n === 2) return late.promise; // the loop's read, in flight when the provider changes
        return Promise.resolve(login());
      },
    });
    t.model.open();
    await flush();
    expect(t.model.getState().polling).toBe(true);
    t.model.chooseProvider("claude");
    await flush();
    late.resolve(login({ active: true, provider: "codex", needsCode: true }));
    await flush();
    expect(t.model.getState().login).toEqual(login());
    expect(t.model.getState().polling).toBe(false);
    t.model.close();
    await vi.advanceTimersByTimeAsync(POLL_MS * 5);
    expect(n).toBe(3);
  });

  it("sends a trimmed code only when there is one, and empties the field", async () => {
    const t = setup();
    t.model.setCode("   ");
    await t.model.sendCode();
    expect(t.calls.filter((c) => c.startsWith("code:"))).toEqual([]);
    t.model.setCode("  ABC-123 ");
    await t.model.sendCode();
    expect(t.calls).toContain("code:ABC-123");
    expect(t.model.getState().code).toBe("");
  });

  it("a model name typed turns the mode to custom, cut to 120 characters, and announces it", () => {
    const t = setup();
    t.model.setModelName("y".repeat(130));
    expect(t.stored().models.codex).toEqual({ mode: "custom", name: "y".repeat(120) });
    t.model.setModelMode("default");
    expect(t.stored().models.codex.mode).toBe("default");
    expect(t.fired.filter((e) => e === EditorEvent.aiChanged)).toHaveLength(2);
  });

  it("the chat's open switches provider without announcing it; its close closes only what it opened", async () => {
    const t = setup({ aiStatus: async (p) => status({ provider: p, authenticated: true, message: "Conectado en esta computadora" }) });
    fire(EditorEvent.openAi, "claude");
    await flush();
    expect(t.stored().provider).toBe("claude");
    expect(t.fired).not.toContain(EditorEvent.aiChanged);
    expect(t.model.getState()).toMatchObject({ open: true, openedByChat: true });
    expect(panelView(t.model.getState()).connectLabel).toBe("Conectar Claude con tu cuenta");
    fire(EditorEvent.aiClose);
    expect(t.model.getState().open).toBe(false);
    expect(t.fired).toContain(EditorEvent.kelmotChatFocus);

    t.model.open();
    fire(EditorEvent.aiClose);
    expect(t.model.getState().open).toBe(true);
  });

  it("hears the chat's own provider switch", async () => {
    const t = setup();
    t.model.open();
    await flush();
    t.setStored({ ...t.stored(), provider: "claude" });
    fire(EditorEvent.aiChanged);
    await flush();
    expect(t.model.getState().settings.provider).toBe("claude");
    expect(t.calls).toContain("status:claude");
  });
});

describe("a refused storage write", () => {
  it("keeps the new choice in this window, announced, and leaves storage as it was", async () => {
    localStorage.setItem(AI_SETTINGS_KEY, JSON.stringify(defaults()));
    const refuse = vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("lleno", "QuotaExceededError");
    });
    const calls: string[] = [];
    const fired: string[] = [];
    const heard = () => fired.push("changed");
    window.addEventListener(EditorEvent.aiChanged, heard);
    const model = new AiPanelModel({
      commands: {
        aiStatus: async (p) => (calls.push("status:" + p), status({ provider: p })),
        aiLoginStart: async () => null,
        aiLoginState: async () => login(),
        aiLoginCode: async () => null,
        aiOpenLoginUrl: async () => null,
      },
    });
    const stop = model.start();
    try {
      model.open();
      await flush();
      model.chooseProvider("claude");
      model.setModelName("claude-sonnet");
      await flush();
      // The panel hears its own announcement and reads the record again: the choice holds.
      expect(fired).toHaveLength(2);
      expect(model.getState().settings).toEqual({ ...defaults(), provider: "claude", models: { ...defaults().models, claude: { mode: "custom", name: "claude-sonnet" } } });
      expect(calls.at(-1)).toBe("status:claude");
      // What the chat reads for its next question.
      expect(readAiSettings().provider).toBe("claude");
      expect(JSON.parse(localStorage.getItem(AI_SETTINGS_KEY)!).provider).toBe("codex");
      // Once storage takes a write again, it is what is read.
      refuse.mockRestore();
      writeAiSettings(defaults());
      expect(readAiSettings()).toEqual(defaults());
    } finally {
      refuse.mockRestore();
      stop();
      window.removeEventListener(EditorEvent.aiChanged, heard);
    }
  });
});

describe("a check under way when the provider changes", () => {
  it("is dropped: the status belongs to the new provider only", async () => {
    const old = deferred<ProviderStatus>();
    let first = true;
    const t = setup({
      aiStatus: (p) => {
        t.calls.push("status:" + p);
        if (first) return (first = false), old.promise;
        return Promise.resolve(status({ provider: p }));
      },
    });
    t.model.open();
    await flush();
    t.model.close();
    // The chat switches provider while the panel is closed.
    t.setStored({ ...t.stored(), provider: "claude" });
    fire(EditorEvent.aiChanged);
    old.resolve(status({ provider: "codex", authenticated: true, message: "Conectado en esta computadora" }));
    await flush();
    expect(t.model.getState()).toMatchObject({ status: null, checking: false });
    expect(panelView(t.model.getState()).connected).toBe(false);
  });
});

describe("what the popover shows", () => {
  const base: AiPanelState = {
    open: true, settings: defaults(), status: null, login: login(), polling: false, checking: false, code: "", error: "", openedByChat: false,
  };
  it.each([
    // installed, authenticated, sign-in here, opened by chat → connect button
    [status(), login(), false, "Conectar ChatGPT"],
    [status({ authenticated: true }), login(), false, null],
    [status({ authenticated: true }), login(), true, "Conectar ChatGPT con tu cuenta"],
    [status(), login({ active: true, provider: "codex" }), false, null],
    [status(), login({ active: true, provider: "claude" }), false, "Conectar ChatGPT"],
    [status({ installed: false }), login(), true, null],
    [null, login(), true, null],
  ])("status %j, sign-in %j, by chat %s → %s", (st, lg, byChat, want) => {
    expect(panelView({ ...base, status: st, login: lg, openedByChat: byChat }).connectLabel).toBe(want);
  });

  it("words the status row and the install hint", () => {
    expect(panelView(base).statusText).toBe("Sin revisar");
    expect(panelView({ ...base, checking: true, status: status({ version: "1.0" }) })).toMatchObject({ statusText: "Revisando…", version: null });
    expect(panelView({ ...base, status: status({ installed: false, message: "No está instalado" })}).installHint).toBe("Primero instalá ChatGPT en esta computadora.");
    expect(panelView({ ...base, status: status({ installed: false, message: "Disponible en la aplicación de escritorio" }) }).installHint).toBeNull();
  });
});
