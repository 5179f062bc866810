// The styles modal: skins to view, edit, save and delete, the font and sizes, every colour,
// and a preview of the working settings. Nothing reaches the window until "Aplicar".
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { fontChoices } from "./fonts";
import { PersonIcon, TrashIcon } from "./icons";
import { COLOR_GROUPS, COLOR_KEYS, colorGroup, colorLabel, type ColorKey } from "./palette";
import { Preview } from "./Preview";
import { RANGES, type AppearanceSettings } from "./settings";
import {
  allSkins,
  applySkin,
  currentSkinName,
  deleteSkin,
  isBuiltInSkinName,
  loadSkins,
  saveAsSkin,
  type Skin,
} from "./skins";
import { appearanceStore, applySettings } from "./store";

interface NameDialog {
  value: string;
  error: string;
}

function Swatch({ skin }: { skin: Skin }) {
  const c = skin.colors;
  return (
    <span className="skin-swatch" style={{ background: c.background, borderColor: c.border }} aria-hidden="true">
      {[c.text, c.accent, c.heading1, c.heading2, c.heading3].map((d, i) => (
        <span key={i} className="skin-dot" style={{ background: d }} />
      ))}
    </span>
  );
}

function Range(p: {
  label: string;
  shown: string;
  value: number;
  range: readonly [number, number, number, number];
  aria?: string;
  onChange(v: number): void;
}) {
  return (
    <label className="styles-range">
      <span className="styles-range-head">
        <span>{p.label}</span>
        <span className="styles-range-value">{p.shown}</span>
      </span>
      <input
        type="range"
        min={p.range[0]}
        max={p.range[1]}
        step={p.range[2]}
        value={p.value}
        aria-label={p.aria}
        onChange={(e) => p.onChange(Math.round(Number(e.target.value) * 100) / 100)}
      />
    </label>
  );
}

export function StylesModal({ onClose }: { onClose(): void }) {
  const applied = appearanceStore.getState().applied;
  const [working, setWorking] = useState<AppearanceSettings>(() => ({ ...applied }));
  const [user, setUser] = useState<Skin[]>(loadSkins);
  const skins = allSkins(user);
  const [chosen, setChosen] = useState<string | null>(() => currentSkinName(applied, allSkins(user)));
  const [edited, setEdited] = useState<string | null>(null);
  const [unsaved, setUnsaved] = useState(false);
  const [status, setStatus] = useState("");
  const [naming, setNaming] = useState<NameDialog | null>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const fontSection = useRef<HTMLElement>(null);
  const pane = useRef<HTMLDivElement>(null);
  const fonts = useMemo(() => fontChoices(working.font), [working.font]);

  // The focus comes back to where it was when the modal closes.
  useLayoutEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    dialog.current?.focus();
    return () => before?.focus?.();
  }, []);

  // Escape before any other key handler of the page: the name dialog first, then the modal.
  const namingRef = useRef(naming);
  namingRef.current = naming;
  useEffect(() => {
    const esc = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopImmediatePropagation();
      e.preventDefault();
      if (namingRef.current) setNaming(null);
      else onClose();
    };
    window.addEventListener("keydown", esc, true);
    return () => window.removeEventListener("keydown", esc, true);
  }, [onClose]);

  const view = (skin: Skin) => {
    const typography = { ...applied, font: working.font, fontSize: working.fontSize, lineHeight: working.lineHeight, headingScales: working.headingScales };
    setWorking(applySkin(typography, skin));
    setChosen(skin.name);
    setUnsaved(false);
    setEdited(null);
    setStatus("Viendo: " + skin.name);
  };

  const edit = (skin: Skin) => {
    view(skin);
    setEdited(skin.name);
    setStatus("Editando: " + skin.name + ". Al guardar te pedimos un nombre nuevo.");
    requestAnimationFrame(() => {
      const section = fontSection.current;
      const scroller = pane.current;
      if (!section || !scroller) return;
      // Smoothly, unless the system asks for less motion.
      const still = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
      scroller.scrollTo({ top: section.offsetTop - scroller.offsetTop, behavior: still ? "auto" : "smooth" });
      section.querySelector<HTMLElement>("select, input")?.focus({ preventScroll: true });
    });
  };

  const change = (patch: Partial<AppearanceSettings>) => {
    setWorking((w) => ({ ...w, ...patch }));
    if (!unsaved) {
      setUnsaved(true);
      if (edited === null) setEdited(chosen);
    }
    setStatus("");
  };

  const setColor = (k: ColorKey, v: string) => change({ colors: { ...working.colors, [k]: v.toLowerCase() } });

  const remove = (skin: Skin) => {
    const r = deleteSkin(skin, user, (text) => window.confirm(text));
    if (!r) return;
    if (r.ok) {
      setUser(r.skins);
      if (chosen === skin.name) setChosen(null);
    }
    setStatus(r.message ?? "");
  };

  const base = edited ?? chosen;
  const openNaming = () =>
    setNaming({ value: base === null ? "Mi skin" : isBuiltInSkinName(base) ? base + " (mío)" : base, error: "" });

  const save = () => {
    if (!naming) return;
    const r = saveAsSkin(naming.value, working, edited, user);
    if (!r.ok) {
      setNaming({ ...naming, error: r.message });
      return;
    }
    const next = { ...working, skin: r.name };
    setUser(r.skins);
    setNaming(null);
    setChosen(r.name);
    setEdited(null);
    setUnsaved(false);
    setWorking(next);
    applySettings(next, true);
    setStatus("Guardado y aplicado: " + r.name);
  };

  const footer = status || (unsaved ? "Cambios sin guardar" + (edited !== null ? " sobre «" + edited + "»" : "") : chosen !== null ? "Skin: " + chosen : "Personalizado");
  const namingText =
    edited !== null && isBuiltInSkinName(edited)
      ? "Tu versión de «" + edited + "» se guarda con otro nombre; el original queda igual."
      : edited !== null
        ? "Poné un nombre nuevo para guardarlo aparte, o dejá el mismo para reemplazarlo."
        : "Poné un nombre para encontrarlo en la lista.";
  const [fsMin, fsMax] = RANGES.fontSize;

  return createPortal(
    <div
      className="styles-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="styles-modal" role="dialog" aria-modal="true" aria-labelledby="styles-title" tabIndex={-1} ref={dialog}>
        <div className="styles-head">
          <div>
            <h2 id="styles-title">Estilos y colores</h2>
            <p className="styles-sub">Elegí un skin o cambiá colores, fuente y tamaños. La vista previa muestra cómo queda.</p>
          </div>
          <button type="button" className="modal-x" aria-label="Cerrar" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="styles-body">
          <section className="styles-preview" aria-label="Vista previa">
            <Preview settings={working} />
          </section>
          <div className="styles-pane" ref={pane}>
            <section className="styles-section">
              <h3 className="styles-section-title">Skins</h3>
              <ul className="skin-list" aria-label="Skins">
                {skins.map((skin) => (
                  <li key={(skin.builtIn ? "b:" : "u:") + skin.name} className={"skin-card" + (chosen === skin.name ? " chosen" : "")}>
                    <button
                      type="button"
                      className="skin-main"
                      title={"Ver «" + skin.name + "»"}
                      aria-pressed={chosen === skin.name}
                      onClick={() => view(skin)}
                    >
                      <Swatch skin={skin} />
                      <span className="skin-text">
                        <span className="skin-name">
                          {!skin.builtIn && <PersonIcon />}
                          {skin.name}
                        </span>
                        <span className="skin-description">{skin.builtIn ? skin.description : "Creado por vos"}</span>
                      </span>
                    </button>
                    <button type="button" className="skin-edit" aria-label={"Editar " + skin.name} onClick={() => edit(skin)}>
                      Editar
                    </button>
                    {!skin.builtIn && (
                      <button type="button" className="skin-delete" aria-label={"Borrar " + skin.name} title="Borrar" onClick={() => remove(skin)}>
                        <TrashIcon />
                      </button>
                    )}
                  </li>
                ))}
              </ul>
            </section>
            <section className="styles-section" ref={fontSection}>
              <h3 className="styles-section-title">Fuente y tamaños</h3>
              <label className="styles-field">
                <span>Fuente</span>
                <select className="field" aria-label="Fuente del editor" value={fonts.shown} onChange={(e) => change({ font: e.target.value })}>
                  {fonts.list.map((f) => (
                    <option key={f} value={f}>
                      {f}
                    </option>
                  ))}
                </select>
              </label>
              <Range label="Tamaño del texto" shown={working.fontSize + " px"} value={working.fontSize} range={RANGES.fontSize} onChange={(v) => change({ fontSize: Math.min(fsMax, Math.max(fsMin, v)) })} />
              <Range label="Interlineado" shown={working.lineHeight.toFixed(2)} value={working.lineHeight} range={RANGES.lineHeight} onChange={(v) => change({ lineHeight: v })} />
              <fieldset className="styles-headings">
                <legend>Tamaño de los títulos</legend>
                {working.headingScales.map((h, i) => {
                  const hashes = "#".repeat(i + 1);
                  return (
                    <Range
                      key={i}
                      label={"Título " + hashes}
                      shown={h + " %"}
                      value={h}
                      range={RANGES.headingScale}
                      aria={"Tamaño del título " + hashes}
                      onChange={(v) => change({ headingScales: working.headingScales.map((x, j) => (j === i ? v : x)) })}
                    />
                  );
                })}
              </fieldset>
              <button
                type="button"
                className="styles-link"
                onClick={() => change({ font: "Menlo", fontSize: 15, lineHeight: 1.7, headingScales: [100, 100, 100, 100, 100] })}
              >
                Volver a la fuente y tamaños de siempre
              </button>
            </section>
            <section className="styles-section">
              <h3 className="styles-section-title">Colores</h3>
              {COLOR_GROUPS.map((g) => (
                <div key={g} className="palette-group">
                  <h4 className="palette-group-title">{g}</h4>
                  {COLOR_KEYS.filter((k) => colorGroup(k) === g).map((k) => (
                    <label key={k} className="palette-row">
                      <span className="palette-label">{colorLabel(k)}</span>
                      <span className="palette-code">{working.colors[k].toUpperCase()}</span>
                      <input
                        type="color"
                        className="palette-well"
                        aria-label={"Color de " + colorLabel(k).toLowerCase()}
                        value={working.colors[k]}
                        onChange={(e) => setColor(k, e.target.value)}
                      />
                    </label>
                  ))}
                </div>
              ))}
            </section>
          </div>
        </div>
        <div className="styles-foot">
          <span className="styles-status" aria-live="polite">
            {footer}
          </span>
          <button type="button" className="btn-ghost" onClick={onClose}>
            Cancelar
          </button>
          <button type="button" className="btn-outline" onClick={openNaming}>
            Guardar como skin…
          </button>
          <button
            type="button"
            className="btn-primary"
            onClick={() => applySettings({ ...working, skin: unsaved ? null : chosen })}
          >
            Aplicar
          </button>
        </div>
      </div>
      {naming && (
        <div
          className="skin-name-overlay"
          onMouseDown={(e) => {
            if (e.target === e.currentTarget) setNaming(null);
          }}
        >
          <div className="skin-name-dialog" role="dialog" aria-modal="true" aria-labelledby="skin-name-title">
            <h3 id="skin-name-title">Guardar skin</h3>
            <p>{namingText}</p>
            <input
              className="field"
              autoFocus
              aria-label="Nombre del skin"
              maxLength={80}
              value={naming.value}
              onChange={(e) => setNaming({ value: e.target.value, error: "" })}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  save();
                }
              }}
            />
            <div className="skin-name-error" role="alert">
              {naming.error}
            </div>
            <div className="skin-name-actions">
              <button type="button" className="btn-ghost" onClick={() => setNaming(null)}>
                Cancelar
              </button>
              <button type="button" className="btn-primary" onClick={save}>
                Guardar
              </button>
            </div>
          </div>
        </div>
      )}
    </div>,
    document.body,
  );
}
