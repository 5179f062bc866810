// The appearance controls at the end of the top bar: the font and light-or-dark popovers and
// the button of the styles modal. Pointing at a choice previews it in the whole window.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { cursorNoticeOn, setCursorNotice } from "./cursorNotice";
import { fontChoices } from "./fonts";
import { HalfCircleIcon, PaletteIcon } from "./icons";
import { toneColors } from "./palette";
import { fontStack, RANGES } from "./settings";
import {
  appearanceStore,
  applySettings,
  openPanel,
  useAppearance,
  type Panel,
} from "./store";
import { StylesModal } from "./StylesModal";

const TRIGGERS: { panel: Panel; label: string; title: string; face: ReactNode }[] = [
  { panel: "font", label: "Fuente", title: "Fuente", face: <span className="appearance-aa">Aa</span> },
  { panel: "style", label: "Estilo", title: "Claro u oscuro", face: <HalfCircleIcon /> },
  { panel: "palette", label: "Colores", title: "Estilos y colores", face: <PaletteIcon /> },
];

function Toggle(p: { label: string; checked: boolean; onChange(v: boolean): void }) {
  return (
    <label className="font-toggle">
      <input type="checkbox" checked={p.checked} onChange={(e) => p.onChange(e.target.checked)} />
      <span className="font-toggle-box" aria-hidden="true" />
      <span>{p.label}</span>
    </label>
  );
}

function FontPopover() {
  const applied = useAppearance((s) => s.applied);
  const { list: fonts, shown } = useMemo(() => fontChoices(applied.font), [applied.font]);
  const [cursorNotice, setNotice] = useState(cursorNoticeOn);
  const preview = (font: string | null) => appearanceStore.setState({ fontPreview: font });
  const [min, max] = RANGES.fontSize;
  const size = (d: number) =>
    applySettings({ ...applied, fontSize: Math.min(max, Math.max(min, applied.fontSize + d)), skin: null }, true);
  return (
    <div className="appearance-popover font-popover" role="dialog" aria-label="Elegir fuente" onMouseLeave={() => preview(null)}>
      <div className="appearance-popover-title">Fuente del editor</div>
      <div className="font-list">
        {fonts.map((f) => (
          <button
            key={f}
            type="button"
            className={"font-option" + (f === shown ? " chosen" : "")}
            style={{ fontFamily: fontStack(f) }}
            onMouseEnter={() => preview(f)}
            onFocus={() => preview(f)}
            onMouseLeave={() => preview(null)}
            onBlur={() => preview(null)}
            onClick={() => applySettings({ ...applied, font: f, skin: null })}
          >
            <span>{f}</span>
            {f === shown && <span className="font-check">✓</span>}
          </button>
        ))}
      </div>
      <div className="font-size-row">
        <span>Tamaño</span>
        <div className="font-stepper" role="group" aria-label="Tamaño de letra">
          <button type="button" aria-label="Disminuir tamaño de letra" disabled={applied.fontSize <= min} onClick={() => size(-1)}>
            −
          </button>
          <span className="font-stepper-value">{applied.fontSize}</span>
          <button type="button" aria-label="Aumentar tamaño de letra" disabled={applied.fontSize >= max} onClick={() => size(1)}>
            +
          </button>
        </div>
      </div>
      <Toggle
        label="Resaltar texto al pasar el mouse"
        checked={applied.whiteOnHover}
        onChange={(v) => applySettings({ ...applied, whiteOnHover: v }, true)}
      />
      <Toggle
        label="Mostrar dónde quedó el cursor al volver a la app"
        checked={cursorNotice}
        onChange={(v) => {
          setCursorNotice(v);
          setNotice(v);
        }}
      />
    </div>
  );
}

const toneWord = (n: number) => (n <= 50 ? "Oscuro" : "Claro");

function applyTone(t: number): void {
  const applied = appearanceStore.getState().applied;
  const tone = Math.min(100, Math.max(0, t));
  applySettings({ ...applied, tone, colors: toneColors(tone), skin: tone === 0 ? "Tarvo" : tone === 100 ? "Tarvo claro" : null }, true);
}

function StylePopover() {
  const applied = useAppearance((s) => s.applied);
  const preview = useAppearance((s) => s.tonePreview);
  const n = preview ?? applied.tone;
  const thumb = useMemo(() => toneColors(n).background, [n]);
  const toneAt = (e: React.MouseEvent<HTMLDivElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    const x = r.width > 0 ? Math.min(1, Math.max(0, (e.clientX - r.left) / r.width)) : 0;
    return Math.floor(100 * x + 0.5);
  };
  const setPreview = (t: number | null) => appearanceStore.setState({ tonePreview: t });
  const keys: Record<string, number | ((t: number) => number)> = {
    ArrowLeft: (t) => t - 2,
    ArrowDown: (t) => t - 2,
    ArrowRight: (t) => t + 2,
    ArrowUp: (t) => t + 2,
    Home: 0,
    End: 100,
  };
  return (
    <div className="appearance-popover style-popover" role="dialog" aria-label="Elegir tema" onMouseLeave={() => setPreview(null)}>
      <div className="style-head">
        <span className="appearance-popover-title">Tema</span>
        <span className="style-head-value">{toneWord(n) + " · " + n}</span>
      </div>
      <div
        className="theme-bar"
        role="slider"
        tabIndex={0}
        aria-label="Tema de muy oscuro a muy claro"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={n}
        aria-valuetext={toneWord(n) + ", " + n}
        onMouseMove={(e) => setPreview(toneAt(e))}
        onMouseLeave={() => setPreview(null)}
        onClick={(e) => applyTone(toneAt(e))}
        onKeyDown={(e) => {
          const k = keys[e.key];
          if (k === undefined) return;
          e.preventDefault();
          applyTone(typeof k === "number" ? k : k(appearanceStore.getState().applied.tone));
        }}
      >
        <div className="theme-track" />
        <div
          className={n <= 50 ? "theme-thumb" : "theme-thumb is-light"}
          style={{ left: n + "%", background: thumb }}
        />
      </div>
      <div className="theme-labels">
        <span>Muy oscuro</span>
        <span>Muy claro</span>
      </div>
      <button type="button" className="style-all-skins" onClick={() => openPanel("palette")}>
        Ver todos los skins…
      </button>
    </div>
  );
}

export function AppearanceControls() {
  const panel = useAppearance((s) => s.panel);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (panel !== "font" && panel !== "style") return;
    const away = (e: MouseEvent) => {
      const t = e.target as Element;
      if (box.current?.contains(t) || t.closest?.(".styles-overlay")) return;
      openPanel(null);
    };
    const esc = (e: KeyboardEvent) => {
      if (e.key === "Escape") openPanel(null);
    };
    document.addEventListener("mousedown", away, true);
    document.addEventListener("keydown", esc);
    return () => {
      document.removeEventListener("mousedown", away, true);
      document.removeEventListener("keydown", esc);
    };
  }, [panel]);

  return (
    <div className="appearance-controls" ref={box}>
      {TRIGGERS.map((t) => (
        <button
          key={t.panel}
          type="button"
          className={"tb-btn appearance-trigger" + (panel === t.panel ? " active" : "")}
          aria-label={t.label}
          title={t.title}
          aria-haspopup="dialog"
          aria-expanded={panel === t.panel}
          onClick={() => openPanel(panel === t.panel ? null : t.panel)}
        >
          {t.face}
        </button>
      ))}
      {panel === "font" && <FontPopover />}
      {panel === "style" && <StylePopover />}
      {panel === "palette" && <StylesModal onClose={() => openPanel(null)} />}
    </div>
  );
}
