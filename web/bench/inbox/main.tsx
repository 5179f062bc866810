// Bench page: the inbox panel with 1,000 items, against a plain list of the same texts.
// `__bench.open(kind)` closes what is open, renders the panel anew and answers the list, and
// resolves with the time from the answer to the first frame that shows the list's rows in view;
// called again in the same page it measures a draw in a running page. Keystrokes in the search
// field record the time from keydown to the next frame.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import type { DbResult } from "../../src/hosted/client";
import { makeInboxPanel } from "../../src/inbox";
import { fakeDb } from "../../src/inbox/testClient";
import "../../src/appearance/styles.css";

const words = ["café", "reunión", "compras", "enlace", "proyecto", "tarea", "idea", "libro", "viaje", "música"];
const rows = Array.from({ length: 1000 }, (_, i) => ({
  id: `item-${String(i).padStart(4, "0")}`,
  kind: i % 3 === 0 ? "link" : "note",
  content: `${words[i % 10]} ${words[(i * 7) % 10]} número ${i} con un poco más de texto para que la fila tenga dos líneas`,
  url: i % 3 === 0 ? `https://ejemplo.com/${words[i % 10]}/${i}` : null,
  summary: i % 3 === 0 ? `Resumen del enlace ${i}` : null,
  tags: i % 5 === 0 ? [words[(i * 3) % 10]] : [],
  is_task: i % 7 === 0,
  is_event: false,
  is_important: i % 11 === 0,
  event_date: null,
  created_at: new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString(),
  duration_ms: i % 4 === 1 ? 42_000 : null,
}));

const frame = () => new Promise<number>((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now()), 0)));

function fold(s: string) {
  return s.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
}

/** The baseline: the same texts as a plain filtered list. */
function PlainList({ items }: { items: typeof rows }) {
  const [q, setQ] = useState("");
  const f = fold(q.trim());
  const shown = f ? items.filter((i) => fold(i.content).includes(f)) : items;
  return (
    <div className="kelmot-panel">
      <input className="field kelmot-search" type="search" value={q} onChange={(e) => setQ(e.target.value)} />
      <ul className="kelmot-list">{shown.map((i) => <li key={i.id} className="kelmot-item"><p>{i.content}</p><span>{i.created_at}</span></li>)}</ul>
    </div>
  );
}

const keyTimes: number[] = [];
let keyStart = 0;
window.addEventListener("keydown", () => void (keyStart = performance.now()), true);
window.addEventListener(
  "input",
  () => {
    const t = keyStart;
    void frame().then((end) => keyTimes.push(end - t));
  },
  true,
);

const host = document.getElementById("root")!;
let root: ReturnType<typeof createRoot> | null = null;

async function open(kind: "ours" | "plain"): Promise<number> {
  root?.unmount();
  host.innerHTML = "";
  keyTimes.length = 0;
  root = createRoot(host);
  let answer!: (r: DbResult) => void;
  if (kind === "ours") {
    const db = fakeDb();
    db.answer("kelmot_yo", { data: [{ user_id: "u", institution_id: "i" }], error: null });
    db.answer("kelmot_listar", new Promise<DbResult>((r) => (answer = r)));
    const Panel = makeInboxPanel({
      getClient: db.get,
      useSession: () => SESSION,
      chat: { kelmotChat: async () => "", kelmotChatReady: async () => null, kelmotChatCancel: async () => null },
    });
    flushSync(() => root!.render(<Panel onSignIn={() => {}} />));
    await frame();
    const t0 = performance.now();
    answer({ data: rows, error: null });
    // The panel draws the rows in view (and a margin), with the whole list's count in its head.
    const shows = () => {
      const list = host.querySelector(".kelmot-list");
      const item = host.querySelector(".kelmot-item");
      return !!list && !!item && item.getBoundingClientRect().top < list.getBoundingClientRect().bottom &&
        host.querySelector(".kelmot-count")?.textContent?.includes("1000");
    };
    while (!shows()) await new Promise((r) => setTimeout(r, 0));
    return (await frame()) - t0;
  }
  const t0 = performance.now();
  flushSync(() => root!.render(<PlainList items={rows} />));
  return (await frame()) - t0;
}

const SESSION = { teacherId: "p", institutionId: "i", accessToken: "t" };

declare global {
  interface Window {
    __bench: { open: typeof open; keys(): number[] };
  }
}
window.__bench = { open, keys: () => [...keyTimes] };
