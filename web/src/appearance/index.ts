export { AppearanceControls } from "./AppearanceControls";
export { startAppearance, cursorNoticeOn, sendAccent } from "./store";
export { loadAppearance, applyAppearance, appearanceVariables } from "./settings";
