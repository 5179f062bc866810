// The sign-in dialog: e-mail and password, shown over the whole window.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { shellParts } from "../shell/parts";
import familyLogo from "../../../icons/tarvo-logo.png";
import { signIn as signInWithPassword, type SignInResult } from "./session";

export interface SignInDialogProps {
  onClose(): void;
  onSuccess?(): void;
  /** Replaced in tests. */
  signIn?(email: string, password: string): Promise<SignInResult>;
}

export function SignInDialog({ onClose, onSuccess, signIn = signInWithPassword }: SignInDialogProps) {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [visible, setVisible] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const emailInput = useRef<HTMLInputElement>(null);

  useEffect(() => emailInput.current?.focus(), []);

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (!email.trim() || !password.trim()) {
      setError("Completá correo y contraseña.");
      return;
    }
    setBusy(true);
    setError(null);
    const r = await signIn(email.trim(), password);
    setBusy(false);
    if (r.ok && r.session) {
      shellParts().notes.setSession(r.session);
      onSuccess?.();
      onClose();
    } else {
      setError(r.message);
    }
  }

  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="login-modal" role="dialog" aria-modal="true" aria-labelledby="login-title">
        <div className="login-aurora" aria-hidden="true" />
        <button type="button" className="modal-x" aria-label="Cerrar" onClick={onClose}>
          ✕
        </button>
        <div className="login-body">
          <div className="login-brand">
            <img className="login-logo" src={familyLogo} alt="Tarvo" width={40} height={40} />
            <div>
              <h2 id="login-title">Iniciar sesión en Tarvo</h2>
              <p className="login-sub">Conectá tu cuenta para etiquetar personas y enviar al Tablero.</p>
            </div>
          </div>
          {/* noValidate: every answer is the dialog's own Spanish sentence, never the browser's hint. */}
          <form className="login-form" noValidate onSubmit={(e) => void submit(e)}>
            <label>
              <span>Correo</span>
              <input
                ref={emailInput}
                className="field"
                type="email"
                placeholder="nombre@escuela.edu"
                autoComplete="username"
                value={email}
                onChange={(e) => setEmail(e.target.value)}
              />
            </label>
            <label>
              <span>Contraseña</span>
              <span className="pw-wrap">
                <input
                  className="field"
                  type={visible ? "text" : "password"}
                  placeholder="••••••••"
                  autoComplete="current-password"
                  value={password}
                  onChange={(e) => setPassword(e.target.value)}
                />
                <button
                  type="button"
                  className="pw-toggle"
                  tabIndex={-1}
                  aria-label={visible ? "Ocultar contraseña" : "Mostrar contraseña"}
                  onClick={() => setVisible((v) => !v)}
                >
                  {visible ? "🙈" : "👁️"}
                </button>
              </span>
            </label>
            {error && <div className="login-error" role="alert">{error}</div>}
            <button type="submit" className="btn-primary" disabled={busy}>
              {busy ? "Ingresando…" : "Ingresar"}
            </button>
          </form>
          <p className="login-foot">Tus notas siguen siendo locales. Solo se usa la cuenta para las funciones de Tarvo.</p>
        </div>
      </div>
    </div>
  );
}
