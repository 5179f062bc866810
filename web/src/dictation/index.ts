// Dictation and the microphone picker, as parts of the shell.
export { DictationPanel } from "./DictationPanel";
export { MicPicker } from "./MicPicker";
