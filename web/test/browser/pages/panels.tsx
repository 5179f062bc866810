// Test page: the real shell with the AI button, the dictation panel and the microphone picker,
// and a stub editor that records what it was asked to insert (`window.__inserted`). The
// panels open through the shell's own actions, `window.__open.dictation()` and `.microphone()`.
import { AiButton } from "../../../src/ai";
import { DictationPanel, MicPicker } from "../../../src/dictation";
import { EditorEvent, on } from "../../../src/events/editorEvents";
import { createBasicNotes } from "../../../src/shell/basicNotes";
import { openDictation, openMicPicker } from "../../../src/shell/actions";
import { mountShell } from "../../../src/shell/mount";
import { registerShellParts } from "../../../src/shell";

const w = window as unknown as { __inserted: string[]; __open: Record<string, () => void> };
w.__inserted = [];
w.__open = { dictation: openDictation, microphone: openMicPicker };
on<string>(EditorEvent.insert, (t) => w.__inserted.push(t));

function StubEditor() {
  return <textarea className="stub-editor" aria-label="Nota" />;
}

registerShellParts({ notes: createBasicNotes(), Editor: StubEditor, AiButton, DictationPanel, MicPicker });
mountShell(document.getElementById("root")!);
