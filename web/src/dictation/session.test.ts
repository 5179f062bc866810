import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { desktopLabel, levelOfBins, microphonesOf, MIC_ID_KEY, MIC_LABEL_KEY, storeMic, storedMicId, storedMicLabel } from "./microphone";
import { barHeight, clock, DictationSession, LEVEL_POLL_MS, type VoiceCommands } from "./session";

function deferred<T>() {
  let resolve!: (v: T) => void, reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

function setup(over: Partial<VoiceCommands> = {}, levels: number[] = []) {
  const calls: string[] = [];
  const out = { closed: 0, errors: [] as string[], texts: [] as string[] };
  const commands: VoiceCommands = {
    voiceStart: async (n) => (calls.push("start:" + n), null),
    voiceLevel: async () => (calls.push("level"), levels.length ? levels.shift()! : 0),
    voiceStop: async () => (calls.push("stop"), "hola mundo"),
    voiceCancel: async () => (calls.push("cancel"), null),
    ...over,
  };
  const s = new DictationSession({
    commands,
    deviceName: "USB",
    now: () => Date.now(),
    onClose: () => out.closed++,
    onError: (t) => out.errors.push(t),
    onText: (t) => out.texts.push(t),
  });
  return { s, calls, out };
}

/** Runs `n` ticks of the level poll. */
async function ticks(n: number) {
  for (let i = 0; i < n; i++) {
    await vi.advanceTimersByTimeAsync(LEVEL_POLL_MS);
    await flush();
  }
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("dictation", () => {
  it("sends the stored label, polls every 80 ms, and Listo puts the transcript out once", async () => {
    const t = setup();
    t.s.begin();
    await flush();
    expect(t.calls).toEqual(["start:USB"]);
    await ticks(3);
    expect(t.calls.filter((c) => c === "level")).toHaveLength(3);
    const a = t.s.stop();
    const b = t.s.stop();
    t.s.cancel();
    await Promise.all([a, b]);
    expect(t.calls.filter((c) => c === "stop" || c === "cancel")).toEqual(["stop"]);
    expect(t.out).toEqual({ closed: 1, errors: [], texts: ["hola mundo"] });
    t.s.dispose();
    expect(t.calls.at(-1)).toBe("stop"); // no cancel after a stop
  });

  it.each([
    // levels per tick → does it stop by itself, and on which tick
    ["silence from the start never stops", Array(80).fill(0), null],
    ["exactly 0.008 is speech; stops on the first tick more than 3.5 s after the first quiet one", [0.008, ...Array(60).fill(0)], 1 + 45],
    ["a loud tick in between starts the count again", [0.2, ...Array(30).fill(0), 0.2, ...Array(60).fill(0)], 1 + 31 + 45],
    ["0.0079 is silence", [0.0079, ...Array(70).fill(0)], null],
  ])("%s", async (_name, levels, stopTick) => {
    const t = setup({}, [...levels]);
    t.s.begin();
    await flush();
    let stoppedAt: number | null = null;
    for (let i = 1; i <= levels.length; i++) {
      await ticks(1);
      if (stoppedAt === null && t.calls.includes("stop")) stoppedAt = i;
    }
    // First quiet tick at time q; the stop comes on the first tick with now − q > 3500 ms, 45 ticks later.
    expect(stoppedAt).toBe(stopTick);
  });

  it("skips ticks while a level request is pending; a failed level counts as silence", async () => {
    const pending = deferred<number>();
    let n = 0;
    const t = setup({ voiceLevel: () => (n++, n === 1 ? pending.promise : Promise.reject("x")) });
    t.s.begin();
    await flush();
    await ticks(5);
    expect(n).toBe(1);
    pending.resolve(0);
    await flush();
    await ticks(60);
    expect(n).toBeGreaterThan(50);
    expect(t.calls).not.toContain("stop");
    expect(t.out.closed).toBe(0);
  });

  it("a microphone that could not open closes the panel at the first level poll that says so", async () => {
    const mic = "No se pudo usar el micrófono. Revisá que esté conectado y activado en la configuración de sonido.";
    let n = 0;
    const t = setup({
      voiceLevel: () => (n++, n < 3 ? Promise.resolve(0) : Promise.reject("microfono|" + mic)),
    });
    t.s.begin();
    await flush();
    await ticks(2);
    expect(t.out.closed).toBe(0);
    await ticks(1);
    expect(t.out).toEqual({ closed: 1, errors: [mic], texts: [] });
    expect(t.s.isFinished).toBe(true);
    await ticks(5);
    expect(n).toBe(3);
    expect(t.calls).not.toContain("stop");
  });

  it("shows the level ×8 capped at 1 and the elapsed whole seconds", async () => {
    const t = setup({}, [0.05, 0.5]);
    t.s.begin();
    await flush();
    await ticks(1);
    expect(t.s.getState().level).toBeCloseTo(0.4);
    await ticks(1);
    expect(t.s.getState().level).toBe(1);
    await ticks(12);
    expect(t.s.getState().elapsed).toBe(1);
  });

  it.each([
    ["a sentence", "Ya hay un dictado en curso.", "Ya hay un dictado en curso."],
    ["an error", new Error("roto"), "roto"],
    ["nothing useful", { code: 1 }, "No se pudo iniciar el micrófono."],
  ])("a failed start (%s) reports and closes", async (_n, failure, want) => {
    const t = setup({ voiceStart: () => Promise.reject(failure) });
    t.s.begin();
    await flush();
    expect(t.out).toMatchObject({ closed: 1, errors: [want] });
    await ticks(3);
    expect(t.calls).toEqual([]);
  });

  // Each answer is made when the stop asks for it: a rejection made early would go unhandled.
  it.each([
    [() => Promise.resolve(""), "No se captó audio.", []],
    [() => Promise.reject("No se pudo reconocer el dictado."), "No se pudo reconocer el dictado.", []],
    [() => Promise.reject({}), "Error al transcribir localmente.", []],
  ])("stop answer %#: reports and inserts nothing", async (answer, error, texts) => {
    const t = setup({ voiceStop: answer });
    t.s.begin();
    await flush();
    await t.s.stop();
    expect(t.out).toEqual({ closed: 1, errors: [error], texts });
  });

  it("a start that succeeds after the panel went is cancelled; an unfinished teardown cancels", async () => {
    const start = deferred<null>();
    const t = setup({ voiceStart: () => start.promise });
    t.s.begin();
    t.s.dispose();
    expect(t.calls).toEqual(["cancel"]);
    start.resolve(null);
    await flush();
    expect(t.calls).toEqual(["cancel", "cancel"]);
    await ticks(3);
    expect(t.calls).not.toContain("level");
  });

  it("Cancelar runs once and closes", async () => {
    const t = setup();
    t.s.begin();
    await flush();
    t.s.cancel();
    t.s.cancel();
    await t.s.stop();
    expect(t.calls).toEqual(["start:USB", "cancel"]);
    expect(t.out.closed).toBe(1);
  });
});

describe("dictation helpers", () => {
  it("clock, bars, bins and names", () => {
    expect([clock(0), clock(65), clock(600)]).toEqual(["00:00", "01:05", "10:00"]);
    expect(barHeight(0, 0)).toBe(10);
    expect(barHeight(1, 0)).toBeCloseTo(10 + 0.6 * 38);
    expect(barHeight(1, 8)).toBe(48);
    expect(levelOfBins(new Uint8Array(128).fill(70))).toBe(0.5);
    expect(levelOfBins(new Uint8Array(128).fill(255))).toBe(1);
    expect(
      microphonesOf([
        { kind: "audiooutput", deviceId: "o", label: "Parlantes" },
        { kind: "audioinput", deviceId: "a", label: "" },
        { kind: "videoinput", deviceId: "v", label: "" },
        { kind: "audioinput", deviceId: "b", label: "USB" },
        { kind: "audioinput", deviceId: "c", label: "" },
      ]),
    ).toEqual([
      { deviceId: "a", label: "Micrófono 1" },
      { deviceId: "b", label: "USB" },
      { deviceId: "c", label: "Micrófono 3" },
    ]);
  });

  it.each([
    ["MicrÃ³fono de prueba", "Micrófono de prueba"], // UTF-8 read as Latin-1, as WebKitGTK hands it over
    ["CÃ¡mara USB â€” entrada", "CÃ¡mara USB â€” entrada"], // "—" is not one byte: kept
    ["Micrófono interno", "Micrófono interno"], // already right (its bytes are no valid UTF-8)
    ["Sine source at 440 Hz", "Sine source at 440 Hz"],
    ["Ã", "Ã"], // not valid UTF-8 as bytes
    ["", ""],
  ])("desktop label of %j", (label, expected) => {
    expect(desktopLabel(label)).toBe(expected);
  });
});

describe("the stored microphone", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    localStorage.clear();
  });

  it("keeps both halves of the earlier choice when storage refuses the label", () => {
    storeMic({ deviceId: "a", label: "Micrófono A" });
    const write = localStorage.setItem.bind(localStorage);
    vi.spyOn(localStorage, "setItem").mockImplementation((key, value) => {
      if (key === MIC_LABEL_KEY && value === "Micrófono B") throw new DOMException("lleno", "QuotaExceededError");
      write(key, value);
    });
    storeMic({ deviceId: "b", label: "Micrófono B" });
    expect([storedMicId(), storedMicLabel()]).toEqual(["a", "Micrófono A"]);
  });

  it("with nothing stored before, a refused write leaves nothing stored", () => {
    const write = localStorage.setItem.bind(localStorage);
    vi.spyOn(localStorage, "setItem").mockImplementation((key, value) => {
      if (key === MIC_LABEL_KEY) throw new DOMException("lleno", "QuotaExceededError");
      write(key, value);
    });
    storeMic({ deviceId: "b", label: "Micrófono B" });
    expect([localStorage.getItem(MIC_ID_KEY), storedMicLabel()]).toEqual([null, null]);
  });
});
