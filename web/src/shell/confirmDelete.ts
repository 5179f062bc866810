// The confirmation the sidebar asks before a note or folder goes to the Trash. Built
// with text nodes: the name comes from a file name, which is outside input.
import { deleteTexts, type DeleteInput } from "./deleteTexts";

export function confirmDelete(input: DeleteInput): Promise<boolean> {
  const t = deleteTexts(input);
  return new Promise<boolean>((resolve) => {
    const dialog = document.createElement("dialog");
    dialog.className = "close-note-dialog delete-entry-dialog";
    dialog.setAttribute("aria-label", t.label);
    dialog.setAttribute("role", "dialog");
    const title = document.createElement("h2");
    title.textContent = t.title;
    const text = document.createElement("p");
    text.textContent = t.text;
    const actions = document.createElement("div");
    actions.className = "slash-modal-actions";
    const cancel = document.createElement("button");
    cancel.type = "button";
    cancel.className = "btn-outline";
    cancel.textContent = "Cancelar";
    const del = document.createElement("button");
    del.type = "button";
    del.className = "btn-outline btn-danger";
    del.textContent = "Borrar";
    actions.append(cancel, del);
    dialog.append(title, text, actions);

    let answered = false;
    const answer = (v: boolean) => {
      if (answered) return;
      answered = true;
      if (dialog.open && typeof dialog.close === "function") dialog.close();
      dialog.remove();
      resolve(v);
    };
    cancel.addEventListener("click", () => answer(false));
    del.addEventListener("click", () => answer(true));
    dialog.addEventListener("cancel", (e) => {
      e.preventDefault();
      answer(false);
    });
    dialog.addEventListener("keydown", (e) => {
      if (e.key === "Escape") {
        e.preventDefault();
        answer(false);
      }
    });
    document.body.append(dialog);
    if (typeof dialog.showModal === "function") dialog.showModal();
    else dialog.setAttribute("open", "");
    cancel.focus();
  });
}
