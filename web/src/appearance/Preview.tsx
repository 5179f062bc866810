// The styles modal's mock window: it carries the given settings as variables on its own
// element, so it shows them without touching the window's look.
import type { CSSProperties, ReactNode } from "react";
import { appearanceVariables, fontStack, type AppearanceSettings } from "./settings";

const Check = ({ checked }: { checked?: boolean }) => (
  <span className={"sp-check" + (checked ? " checked" : "")} aria-hidden="true" />
);

function Heading({ level, indent, children }: { level: number; indent: number; children: ReactNode }) {
  return (
    <div
      className={`sp-line sp-h sp-h${level}`}
      style={{ paddingLeft: `calc(${2 * indent}ch / var(--heading-${level}-scale, 1))` }}
    >
      {children}
    </div>
  );
}

export function Preview({ settings }: { settings: AppearanceSettings }) {
  const style = Object.fromEntries(appearanceVariables(settings)) as CSSProperties;
  (style as Record<string, string>).fontFamily = fontStack(settings.font);
  return (
    <div className="sp-window" role="img" aria-label="Vista previa de Tarvo Kelmot" style={style}>
      <div className="sp-titlebar">
        <span className="sp-light sp-light-close" />
        <span className="sp-light sp-light-min" />
        <span className="sp-light sp-light-max" />
        <span className="sp-title">Tarvo Kelmot</span>
      </div>
      <div className="sp-tabs">
        <span className="sp-tab active">Plan.md</span>
        <span className="sp-tab">
          Ideas.md <span className="sp-dirty">•</span>
        </span>
      </div>
      <div className="sp-body">
        <div className="sp-sidebar">
          <div className="sp-sidebar-head">Tarvo-Kelmot</div>
          <div className="sp-row">
            <span className="sp-caret">▾</span>
            <span className="sp-folder" /> Proyectos
          </div>
          <div className="sp-row sp-open sp-nested">
            <span className="sp-page" /> Plan
          </div>
          <div className="sp-row sp-nested">
            <span className="sp-page" /> Ideas
          </div>
          <div className="sp-row">
            <span className="sp-caret">▸</span>
            <span className="sp-folder" /> Archivo
          </div>
        </div>
        <div className="sp-editor">
          <Heading level={1} indent={0}>
            Plan de la semana
          </Heading>
          <div className="sp-line">
            Texto normal con <span className="sp-code">código</span> y <span className="sp-link">un enlace</span>.
          </div>
          <div className="sp-line sp-muted">Texto secundario y notas al margen.</div>
          <Heading level={2} indent={1}>
            Objetivos
          </Heading>
          <div className="sp-line sp-task done">
            <Check checked /> Enviar la propuesta
          </div>
          <div className="sp-line sp-task">
            <Check /> Llamar a Orvida
          </div>
          <Heading level={3} indent={2}>
            Detalles
          </Heading>
          <div className="sp-line sp-active">
            - Revisar el <span className="sp-selected">presupuesto</span> con el equipo
          </div>
          <div className="sp-pill">
            <div className="sp-pill-head">
              <Check /> Píldora abierta
            </div>
            <div className="sp-pill-body">Lo que va adentro de la píldora</div>
          </div>
          <div className="sp-pill collapsed">
            <div className="sp-pill-head">
              <span className="sp-mark">&gt;&gt;&gt;</span> <Check checked /> Píldora plegada
            </div>
          </div>
          <div className="sp-pill complete">
            <div className="sp-pill-head">
              <Check checked /> Píldora terminada
            </div>
          </div>
          <Heading level={4} indent={3}>
            Notas
          </Heading>
          <Heading level={5} indent={4}>
            Pie de página
          </Heading>
          <div className="sp-menu">
            <span className="sp-menu-btn">✓</span>
            <span className="sp-menu-btn">Aa</span>
            <span className="sp-menu-btn">◐</span>
            <span className="sp-menu-strip">Copiar · Cortar · Pegar</span>
          </div>
        </div>
      </div>
    </div>
  );
}
