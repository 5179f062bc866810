// The sidebar's line icons: 24 × 24, stroked, no fill, in the current text colour.
import type { ReactNode } from "react";

function Icon({ children, width = 1.7, size = 16 }: { children: ReactNode; width?: number; size?: number }) {
  return (
    <svg
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill="none"
      stroke="currentColor"
      strokeWidth={width}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

const FOLDER = "M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z";

export const NoteIcon = () => (
  <Icon>
    <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />
    <path d="M14 3v5h5M9 13h6M9 17h4" />
  </Icon>
);
export const FolderIcon = () => (
  <Icon>
    <path d={FOLDER} />
  </Icon>
);
export const NewNoteIcon = () => (
  <Icon>
    <path d="M13 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V9z" />
    <path d="M13 3v6h6M12 12v6M9 15h6" />
  </Icon>
);
export const NewFolderIcon = () => (
  <Icon>
    <path d={FOLDER} />
    <path d="M12 10.5v5M9.5 13h5" />
  </Icon>
);
export const ChangeFolderIcon = () => (
  <Icon>
    <path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v1.5M3 7v10a2 2 0 0 0 2 2h7" />
    <path d="m16 15 3 3-3 3M13 18h6" />
  </Icon>
);
export const WelcomeMark = () => (
  <Icon width={1.6} size={40}>
    <path d={FOLDER} />
    <path d="M8 12.5h8M8 15.5h5" />
  </Icon>
);
