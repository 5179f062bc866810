// The file chooser in GTK 3. Runs on the main thread and answers through its "response"
// signal, so the event loop keeps running while it is open.

#include <gtk/gtk.h>

#include "dialog_ops.h"
#include "glib_ptr.h"

namespace plugins::dialog {
namespace {

// Holds the caller's callback from mostrar until the chooser answers; it lives on the heap because
// mostrar returns before that.
struct Espera {
  std::function<void(std::optional<std::string>)> fin;
};

// Any response but ACCEPT, such as Cancel or closing the window, leaves `elegido` empty, and so
// does an accepted pick with no file name.
void al_responder(GtkDialog* dialogo, gint respuesta, gpointer datos) {
  auto* espera = static_cast<Espera*>(datos);
  std::optional<std::string> elegido;
  if (respuesta == GTK_RESPONSE_ACCEPT) {
    if (base::GTexto ruta{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialogo))}) elegido = ruta.get();
  }
  // The callback is moved out before its holder is freed and runs last, once the dialog is
  // destroyed, so it can open another chooser without this one still on screen.
  auto fin = std::move(espera->fin);
  delete espera;
  gtk_widget_destroy(GTK_WIDGET(dialogo));
  if (fin) fin(std::move(elegido));
}

}  // namespace

void mostrar(GtkWindow* padre, const Pedido& p, std::function<void(std::optional<std::string>)> fin) {
  // `guardar` is tested first here and for the button label, so it wins if both flags are set.
  GtkFileChooserAction accion = p.guardar   ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : p.carpeta ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* aceptar = p.guardar ? "_Guardar" : p.carpeta ? "_Elegir" : "_Abrir";
  GtkWidget* dialogo =
      gtk_file_chooser_dialog_new(p.titulo.empty() ? nullptr : p.titulo.c_str(), padre, accion, "_Cancelar",
                                  GTK_RESPONSE_CANCEL, aceptar, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* selector = GTK_FILE_CHOOSER(dialogo);
  gtk_window_set_modal(GTK_WINDOW(dialogo), TRUE);
  gtk_file_chooser_set_local_only(selector, TRUE);
  gtk_file_chooser_set_select_multiple(selector, FALSE);
  gtk_file_chooser_set_create_folders(selector, p.crear_carpetas);
  if (p.guardar) gtk_file_chooser_set_do_overwrite_confirmation(selector, TRUE);

  // Each filter becomes one entry in the chooser's list, and a file matching any one of its
  // patterns is shown.
  for (const Filtro& f : p.filtros) {
    GtkFileFilter* filtro = gtk_file_filter_new();
    gtk_file_filter_set_name(filtro, f.nombre.c_str());
    for (const auto& e : f.extensiones) gtk_file_filter_add_pattern(filtro, patron_de_extension(e).c_str());
    gtk_file_chooser_add_filter(selector, filtro);  // takes the floating reference
  }

  Inicio inicio = inicio_de(p);
  if (!inicio.carpeta.empty()) gtk_file_chooser_set_current_folder(selector, inicio.carpeta.c_str());
  // Selects a file that already exists, while the name set next is only proposed text and need not
  // exist.
  if (!inicio.archivo.empty()) gtk_file_chooser_set_filename(selector, inicio.archivo.c_str());
  if (!inicio.nombre.empty()) gtk_file_chooser_set_current_name(selector, inicio.nombre.c_str());

  // Ownership of the Espera passes to al_responder, which deletes it.
  g_signal_connect(dialogo, "response", G_CALLBACK(al_responder), new Espera{std::move(fin)});
  gtk_widget_show(dialogo);
}

}  // namespace plugins::dialog
