// The AI settings record ("tarvo_editor_ai") as the chat reads and writes it.

export type Provider = "codex" | "claude";

export interface ModelChoice {
  mode: "default" | "custom";
  name: string;
}

export interface AiSettings {
  provider: Provider;
  models: Record<Provider, ModelChoice>;
}

export const AI_SETTINGS_KEY = "tarvo_editor_ai";

export const PROVIDER_NAMES: Record<Provider, string> = { codex: "ChatGPT", claude: "Claude" };

function readModel(v: unknown): ModelChoice {
  if (!v || typeof v !== "object") return { mode: "default", name: "" };
  const m = v as Record<string, unknown>;
  return { mode: m.mode === "custom" ? "custom" : "default", name: typeof m.name === "string" ? m.name.slice(0, 120) : "" };
}

/**
 * The record of a write that storage refused: it stays in effect in this window (the panel and
 * the chat read it) until a later write is stored; the next start reads storage again.
 */
let unsaved: AiSettings | null = null;

const copyOf = (s: AiSettings): AiSettings => ({
  provider: s.provider,
  models: { codex: { ...s.models.codex }, claude: { ...s.models.claude } },
});

export function readAiSettings(): AiSettings {
  if (unsaved) return copyOf(unsaved);
  let raw: unknown = null;
  try {
    const text = localStorage.getItem(AI_SETTINGS_KEY);
    raw = text ? JSON.parse(text) : null;
  } catch {
    raw = null;
  }
  const r = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  const models = r.models && typeof r.models === "object" ? (r.models as Record<string, unknown>) : {};
  return {
    provider: r.provider === "claude" ? "claude" : "codex",
    models: { codex: readModel(models.codex), claude: readModel(models.claude) },
  };
}

export function writeAiSettings(s: AiSettings): void {
  try {
    localStorage.setItem(AI_SETTINGS_KEY, JSON.stringify(s));
    unsaved = null;
  } catch {
    unsaved = copyOf(s);
  }
}

/** The custom model's trimmed name, or null for the tool's own default. */
export function chatModel(s: AiSettings): string | null {
  const m = s.models[s.provider];
  const name = m.name.trim();
  return m.mode === "custom" && name ? name : null;
}
