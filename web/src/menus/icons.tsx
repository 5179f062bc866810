// The quick menu's drawings, on a 24 × 24 box with round strokes in the text colour.
import type { ReactNode } from "react";

const fill = { fill: "currentColor", stroke: "none" } as const;

const DRAWINGS: Record<string, ReactNode> = {
  new: (
    <>
      <path d="M6.5 3.5h7l4 4v13h-11z" />
      <path d="M13.5 3.5v4h4M12 11v6M9 14h6" />
    </>
  ),
  save: (
    <>
      <path d="M5 3.5h11l3 3V20.5H5z" />
      <path d="M8 3.5v5h7v-5M8 20.5v-7h8v7" />
    </>
  ),
  saveAs: (
    <>
      <path d="M5 3.5h11l3 3v7.2M8 3.5v5h7v-5M8 20.5v-7h5" />
      <path d="m14.5 18.8 4.7-4.7 1.7 1.7-4.7 4.7-2.3.6z" />
    </>
  ),
  duplicate: (
    <>
      <rect x="7" y="7" width="12" height="13" rx="2" />
      <path d="M15.5 7V5.5A1.5 1.5 0 0 0 14 4H5.5A1.5 1.5 0 0 0 4 5.5V16A1.5 1.5 0 0 0 5.5 17H7" />
    </>
  ),
  check: (
    <>
      <rect x="3.5" y="3.5" width="17" height="17" rx="3" />
      <path d="m7.5 12 3 3 6.5-7" />
    </>
  ),
  pill: (
    <>
      <rect x="2.5" y="5" width="19" height="14" rx="4" />
      <rect x="5.5" y="8.5" width="5" height="5" rx="1" />
      <path d="m6.8 11 1.1 1.1 2-2.2M13 9.5h5M13 13h4" />
    </>
  ),
  board: (
    <>
      <rect x="3.5" y="4" width="17" height="16" rx="2.5" />
      <path d="M8.8 4v16M15.2 4v16M3.5 9.3h17M3.5 14.7h17" />
    </>
  ),
  email: (
    <>
      <rect x="3" y="5" width="18" height="14" rx="2.5" />
      <path d="m4.5 7 7.5 6 7.5-6" />
    </>
  ),
  whatsapp: (
    <>
      <path d="M20 11.5a8 8 0 0 1-11.7 7.1L4 20l1.4-4.1A8 8 0 1 1 20 11.5z" />
      <path d="M9 8.2c.5 3 2.3 4.8 5.3 5.4" />
    </>
  ),
  theme: (
    <>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M12 3.5a8.5 8.5 0 0 1 0 17z" {...fill} />
    </>
  ),
  palette: (
    <>
      <path d="M12 3.5a8.5 8.5 0 1 0 0 17h1.3a1.6 1.6 0 0 0 1.1-2.7 1.6 1.6 0 0 1 1.1-2.7H17a3.5 3.5 0 0 0 3.5-3.5A8.2 8.2 0 0 0 12 3.5z" />
      <circle cx="7.7" cy="11.4" r=".8" {...fill} />
      <circle cx="10" cy="7.7" r=".8" {...fill} />
      <circle cx="14.5" cy="7.8" r=".8" {...fill} />
    </>
  ),
};

export function QuickIcon({ name }: { name: string }) {
  if (name === "font") {
    return (
      <span className="quick-action-font" aria-hidden="true">
        Aa
      </span>
    );
  }
  return (
    <svg viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.65} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      {DRAWINGS[name]}
    </svg>
  );
}
