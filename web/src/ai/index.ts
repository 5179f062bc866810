// The AI connection panel, as a part of the shell's top bar.
export { AiButton, makeAiButton } from "./AiPanel";
export { AiPanelModel, panelView } from "./panel";
