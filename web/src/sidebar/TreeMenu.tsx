// The tree's context menu: kept 8 px inside the window, first item focused.
import { useEffect, useLayoutEffect, useRef, useState } from "react";

export interface TreeMenuItem {
  label: string;
  danger?: boolean;
  run(): void;
}

const MARGIN = 8;

export function TreeMenu({ x, y, items, onClose }: { x: number; y: number; items: TreeMenuItem[]; onClose(returnFocus: boolean): void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: x, top: y });

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    // The laid-out size: the menu opens scaled down a little, which its box would show.
    const left = Math.max(MARGIN, Math.min(x, window.innerWidth - el.offsetWidth - MARGIN));
    const top = Math.max(MARGIN, Math.min(y, window.innerHeight - el.offsetHeight - MARGIN));
    setPos({ left, top });
    el.querySelector<HTMLButtonElement>("button")?.focus();
  }, [x, y]);

  useEffect(() => {
    const down = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose(false);
    };
    const away = () => onClose(false);
    document.addEventListener("mousedown", down, true);
    window.addEventListener("blur", away);
    window.addEventListener("resize", away);
    return () => {
      document.removeEventListener("mousedown", down, true);
      window.removeEventListener("blur", away);
      window.removeEventListener("resize", away);
    };
  }, [onClose]);

  const move = (e: React.KeyboardEvent, step: number) => {
    const buttons = [...(ref.current?.querySelectorAll<HTMLButtonElement>("button") ?? [])];
    const i = buttons.indexOf(document.activeElement as HTMLButtonElement);
    buttons[(i + step + buttons.length) % buttons.length]?.focus();
    e.preventDefault();
  };

  return (
    <div
      ref={ref}
      className="tree-menu"
      role="menu"
      style={{ position: "fixed", left: pos.left, top: pos.top }}
      onContextMenu={(e) => {
        e.preventDefault();
        onClose(false);
      }}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          onClose(true);
        } else if (e.key === "ArrowDown") move(e, 1);
        else if (e.key === "ArrowUp") move(e, -1);
      }}
    >
      {items.map((it) => (
        <button
          key={it.label}
          type="button"
          role="menuitem"
          className={it.danger ? "danger" : undefined}
          onClick={() => {
            onClose(false);
            it.run();
          }}
        >
          {it.label}
        </button>
      ))}
    </div>
  );
}
