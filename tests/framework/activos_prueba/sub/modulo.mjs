export const x = "ñandú — ✓";
