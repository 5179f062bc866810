// The stored records: the appearance read leniently, the user's skins and the one-time move
// of the older named palettes.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { darkDefaults } from "./palette";
import { APPEARANCE_KEY, OLD_PALETTES_KEY, SKINS_KEY } from "./keys";
import { applyAppearance, defaultAppearance, loadAppearance } from "./settings";
import {
  applySkin,
  BUILT_IN_SKINS,
  currentSkinName,
  deleteSkin,
  loadSkins,
  saveAsSkin,
  type Skin,
} from "./skins";

beforeEach(() => localStorage.clear());

/** Runs with a storage whose `method` throws, like a locked or full one. */
function failing<T>(method: "getItem" | "setItem", run: () => T): T {
  const real = window.localStorage;
  const broken = {
    getItem: (k: string) => real.getItem(k),
    setItem: (k: string, v: string) => real.setItem(k, v),
    [method]: () => {
      throw new Error("storage refused");
    },
  };
  Object.defineProperty(window, "localStorage", { value: broken, configurable: true });
  try {
    return run();
  } finally {
    Object.defineProperty(window, "localStorage", { value: real, configurable: true });
  }
}

const store = (key: string, value: unknown) =>
  localStorage.setItem(key, typeof value === "string" ? value : JSON.stringify(value));

describe("loadAppearance", () => {
  it("nothing stored: grey-level backgrounds and the skin Tarvo", () => {
    const a = loadAppearance();
    expect(a.colors).toMatchObject({ background: "#0d0d0d", backgroundSecondary: "#161616", panel: "#1b1b1b", openNote: "#406e5e" });
    expect(a.skin).toBe("Tarvo");
  });

  it("unparsable text: the exact defaults", () => {
    store(APPEARANCE_KEY, "{nope");
    expect(loadAppearance()).toEqual(defaultAppearance());
    expect(loadAppearance().colors).toMatchObject({ backgroundSecondary: "#161618", panel: "#1b1b1e", openNote: "#3f6e5f" });
  });

  it("an empty object reads as nothing stored, except the skin", () => {
    store(APPEARANCE_KEY, {});
    const nothing = (localStorage.removeItem(APPEARANCE_KEY), loadAppearance());
    store(APPEARANCE_KEY, {});
    expect(loadAppearance()).toEqual({ ...nothing, skin: null });
  });

  it("storage that cannot be read gives the defaults", () => {
    expect(failing("getItem", loadAppearance)).toEqual(defaultAppearance());
  });

  it.each([
    [{ fontSize: 30 }, { fontSize: 24 }],
    [{ fontSize: 10.6 }, { fontSize: 11 }],
    [{ fontSize: "15" }, { fontSize: 15 }],
    [{ fontSize: "20" }, { fontSize: 15 }],
    [{ lineHeight: 1.73 }, { lineHeight: 1.75 }],
    [{ lineHeight: 1.725 }, { lineHeight: 1.75 }],
    [{ headingScales: [83, 250] }, { headingScales: [85, 200, 100, 100, 100] }],
    [{ headingScales: "x" }, { headingScales: [100, 100, 100, 100, 100] }],
    [{ tone: 50.5 }, { tone: 51 }],
    [{ gray: 90 }, { gray: 80 }],
    [{ font: "   " }, { font: "Menlo" }],
    [{ font: " Fira " }, { font: " Fira " }],
    [{ whiteOnHover: "no" }, { whiteOnHover: true }],
    [{ skin: 3 }, { skin: null }],
    [{ skin: "Nord" }, { skin: "Nord" }],
  ])("%j reads as %j", (stored, want) => {
    store(APPEARANCE_KEY, stored);
    expect(loadAppearance()).toMatchObject(want);
  });

  it.each([
    ["#ABCDEF", "#abcdef"],
    ["#abc", "#ececec"],
    ["red", "#ececec"],
  ])("colour %s reads as %s", (text, want) => {
    store(APPEARANCE_KEY, { colors: { text } });
    expect(loadAppearance().colors.text).toBe(want);
  });

  it("gray fills only the three backgrounds, and the old context-menu colour is replaced", () => {
    store(APPEARANCE_KEY, { gray: 80, colors: { panel: "#123456", contextMenu: "#F2E6AD" } });
    const c = loadAppearance().colors;
    expect(c).toMatchObject({ background: "#505050", backgroundSecondary: "#595959", panel: "#123456", contextMenu: "#1f9d63" });
    expect(c.border).toBe(darkDefaults().border);
  });
});

describe("applyAppearance", () => {
  it("sets the variables, the hover class and fires the event once", () => {
    const seen = vi.fn();
    window.addEventListener("editor-appearance-changed", seen);
    applyAppearance({ ...defaultAppearance(), whiteOnHover: false, fontSize: 18 });
    const root = document.documentElement;
    expect(root.style.getPropertyValue("--editor-font-size")).toBe("18px");
    expect(root.style.getPropertyValue("--bg")).toBe("#0d0d0d");
    expect(root.classList.contains("editor-white-hover")).toBe(false);
    applyAppearance(defaultAppearance());
    expect(root.classList.contains("editor-white-hover")).toBe(true);
    expect(seen).toHaveBeenCalledTimes(2);
    window.removeEventListener("editor-appearance-changed", seen);
  });
});

describe("loadSkins", () => {
  const names = () => loadSkins().map((s) => s.name);
  const colors = { accent: "#ff0000" };

  it.each([
    [["Tarvo"], ["Tarvo (mío)"]],
    [["Nord", "Nord"], ["Nord (mío)", "Nord 2"]],
    [[" Mío ", "mío"], ["Mío", "mío 2"]],
    [["a".repeat(90)], ["a".repeat(80)]],
    [["a".repeat(90), "a".repeat(85)], ["a".repeat(80), "a".repeat(78) + " 2"]],
    [["", "  ", "Bien"], ["Bien"]],
  ])("names %j are listed as %j", (stored, want) => {
    store(SKINS_KEY, stored.map((name) => ({ name, colors })));
    expect(names()).toEqual(want);
  });

  it("drops entries without colours and keeps all-invalid colours as the defaults", () => {
    store(SKINS_KEY, [{ name: "Sin" }, { name: "Malo", colors: { accent: "rojo" } }, "x", null]);
    const skins = loadSkins();
    expect(skins.map((s) => s.name)).toEqual(["Malo"]);
    expect(skins[0].colors).toEqual(darkDefaults());
  });

  it("keeps a typography only with a font", () => {
    store(SKINS_KEY, [
      { name: "A", colors, typography: { font: "", fontSize: 20 } },
      { name: "B", colors, typography: { font: "Courier", fontSize: 99, lineHeight: 1.73 } },
    ]);
    const [a, b] = loadSkins();
    expect(a.typography).toBeUndefined();
    expect(b.typography).toEqual({ font: "Courier", fontSize: 24, lineHeight: 1.75, headingScales: [100, 100, 100, 100, 100] });
  });

  it.each(["{", '{"a":1}', "3"])("a stored list %s that is not an array reads as none", (text) => {
    store(SKINS_KEY, text);
    expect(loadSkins()).toEqual([]);
  });
});

describe("migration of the older named palettes", () => {
  it("runs once: the skins key is written and the old key left alone", () => {
    store(OLD_PALETTES_KEY, [{ name: "Vieja", colors: { background: "#102030" }, typography: { font: "X" } }]);
    const first = loadSkins();
    expect(first.map((s) => [s.name, s.colors.background, s.typography])).toEqual([["Vieja", "#102030", undefined]]);
    expect(JSON.parse(localStorage.getItem(SKINS_KEY)!)).toHaveLength(1);
    expect(localStorage.getItem(OLD_PALETTES_KEY)).not.toBeNull();
    store(OLD_PALETTES_KEY, [{ name: "Otra", colors: {} }]);
    expect(loadSkins().map((s) => s.name)).toEqual(["Vieja"]);
  });

  it("an empty stored list stops it for good", () => {
    store(SKINS_KEY, []);
    store(OLD_PALETTES_KEY, [{ name: "Vieja", colors: {} }]);
    expect(loadSkins()).toEqual([]);
  });

  it("writes nothing when it yields no skin, and tries again next time", () => {
    store(OLD_PALETTES_KEY, [{ name: "" }]);
    expect(loadSkins()).toEqual([]);
    expect(localStorage.getItem(SKINS_KEY)).toBeNull();
    store(OLD_PALETTES_KEY, [{ name: "Ahora", colors: {} }]);
    expect(loadSkins().map((s) => s.name)).toEqual(["Ahora"]);
  });
});

describe("saving and deleting skins", () => {
  const working = { ...defaultAppearance(), font: "Courier", colors: { ...darkDefaults(), accent: "#123456" } };
  const mine = (name: string): Skin => ({ name, colors: darkDefaults(), builtIn: false });

  it.each([
    ["   ", null, "Escribí un nombre."],
    ["x".repeat(81), null, "Usá un nombre más corto (hasta 80 letras)."],
    ["  nord ", null, "Ese nombre es de un skin de ejemplo. Elegí otro."],
    ["MÍO", null, "Ya tenés un skin con ese nombre. Elegí otro."],
    ["mío", "Otro", "Ya tenés un skin con ese nombre. Elegí otro."],
  ])("%j (editing %s) is refused with its message", (typed, edited, message) => {
    expect(saveAsSkin(typed, working, edited, [mine("Mío"), mine("Otro")])).toEqual({ ok: false, message });
    expect(localStorage.getItem(SKINS_KEY)).toBeNull();
  });

  it("replaces the edited skin in place, else appends; blanks inside are one", () => {
    const user = [mine("Mío"), mine("Otro")];
    const r = saveAsSkin("MÍO", working, "mío", user);
    expect(r.ok && r.skins.map((s) => s.name)).toEqual(["MÍO", "Otro"]);
    const r2 = saveAsSkin(" Nuevo   skin ", working, null, user);
    expect(r2.ok && r2.skins.map((s) => s.name)).toEqual(["Mío", "Otro", "Nuevo skin"]);
    const stored = JSON.parse(localStorage.getItem(SKINS_KEY)!);
    expect(stored[2]).toEqual({
      name: "Nuevo skin",
      colors: working.colors,
      typography: { font: "Courier", fontSize: 15, lineHeight: 1.7, headingScales: [100, 100, 100, 100, 100] },
    });
  });

  it("a refused write keeps the list and says the storage is full", () => {
    expect(failing("setItem", () => saveAsSkin("Nuevo", working, null, []))).toEqual({
      ok: false,
      message: "No se pudo guardar: el almacenamiento de esta computadora está lleno.",
    });
  });

  it("delete asks, and says what happened", () => {
    const user = [mine("A"), mine("B")];
    const asked: string[] = [];
    expect(deleteSkin(user[0], user, (t) => (asked.push(t), false))).toBeNull();
    expect(asked).toEqual(["¿Borrar el skin «A»? Los demás quedan igual."]);
    const r = deleteSkin(user[0], user, () => true);
    expect(r).toMatchObject({ ok: true, message: "Borrado: A" });
    expect(JSON.parse(localStorage.getItem(SKINS_KEY)!).map((s: Skin) => s.name)).toEqual(["B"]);
    expect(failing("setItem", () => deleteSkin(user[1], user, () => true))).toEqual({
      ok: false,
      message: "No se pudo borrar: el almacenamiento de esta computadora no responde.",
    });
  });

  it("applying keeps grey, tone and hover; a user skin brings its typography", () => {
    const s = { ...defaultAppearance(), gray: 20, tone: 40, whiteOnHover: false };
    const nord = BUILT_IN_SKINS.find((k) => k.name === "Nord")!;
    expect(applySkin(s, nord)).toMatchObject({ gray: 20, tone: 40, whiteOnHover: false, font: "Menlo", skin: "Nord" });
    const t = { font: "Courier", fontSize: 20, lineHeight: 2, headingScales: [120, 100, 100, 100, 100] };
    expect(applySkin(s, { ...mine("Mía"), typography: t })).toMatchObject({ ...t, skin: "Mía" });
  });

  it("the current skin: the exact name, else the first with equal colours", () => {
    const all = [...BUILT_IN_SKINS, mine("Copia")];
    expect(currentSkinName({ ...defaultAppearance(), skin: "Copia" }, all)).toBe("Copia");
    expect(currentSkinName({ ...defaultAppearance(), skin: "copia" }, all)).toBe("Tarvo");
    expect(currentSkinName({ ...defaultAppearance(), skin: null, colors: { ...darkDefaults(), accent: "#000001" } }, all)).toBeNull();
  });
});
