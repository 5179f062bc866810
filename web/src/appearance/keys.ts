// The local-storage keys of the appearance.
export const APPEARANCE_KEY = "tarvo_editor_appearance";
export const SKINS_KEY = "tarvo_editor_skins";
/** The older list of named colour sets: read once to fill the skins, never written. */
export const OLD_PALETTES_KEY = "tarvo_editor_named_palettes";
export const CURSOR_NOTICE_KEY = "tarvo_editor_aviso_cursor";
