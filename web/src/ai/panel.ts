// The AI connection panel's state: the chosen tool and model, the tool's status, its sign-in
// and the code the user pastes. Components only read this state and call its actions.
import { EditorEvent, fire, on } from "../events/editorEvents";
import { commands, isDesktop, userSentence, OUTSIDE_DESKTOP, type LoginState, type ProviderStatus } from "../native";
import { readAiSettings, writeAiSettings, type AiSettings, type Provider } from "./settings";

export const PROVIDERS: { id: Provider; name: string; maker: string }[] = [
  { id: "codex", name: "ChatGPT", maker: "OpenAI" },
  { id: "claude", name: "Claude", maker: "Anthropic" },
];

export const POLL_MS = 900;
export const MAX_MODEL_NAME = 120;
const FALLBACK_FAILURE = "No se pudo completar la conexión";

export const INACTIVE_LOGIN: LoginState = { active: false, provider: "", needsCode: false, loginUrl: "", codeRejected: false };

export interface AiCommands {
  aiStatus(provider: string): Promise<ProviderStatus>;
  aiLoginStart(provider: string): Promise<unknown>;
  aiLoginState(): Promise<LoginState>;
  aiLoginCode(code: string): Promise<unknown>;
  aiOpenLoginUrl(url: string): Promise<unknown>;
}

/** The native commands, with the answers of a plain browser outside the desktop app. */
export const nativeAiCommands: AiCommands = {
  aiStatus: (provider) =>
    isDesktop()
      ? commands.aiStatus(provider)
      : Promise.resolve({ provider, installed: false, authenticated: false, version: "", message: OUTSIDE_DESKTOP }),
  aiLoginStart: (provider) => (isDesktop() ? commands.aiLoginStart(provider) : Promise.reject(OUTSIDE_DESKTOP)),
  aiLoginState: () => (isDesktop() ? commands.aiLoginState() : Promise.resolve({ ...INACTIVE_LOGIN })),
  aiLoginCode: (code) => (isDesktop() ? commands.aiLoginCode(code) : Promise.reject(OUTSIDE_DESKTOP)),
  aiOpenLoginUrl: (url) => (isDesktop() ? commands.aiOpenLoginUrl(url) : Promise.resolve(null)),
};

export interface AiPanelState {
  open: boolean;
  settings: AiSettings;
  status: ProviderStatus | null;
  login: LoginState;
  polling: boolean;
  checking: boolean;
  code: string;
  error: string;
  openedByChat: boolean;
}

export interface AiPanelDeps {
  commands?: AiCommands;
  settings?: { read(): AiSettings; write(s: AiSettings): void };
}

function textOf(e: unknown): string {
  return userSentence(e, FALLBACK_FAILURE);
}

export const providerName = (p: Provider) => PROVIDERS.find((x) => x.id === p)!.name;

/** What the popover shows besides the fields: derived from the state alone. */
export function panelView(s: AiPanelState) {
  const provider = s.settings.provider;
  const name = providerName(provider);
  const loginHere = s.login.active && s.login.provider === provider;
  const showConnect = !!s.status?.installed && !loginHere && (!s.status.authenticated || s.openedByChat);
  return {
    name,
    loginHere,
    connectLabel: showConnect ? "Conectar " + name + (s.status?.authenticated ? " con tu cuenta" : "") : null,
    installHint:
      !s.checking && s.status && !s.status.installed && s.status.message !== OUTSIDE_DESKTOP
        ? "Primero instalá " + name + " en esta computadora."
        : null,
    statusText: s.checking ? "Revisando…" : s.status?.message || "Sin revisar",
    version: !s.checking && s.status?.version ? s.status.version : null,
    connected: !!s.status?.authenticated,
  };
}

export class AiPanelModel {
  private state: AiPanelState;
  private listeners = new Set<() => void>();
  private readonly cmd: AiCommands;
  private readonly store: { read(): AiSettings; write(s: AiSettings): void };
  /** Numbers the status checks: only the latest may change the panel. */
  private checkSeq = 0;
  /** Numbers the times the panel opened or changed provider: older answers are dropped. */
  private session = 0;
  private pollTimer: ReturnType<typeof setTimeout> | null = null;
  private stops: (() => void)[] = [];

  constructor(deps: AiPanelDeps = {}) {
    this.cmd = deps.commands ?? nativeAiCommands;
    this.store = deps.settings ?? { read: readAiSettings, write: writeAiSettings };
    this.state = {
      open: false,
      settings: this.store.read(),
      status: null,
      login: { ...INACTIVE_LOGIN },
      polling: false,
      checking: false,
      code: "",
      error: "",
      openedByChat: false,
    };
  }

  getState = () => this.state;
  subscribe = (l: () => void) => {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  };
  private set(patch: Partial<AiPanelState>) {
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
  }

  /** Listens to the other features' events; returns the stop. */
  start(): () => void {
    this.stops.push(
      on(EditorEvent.aiChanged, () => this.settingsChanged()),
      on<unknown>(EditorEvent.openAi, (d) => this.openedFromChat(d)),
      on(EditorEvent.aiClose, () => this.chatReady()),
    );
    return () => this.dispose();
  }

  dispose(): void {
    for (const s of this.stops.splice(0)) s();
    this.endSession();
  }

  toggle(): void {
    if (this.state.open) this.close();
    else this.open();
  }

  open(): void {
    if (this.state.open) return;
    this.set({ open: true });
    this.refresh();
  }

  close(): void {
    if (!this.state.open) return;
    this.endSession();
    this.set({ open: false, openedByChat: false, polling: false });
  }

  /** Ends the polling loop and makes every answer of this opening late. */
  private endSession(): void {
    this.session++;
    if (this.pollTimer) clearTimeout(this.pollTimer);
    this.pollTimer = null;
  }

  /** On opening and on a change of provider while open: the status and one read of the sign-in. */
  private refresh(): void {
    const session = ++this.session;
    void this.check();
    this.cmd.aiLoginState().then(
      (login) => {
        if (session !== this.session) return;
        this.set({ login });
        if (login.active) this.startPolling();
      },
      () => {
        if (session === this.session) this.set({ login: { ...INACTIVE_LOGIN } });
      },
    );
  }

  async check(): Promise<void> {
    const seq = ++this.checkSeq;
    this.set({ checking: true, error: "" });
    try {
      const status = await this.cmd.aiStatus(this.state.settings.provider);
      if (seq === this.checkSeq) this.set({ status });
      fire(EditorEvent.aiStatus);
    } catch (e) {
      if (seq === this.checkSeq) this.set({ status: null, error: textOf(e) });
    } finally {
      if (seq === this.checkSeq) this.set({ checking: false });
    }
  }

  async connect(): Promise<void> {
    const session = this.session;
    this.set({ error: "" });
    try {
      await this.cmd.aiLoginStart(this.state.settings.provider);
      const login = await this.cmd.aiLoginState();
      if (session !== this.session || !this.state.open) return;
      this.set({ login });
      this.startPolling();
    } catch (e) {
      if (session === this.session) this.set({ error: textOf(e) });
    }
  }

  private startPolling(): void {
    if (this.pollTimer) clearTimeout(this.pollTimer);
    this.pollTimer = null;
    this.set({ polling: true });
    void this.poll(this.session);
  }

  private async poll(session: number): Promise<void> {
    this.pollTimer = null;
    if (session !== this.session || !this.state.open || !this.state.polling) return;
    let login: LoginState;
    try {
      login = await this.cmd.aiLoginState();
    } catch (e) {
      if (session === this.session) this.set({ polling: false, error: textOf(e) });
      return;
    }
    if (session !== this.session || !this.state.open || !this.state.polling) return;
    this.set({ login });
    if (!login.active) {
      this.set({ polling: false });
      void this.check();
      return;
    }
    this.pollTimer = setTimeout(() => void this.poll(session), POLL_MS);
  }

  setCode(code: string): void {
    this.set({ code });
  }

  async sendCode(): Promise<void> {
    const code = this.state.code.trim();
    if (!code) return;
    const session = this.session;
    this.set({ error: "" });
    try {
      await this.cmd.aiLoginCode(code);
      if (session !== this.session) return;
      this.set({ code: "" });
      if (!this.state.polling) this.startPolling();
    } catch (e) {
      if (session === this.session) this.set({ error: textOf(e) });
    }
  }

  reopenLoginPage(): void {
    this.cmd.aiOpenLoginUrl(this.state.login.loginUrl).catch(() => {});
  }

  private save(settings: AiSettings, announce: boolean): void {
    this.store.write(settings);
    this.set({ settings });
    if (announce) fire(EditorEvent.aiChanged);
  }

  /** The provider changed: what the panel showed belonged to the other one. */
  private providerChanged(): void {
    this.endSession();
    // A check still under way was for the other provider: its answer no longer counts.
    this.checkSeq++;
    this.set({ code: "", error: "", status: null, login: { ...INACTIVE_LOGIN }, polling: false, checking: false });
    if (this.state.open) this.refresh();
  }

  chooseProvider(provider: Provider): void {
    if (provider === this.state.settings.provider) return;
    this.save({ ...this.state.settings, provider }, true);
    this.providerChanged();
  }

  setModelMode(mode: "default" | "custom"): void {
    const s = this.state.settings;
    const p = s.provider;
    this.save({ ...s, models: { ...s.models, [p]: { ...s.models[p], mode } } }, true);
  }

  setModelName(text: string): void {
    const s = this.state.settings;
    const p = s.provider;
    this.save({ ...s, models: { ...s.models, [p]: { mode: "custom", name: text.slice(0, MAX_MODEL_NAME) } } }, true);
  }

  private settingsChanged(): void {
    const before = this.state.settings.provider;
    const settings = this.store.read();
    this.set({ settings });
    if (settings.provider !== before) this.providerChanged();
  }

  private openedFromChat(detail: unknown): void {
    if ((detail === "codex" || detail === "claude") && detail !== this.state.settings.provider) {
      this.save({ ...this.state.settings, provider: detail }, false);
      this.providerChanged();
    }
    this.open();
    this.set({ openedByChat: true });
  }

  private chatReady(): void {
    if (!this.state.open || !this.state.openedByChat) return;
    this.close();
    fire(EditorEvent.kelmotChatFocus);
  }
}
