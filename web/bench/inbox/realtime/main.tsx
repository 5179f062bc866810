// Bench page: the inbox panel signed in to the local platform service through the app's own
// client, with its realtime channel. `__bench.open` mounts it and waits for the list;
// `__bench.change` adds an item as another device does (the procedure, with that device's
// token) and answers two delays from the moment the procedure's answer is read: until the
// private channel's "cambio" reaches a bare socket in this page (the service's own push, the
// baseline), and until the new item is drawn in the panel.
import { createRoot } from "react-dom/client";
import { createDatabaseClient } from "../../../src/account/client";
import type { ClientStorage } from "../../../src/account/secretStorage";
import type { DbClient } from "../../../src/hosted/client";
import { makeInboxPanel } from "../../../src/inbox";
import "../../../src/appearance/styles.css";

interface Setup {
  url: string;
  key: string;
  email: string;
  password: string;
  userId: string;
  institutionId: string;
  otherToken: string;
}

const frame = () => new Promise<number>((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now()), 0)));

function memoryStorage(): ClientStorage {
  const m = new Map<string, string>();
  return {
    getItem: async (k) => m.get(k) ?? null,
    setItem: async (k, v) => void m.set(k, v),
    removeItem: async (k) => void m.delete(k),
  };
}

let setup: Setup;
let pushed: ((t: number) => void) | null = null;

/** A bare subscriber of the account's private channel: the time each broadcast arrives. */
function listen(accessToken: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`${setup.url.replace(/^http/, "ws")}/realtime/v1/websocket?apikey=${setup.key}&vsn=2.0.0`);
    ws.onerror = () => reject(new Error("socket"));
    ws.onopen = () => {
      ws.send(JSON.stringify(["1", "1", `realtime:kelmot:usuario:${setup.userId}`, "phx_join", { config: { private: true }, access_token: accessToken }]));
      setInterval(() => ws.send(JSON.stringify([null, "hb", "phoenix", "heartbeat", {}])), 20_000);
    };
    ws.onmessage = (m) => {
      const [, ref, , event, payload] = JSON.parse(String(m.data));
      if (event === "phx_reply" && ref === "1") return payload.status === "ok" ? resolve() : reject(new Error(JSON.stringify(payload)));
      if (event === "broadcast") pushed?.(performance.now());
    };
  });
}

async function open(s: Setup): Promise<number> {
  setup = s;
  const client = await createDatabaseClient({ url: s.url, key: s.key }, memoryStorage());
  const signed = await client.auth.signInWithPassword({ email: s.email, password: s.password });
  if (signed.error || !signed.data.session) throw new Error(`sign-in: ${signed.error?.message}`);
  const session = { teacherId: s.userId, institutionId: s.institutionId, accessToken: signed.data.session.access_token };
  await listen(session.accessToken);
  const Panel = makeInboxPanel({
    getClient: async () => client as unknown as DbClient,
    useSession: () => session,
    chat: { kelmotChat: async () => "", kelmotChatReady: async () => null, kelmotChatCancel: async () => null },
  });
  createRoot(document.getElementById("root")!).render(<Panel onSignIn={() => {}} />);
  while (!document.querySelector(".kelmot-count")) await new Promise((r) => setTimeout(r, 20));
  return Number(/\d+/.exec(document.querySelector(".kelmot-count")!.textContent ?? "")?.[0] ?? 0);
}

async function change(text: string): Promise<{ push: number; screen: number }> {
  let pushAt = 0;
  const arrived = new Promise<void>((r) => (pushed = (t) => ((pushAt = t), r())));
  const shown = () => [...document.querySelectorAll(".kelmot-item .kelmot-text")].some((e) => e.textContent === text);
  const res = await fetch(`${setup.url}/rest/v1/rpc/kelmot_agregar`, {
    method: "POST",
    headers: { apikey: setup.key, authorization: `Bearer ${setup.otherToken}`, "content-type": "application/json" },
    body: JSON.stringify({ p_texto: text, p_institution_id: setup.institutionId }),
  });
  if (!res.ok) throw new Error(`kelmot_agregar ${res.status}`);
  await res.text();
  const t0 = performance.now();
  await new Promise<void>((resolve) => {
    if (shown()) return resolve();
    const watch = new MutationObserver(() => {
      if (shown()) {
        watch.disconnect();
        resolve();
      }
    });
    watch.observe(document.getElementById("root")!, { childList: true, subtree: true, characterData: true });
  });
  const t1 = await frame();
  await arrived;
  pushed = null;
  return { push: pushAt - t0, screen: t1 - t0 };
}

declare global {
  interface Window {
    __bench: { open: typeof open; change: typeof change };
  }
}
window.__bench = { open, change };
