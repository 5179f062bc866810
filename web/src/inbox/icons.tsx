// Icons of the inbox panel and its chat.

/** An in-tray on a 16 × 16 view box. */
export const InboxIcon = ({ size = 16 }: { size?: number }) => (
  <svg viewBox="0 0 16 16" width={size} height={size} fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinejoin="round" aria-hidden="true" focusable="false">
    <path d="M2 9.5 3.8 3h8.4L14 9.5V13H2z" />
    <path d="M2 9.5h3.5l1 1.5h3l1-1.5H14" />
  </svg>
);

export const PencilIcon = () => (
  <svg viewBox="0 0 16 16" width="14" height="14" fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinejoin="round" aria-hidden="true" focusable="false">
    <path d="M11 2.5 13.5 5 6 12.5 3 13l.5-3z" />
  </svg>
);

export const BubbleIcon = () => (
  <svg viewBox="0 0 16 16" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinejoin="round" aria-hidden="true" focusable="false">
    <path d="M2.5 3h11v7.5H7L4 13v-2.5H2.5z" />
  </svg>
);
