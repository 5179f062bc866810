// Line icons of the top bar and the find bar: 24 × 24, no fill, current colour.
import type { ReactNode } from "react";

function Icon({ children, width = 1.7, roundJoin = true }: { children: ReactNode; width?: number; roundJoin?: boolean }) {
  return (
    <svg
      viewBox="0 0 24 24"
      width="18"
      height="18"
      fill="none"
      stroke="currentColor"
      strokeWidth={width}
      strokeLinecap="round"
      strokeLinejoin={roundJoin ? "round" : undefined}
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

export const FileIcon = () => (
  <Icon>
    <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />
    <path d="M14 3v5h5" />
  </Icon>
);

export const FolderIcon = () => (
  <Icon>
    <path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />
  </Icon>
);

export const SearchIcon = () => (
  <Icon width={1.8} roundJoin={false}>
    <circle cx="10.5" cy="10.5" r="6" />
    <path d="m15 15 5 5" />
  </Icon>
);

export const CheckboxIcon = () => (
  <Icon>
    <rect x="3" y="3" width="18" height="18" rx="3" />
    <path d="m7 12 3.2 3.2L17 8.5" />
  </Icon>
);

export const PillIcon = () => (
  <Icon>
    <rect x="2.5" y="5" width="19" height="14" rx="3" />
    <rect x="5.5" y="8.5" width="5" height="5" rx="1" />
    <path d="m6.8 11 1.1 1.1 2-2.2M13 9.5h5M13 13h4" />
  </Icon>
);

export const SidebarIcon = () => (
  <Icon>
    <rect x="3.5" y="4.5" width="17" height="15" rx="2.5" />
    <path d="M9.5 4.5v15M5.8 8.5h1.6M5.8 11.5h1.6" />
  </Icon>
);

/** The window buttons' symbols, drawn small in the desktop's symbolic style. */
function WindowGlyph({ children }: { children: ReactNode }) {
  return (
    <svg viewBox="0 0 10 10" width="10" height="10" fill="none" stroke="currentColor" strokeWidth={1.4} strokeLinecap="round" aria-hidden="true" focusable="false">
      {children}
    </svg>
  );
}

export const WindowCloseIcon = () => (
  <WindowGlyph>
    <path d="M2 2l6 6M8 2l-6 6" />
  </WindowGlyph>
);

export const WindowMinimizeIcon = () => (
  <WindowGlyph>
    <path d="M2 7.5h6" />
  </WindowGlyph>
);

export const WindowMaximizeIcon = () => (
  <WindowGlyph>
    <rect x="2" y="2" width="6" height="6" rx="0.8" />
  </WindowGlyph>
);

export const MenuIcon = () => (
  <Icon>
    <path d="M5 7h14M5 12h14M5 17h14" />
  </Icon>
);
