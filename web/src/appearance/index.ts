export { AppearanceControls } from "./AppearanceControls";
export { startAppearance, sendAccent } from "./store";
export { cursorNoticeOn } from "./cursorNotice";
export { loadAppearance, applyAppearance, appearanceVariables } from "./settings";
