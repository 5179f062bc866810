// The radial menu: a ring of sectors around the pointer, with "Cerrar" in the middle.
import { useEffect } from "react";
import { RADIAL, radialPlacement, sectorAngles, sectorPath, polar } from "./geometry";

export interface RadialItem {
  key: string;
  label: string;
  onClick(): void;
  disabled?: boolean;
}

export interface RadialMenuProps {
  open: boolean;
  x: number;
  y: number;
  items: RadialItem[];
  onClose(): void;
}

export function RadialMenu({ open, x, y, items, onClose }: RadialMenuProps) {
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, onClose]);
  if (!open) return null;
  const { left, top } = radialPlacement(x, y, window.innerWidth, window.innerHeight);
  const close = (e: { preventDefault(): void }) => {
    e.preventDefault();
    onClose();
  };
  return (
    <div className="radial-overlay" onMouseDown={close} onContextMenu={close}>
      <div className="radial-menu" style={{ left, top, width: RADIAL.size, height: RADIAL.size }} onMouseDown={(e) => e.stopPropagation()}>
        <svg width={RADIAL.size} height={RADIAL.size} viewBox={`0 0 ${RADIAL.size} ${RADIAL.size}`}>
          {items.map((item, i) => {
            const label = polar(RADIAL.label, sectorAngles(i, items.length).middle);
            return (
              <g
                key={item.key}
                className={"radial-sector" + (item.disabled ? " disabled" : "")}
                role="menuitem"
                aria-label={item.label}
                aria-disabled={item.disabled || undefined}
                data-key={item.key}
                onClick={() => {
                  if (item.disabled) return;
                  onClose();
                  item.onClick();
                }}
              >
                <path d={sectorPath(i, items.length)} />
                <text className="radial-label" x={label.x} y={label.y} textAnchor="middle" dominantBaseline="central">
                  {item.label}
                </text>
              </g>
            );
          })}
          <g className="radial-center" onClick={onClose}>
            <circle cx={RADIAL.centre} cy={RADIAL.centre} r={RADIAL.button} />
            <text className="radial-close" x={RADIAL.centre} y={RADIAL.centre} textAnchor="middle" dominantBaseline="central">
              Cerrar
            </text>
          </g>
        </svg>
      </div>
    </div>
  );
}
