// The chosen microphone (stored by the picker, sent by dictation) and the web view's list of
// audio inputs with a level meter for the picker.

export const MIC_ID_KEY = "tarvo_editor_mic_id";
export const MIC_LABEL_KEY = "tarvo_editor_mic_label";

export interface Microphone {
  deviceId: string;
  label: string;
}

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export const storedMicId = () => read(MIC_ID_KEY);
/** What dictation sends as the device name: the stored label, or null. */
export const storedMicLabel = () => read(MIC_LABEL_KEY);

/** Stores the id and the label together: a refused write keeps the earlier choice, both halves of it. */
export function storeMic(m: Microphone): void {
  let before: [string | null, string | null];
  try {
    before = [localStorage.getItem(MIC_ID_KEY), localStorage.getItem(MIC_LABEL_KEY)];
  } catch {
    return;
  }
  try {
    localStorage.setItem(MIC_ID_KEY, m.deviceId);
    localStorage.setItem(MIC_LABEL_KEY, m.label);
  } catch {
    try {
      for (const [key, value] of [[MIC_ID_KEY, before[0]], [MIC_LABEL_KEY, before[1]]] as const) {
        if (value === null) localStorage.removeItem(key);
        else localStorage.setItem(key, value);
      }
    } catch {
      // storage refuses everything: nothing more to keep
    }
  }
}

const utf8 = new TextDecoder("utf-8", { fatal: true });

/**
 * A label as the desktop names the device. WebKitGTK hands the sound server's UTF-8 device names
 * over read as Latin-1 ("Micrófono" arrives as "MicrÃ³fono"): a label whose characters are all
 * single bytes, some above ASCII, and which is valid UTF-8 as those bytes, is read back as UTF-8.
 * Any other label is kept as it is.
 */
export function desktopLabel(label: string): string {
  let high = false;
  const bytes = new Uint8Array(label.length);
  for (let i = 0; i < label.length; i++) {
    const c = label.charCodeAt(i);
    if (c > 0xff) return label;
    if (c > 0x7f) high = true;
    bytes[i] = c;
  }
  if (!high) return label;
  try {
    return utf8.decode(bytes);
  } catch {
    return label;
  }
}

/** The audio inputs in the list's order; one without a label is "Micrófono N" (N from 1 among the inputs). */
export function microphonesOf(devices: readonly Pick<MediaDeviceInfo, "kind" | "deviceId" | "label">[]): Microphone[] {
  return devices
    .filter((d) => d.kind === "audioinput")
    .map((d, i) => ({ deviceId: d.deviceId, label: d.label ? desktopLabel(d.label) : "Micrófono " + (i + 1) }));
}

/** Asks for microphone access by opening a default input and stopping it at once. */
export async function askMicrophoneAccess(media: MediaDevices | undefined = navigator.mediaDevices): Promise<boolean> {
  try {
    if (!media) return false;
    const stream = await media.getUserMedia({ audio: true });
    for (const t of stream.getTracks()) t.stop();
    return true;
  } catch {
    return false;
  }
}

export async function listMicrophones(media: MediaDevices | undefined = navigator.mediaDevices): Promise<Microphone[]> {
  try {
    return media ? microphonesOf(await media.enumerateDevices()) : [];
  } catch {
    return [];
  }
}

/** The meter's level from the analyser's 128 byte bins. */
export function levelOfBins(bins: Uint8Array): number {
  let sum = 0;
  for (const b of bins) sum += b;
  return Math.min(1, sum / bins.length / 140);
}

/**
 * Meters one microphone: every animation frame hands `onLevel` the level of the input opened
 * with exactly that device id. A failed opening leaves the level at 0. Returns the stop.
 */
export function meterMicrophone(deviceId: string, onLevel: (level: number) => void): () => void {
  let stopped = false;
  let frame = 0;
  let stream: MediaStream | null = null;
  let context: AudioContext | null = null;
  const stop = () => {
    stopped = true;
    cancelAnimationFrame(frame);
    for (const t of stream?.getTracks() ?? []) t.stop();
    void context?.close().catch(() => {});
  };
  onLevel(0);
  void (async () => {
    try {
      const s = await navigator.mediaDevices.getUserMedia({ audio: { deviceId: { exact: deviceId } } });
      if (stopped) {
        for (const t of s.getTracks()) t.stop();
        return;
      }
      stream = s;
      context = new AudioContext();
      const analyser = context.createAnalyser();
      analyser.fftSize = 256;
      context.createMediaStreamSource(s).connect(analyser);
      const bins = new Uint8Array(analyser.frequencyBinCount);
      const draw = () => {
        if (stopped) return;
        analyser.getByteFrequencyData(bins);
        onLevel(levelOfBins(bins));
        frame = requestAnimationFrame(draw);
      };
      draw();
    } catch {
      if (!stopped) onLevel(0);
    }
  })();
  return stop;
}
