// The quick menu: a row of actions above the pointer, the clipboard row and a row below,
// each button with its help on hover or focus.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { EditorEvent, fire } from "../events/editorEvents";
import { QUICK, helpPlacement, quickPlacement } from "./geometry";
import { QuickIcon } from "./icons";

export interface QuickItem {
  key: string;
  label: string;
  icon: string;
  description: string;
  onClick(): void;
  placeholder?: boolean;
}

export interface QuickMenuProps {
  open: boolean;
  x: number;
  y: number;
  topItems: QuickItem[];
  bottomItems: QuickItem[];
  onClose(): void;
}

interface Help {
  item: QuickItem;
  left: number;
  top: number;
  above: boolean;
}

/** Keys that close the menu and still reach the editor. */
const typingKey = (e: KeyboardEvent) => e.key.length === 1 || e.key === "Enter" || e.key === "Backspace" || e.key === "Delete";

export function QuickMenu({ open, x, y, topItems, bottomItems, onClose }: QuickMenuProps) {
  const [help, setHelp] = useState<Help | null>(null);
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) {
      setHelp(null);
      return;
    }
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        onClose();
      } else if (typingKey(e) && !menu.current?.contains(e.target as Node)) onClose();
    };
    const onResize = () => onClose();
    window.addEventListener("keydown", onKey);
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("resize", onResize);
    };
  }, [open, onClose]);
  if (!open) return null;

  const w = window.innerWidth;
  const h = window.innerHeight;
  const place = quickPlacement(x, y, w, h);
  const close = () => {
    setHelp(null);
    onClose();
  };
  const showHelp = (item: QuickItem, row: "top" | "bottom", el: HTMLElement) => {
    const r = el.getBoundingClientRect();
    setHelp({ item, ...helpPlacement({ top: r.top, bottom: r.bottom, left: r.left, width: r.width }, row, place.top, w, h) });
  };
  const button = (item: QuickItem, index: number, row: "top" | "bottom") => (
    <button
      key={item.key}
      type="button"
      className={"quick-action" + (item.placeholder ? " is-placeholder" : "")}
      aria-label={item.label}
      data-key={item.key}
      style={{ "--quick-delay": `${index * QUICK.delay}ms` } as CSSProperties}
      onMouseDown={(e) => e.preventDefault()}
      onMouseEnter={(e) => showHelp(item, row, e.currentTarget)}
      onFocus={(e) => showHelp(item, row, e.currentTarget)}
      onMouseLeave={() => setHelp(null)}
      onBlur={() => setHelp(null)}
      onClick={() => {
        close();
        item.onClick();
      }}
    >
      <QuickIcon name={item.icon} />
    </button>
  );
  const clip = (label: string, action: string) => (
    <button
      key={action}
      type="button"
      className="quick-action-text"
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => {
        fire(EditorEvent.clipboard, action);
        close();
      }}
    >
      {label}
    </button>
  );
  const dismiss = (e: { preventDefault(): void }) => {
    e.preventDefault();
    close();
  };
  return (
    <div className="quick-action-overlay" onMouseDown={dismiss} onContextMenu={dismiss}>
      <div
        ref={menu}
        className="quick-action-menu"
        style={{ left: place.left, top: place.top, "--quick-row-shift": `${place.shift}px` } as CSSProperties}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <button type="button" className="quick-action-close" aria-label="Cerrar menú" style={{ top: place.closeTop }} onClick={close}>
          ×
        </button>
        <div className="quick-action-row quick-action-row--top">{topItems.map((it, i) => button(it, i, "top"))}</div>
        <div className="quick-action-row quick-action-row--clipboard" role="group" aria-label="Portapapeles">
          {clip("Copiar", "copy")}
          {clip("Cortar", "cut")}
          {clip("Pegar", "paste")}
        </div>
        <div className="quick-action-row quick-action-row--bottom">{bottomItems.map((it, i) => button(it, topItems.length + i, "bottom"))}</div>
      </div>
      {help && (
        <div className={"quick-action-help" + (help.above ? " is-above" : "")} role="tooltip" style={{ left: help.left, top: help.top }}>
          <strong>{help.item.label}</strong>
          <span>{help.item.description}</span>
        </div>
      )}
    </div>
  );
}
