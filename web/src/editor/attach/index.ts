// Files in notes: the attachments section, file chips and link buttons, image previews
// and pasted images, and files dropped on the editor.
import type { EditorParts } from "../extensions";
import { dropHandlers } from "../drop/dropDialog";
import { fileLinkWidgets } from "./fileLinks";
import { pasteImage } from "./pasteImage";
import { attachmentsSection } from "./section";

export { sectionOf, sectionStart, attachmentsSection, formatSize, removeAttachmentRow } from "./section";
export { fileButton, fileKind, openAttachment } from "./fileButton";
export { fileLinkWidgets, linkWidgetRange, moveFileLinkDrop, CHIP_DRAG_TYPE } from "./fileLinks";
export { imagePreviews, setNotePath, notePathField } from "./imagePreview";
export { pasteImage } from "./pasteImage";
export * from "./imageTypes";

/** The pieces the editor installs for files in notes. */
export const fileParts: EditorParts = {
  pasteHooks: [pasteImage],
  extra: [attachmentsSection, fileLinkWidgets, dropHandlers],
};
