// The items of the radial and quick menus (the menus themselves are the editor's).
import { EditorEvent, fire, notify } from "../events/editorEvents";
import { shellParts } from "./parts";
import { copyAllAction, duplicateAction, openDictation, openMicPicker, saveAsAction, sendToBoardAction } from "./actions";

export interface MenuItem {
  key: string;
  label: string;
  icon: string;
  description?: string;
  placeholder?: boolean;
  run(): void;
}

export const RADIAL_ITEMS: MenuItem[] = [
  { key: "board", label: "Enviar al tablero", icon: "board", run: () => void sendToBoardAction() },
  { key: "copy", label: "Copiar todo", icon: "copy", run: () => void copyAllAction() },
  { key: "dictate", label: "Dictar", icon: "dictate", run: openDictation },
  { key: "mic", label: "Elegir micrófono", icon: "mic", run: openMicPicker },
];

export const QUICK_ITEMS: { top: MenuItem[]; bottom: MenuItem[] } = {
  top: [
    { key: "check", label: "Nuevo check", icon: "check", description: "Inserta una casilla en la posición actual.", run: () => fire(EditorEvent.insertCheckbox) },
    { key: "pill", label: "Nueva píldora", icon: "pill", description: "Inserta una píldora plegable en la posición actual.", run: () => fire(EditorEvent.insertPill) },
    { key: "font", label: "Cambiar fuente", icon: "font", description: "Abre las fuentes y el tamaño del texto.", run: () => fire(EditorEvent.openAppearance, "font") },
    { key: "theme", label: "Cambiar claro u oscuro", icon: "theme", description: "Abre el control para aclarar u oscurecer todo el editor.", run: () => fire(EditorEvent.openAppearance, "style") },
    { key: "palette", label: "Cambiar colores", icon: "palette", description: "Abre la paleta completa de colores del editor.", run: () => fire(EditorEvent.openAppearance, "palette") },
  ],
  bottom: [
    { key: "new", label: "Nuevo", icon: "new", description: "Abre una nota nueva, que se guarda sola en la carpeta de notas.", run: () => void shellParts().notes.newNote() },
    { key: "save-as", label: "Guardar como", icon: "saveAs", description: "Guarda esta nota con otro nombre o en otro lugar.", run: () => void saveAsAction() },
    { key: "duplicate", label: "Duplicar", icon: "duplicate", description: "Crea una nota nueva con una copia del contenido actual.", run: duplicateAction },
    { key: "board", label: "Enviar a Tablero", icon: "board", description: "Envía esta nota al módulo Tableros de Tarvo.", run: () => void sendToBoardAction() },
    { key: "email", label: "Enviar por email", icon: "email", description: "Permitirá adjuntar esta nota a un correo. Conexión pendiente.", placeholder: true, run: () => notify("Enviar por email estará disponible próximamente.", "ok") },
    { key: "whatsapp", label: "Enviar por WhatsApp", icon: "whatsapp", description: "Permitirá enviar esta nota como archivo adjunto. Conexión pendiente.", placeholder: true, run: () => notify("Enviar por WhatsApp estará disponible próximamente.", "ok") },
  ],
};
