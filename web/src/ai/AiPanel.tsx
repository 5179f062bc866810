// The top bar's AI button and its popover: the tool and model of the chat, the tool's status
// and its sign-in on this computer.
import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { AiPanelModel, panelView, PROVIDERS, type AiPanelDeps } from "./panel";

const BrainIcon = () => (
  <svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" strokeWidth={1.6} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
    <path d="M9.5 4.5a2.5 2.5 0 0 0-4.6 1.4A2.8 2.8 0 0 0 3.5 10.5a2.8 2.8 0 0 0 .9 4.2 2.8 2.8 0 0 0 3.1 3.8 2.5 2.5 0 0 0 4.5 1V5.5a2.5 2.5 0 0 0-2.5-1z" />
    <path d="M14.5 4.5a2.5 2.5 0 0 1 4.6 1.4 2.8 2.8 0 0 1 1.4 4.6 2.8 2.8 0 0 1-.9 4.2 2.8 2.8 0 0 1-3.1 3.8 2.5 2.5 0 0 1-4.5 1" />
    <path d="M8 9.5c1 0 1.8.6 2 1.5M16 9.5c-1 0-1.8.6-2 1.5M8.5 15c.8-.2 1.6.1 2 .8M15.5 15c-.8-.2-1.6.1-2 .8" />
  </svg>
);

const PLACEHOLDERS = { codex: "Ejemplo: gpt-5", claude: "Ejemplo: claude-sonnet" } as const;

export function makeAiButton(deps: AiPanelDeps = {}) {
  return function AiButton() {
    const model = useMemo(() => new AiPanelModel(deps), []);
    useEffect(() => model.start(), [model]);
    const s = useSyncExternalStore(model.subscribe, model.getState);
    const wrap = useRef<HTMLDivElement>(null);

    useEffect(() => {
      if (!s.open) return;
      const away = (e: MouseEvent) => {
        if (!wrap.current?.contains(e.target as Node)) model.close();
      };
      const escape = (e: KeyboardEvent) => {
        if (e.key === "Escape") model.close();
      };
      document.addEventListener("mousedown", away);
      document.addEventListener("keydown", escape);
      return () => {
        document.removeEventListener("mousedown", away);
        document.removeEventListener("keydown", escape);
      };
    }, [s.open, model]);

    const v = panelView(s);
    const provider = s.settings.provider;
    const choice = s.settings.models[provider];
    return (
      <div className="ai-wrap" ref={wrap}>
        <button
          type="button"
          className={"tb-btn ai-trigger" + (s.open ? " active" : "") + (v.connected ? " connected" : "")}
          title="IA local"
          aria-label="Configurar IA local"
          aria-expanded={s.open}
          onClick={() => model.toggle()}
        >
          <BrainIcon />
          <span className="ai-trigger-dot" aria-hidden="true" />
        </button>
        {s.open && (
          <div className="ai-popover" role="dialog" aria-label="IA local">
            <div className="ai-head">
              <div>
                <div className="ai-title">IA local</div>
                <div className="ai-subtitle">Elegí el motor de esta computadora</div>
              </div>
              <button type="button" className="ai-close" aria-label="Cerrar" onClick={() => model.close()}>
                ×
              </button>
            </div>
            <div className="ai-providers" role="radiogroup" aria-label="Proveedor">
              {PROVIDERS.map((p) => (
                <button
                  key={p.id}
                  type="button"
                  role="radio"
                  aria-checked={provider === p.id}
                  className={"ai-provider" + (provider === p.id ? " selected" : "")}
                  onClick={() => model.chooseProvider(p.id)}
                >
                  <span className="ai-provider-mark" aria-hidden="true">{p.name[0]}</span>
                  <span className="ai-provider-text">
                    <span className="ai-provider-name">{p.name}</span>
                    <span className="ai-provider-maker">{p.maker}</span>
                  </span>
                </button>
              ))}
            </div>
            <div className="ai-status" aria-live="polite">
              <span className={"ai-status-dot" + (v.connected ? " ok" : "")} aria-hidden="true" />
              <div className="ai-status-text">
                <div className="ai-status-message">{v.statusText}</div>
                {v.version && <div className="ai-status-version">{v.version}</div>}
              </div>
              <button type="button" className="ai-check" disabled={s.checking} onClick={() => void model.check()}>
                Revisar
              </button>
            </div>
            <label className="ai-label">
              Modelo
              <select
                className="ai-field ai-model-select"
                value={choice.mode}
                onChange={(e) => model.setModelMode(e.target.value === "custom" ? "custom" : "default")}
              >
                <option value="default">{"Predeterminado de " + v.name}</option>
                <option value="custom">Elegir otro modelo</option>
              </select>
            </label>
            {choice.mode === "custom" && (
              <label className="ai-label">
                Nombre del modelo
                <input
                  type="text"
                  className="ai-field"
                  placeholder={PLACEHOLDERS[provider]}
                  autoComplete="off"
                  spellCheck={false}
                  value={choice.name}
                  onChange={(e) => model.setModelName(e.target.value)}
                />
              </label>
            )}
            {v.loginHere && (
              <div className="ai-login">
                <p className="ai-login-text">Terminá la conexión en el navegador.</p>
                {s.login.loginUrl && (
                  <button type="button" className="ai-link" onClick={() => model.reopenLoginPage()}>
                    Volver a abrir la página
                  </button>
                )}
                {s.login.needsCode && (
                  <div className="ai-code-row">
                    <input
                      type="text"
                      className="ai-field"
                      placeholder="Pegá aquí el código"
                      aria-label="Código de conexión"
                      autoComplete="off"
                      spellCheck={false}
                      value={s.code}
                      onChange={(e) => model.setCode(e.target.value)}
                      onKeyDown={(e) => {
                        if (e.key === "Enter") {
                          e.preventDefault();
                          void model.sendCode();
                        }
                      }}
                    />
                    <button type="button" className="ai-primary" disabled={!s.code.trim()} onClick={() => void model.sendCode()}>
                      Enviar
                    </button>
                  </div>
                )}
                {s.login.codeRejected && (
                  <p className="ai-error" role="alert">Ese código no funcionó. Copiá el nuevo código completo.</p>
                )}
              </div>
            )}
            {s.error && (
              <p className="ai-error" role="alert">
                {s.error}
              </p>
            )}
            {v.connectLabel && (
              <button type="button" className="ai-primary ai-connect" onClick={() => void model.connect()}>
                {v.connectLabel}
              </button>
            )}
            {v.installHint && <p className="ai-help">{v.installHint}</p>}
            <p className="ai-note">
              La elección y el nombre del modelo se guardan únicamente en esta computadora. Tarvo Kelmot no guarda claves.
            </p>
          </div>
        )}
      </div>
    );
  };
}

export const AiButton = makeAiButton();
