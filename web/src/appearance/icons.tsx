// The appearance controls' drawings: 24 × 24, current colour.
import type { ReactNode } from "react";

const Svg = ({ children, size = 16 }: { children: ReactNode; size?: number }) => (
  <svg viewBox="0 0 24 24" width={size} height={size} aria-hidden="true" focusable="false">
    {children}
  </svg>
);

export const HalfCircleIcon = () => (
  <Svg>
    <circle cx="12" cy="12" r="8" fill="none" stroke="currentColor" strokeWidth="1.7" />
    <path d="M12 4a8 8 0 0 1 0 16z" fill="currentColor" />
  </Svg>
);

export const PaletteIcon = () => (
  <Svg>
    <path
      d="M12 3.5c-4.9 0-8.5 3.6-8.5 8.2 0 4.3 3.4 7.8 7.6 7.8 1.3 0 1.9-.8 1.9-1.7 0-1.2-1-1.6-1-2.7 0-1 .8-1.7 1.9-1.7h2.2c2.5 0 4.4-1.8 4.4-4.3 0-3.2-3.6-5.6-8.5-5.6z"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.7"
      strokeLinejoin="round"
    />
    <circle cx="8" cy="11" r="1.3" fill="currentColor" />
    <circle cx="10.5" cy="7.5" r="1.3" fill="currentColor" />
    <circle cx="14.8" cy="7.7" r="1.3" fill="currentColor" />
  </Svg>
);

export const PersonIcon = () => (
  <Svg size={12}>
    <circle cx="12" cy="8" r="4" fill="currentColor" />
    <path d="M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7z" fill="currentColor" />
  </Svg>
);

export const TrashIcon = () => (
  <Svg size={14}>
    <path
      d="M4 7h16M9 7V4.5h6V7M6.5 7l1 13h9l1-13M10 11v6M14 11v6"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.7"
      strokeLinecap="round"
      strokeLinejoin="round"
    />
  </Svg>
);
